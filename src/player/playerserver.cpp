#include "playerserver.h"

#include "clientconnection.h"
#include "mediacatalog.h"
#include "playback.h"
#include "playerlog.h"

#include <QFile>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

using PlayerLog::escaped;

namespace {

QByteArray hostAndPort(const QHostAddress &address, quint16 port)
{
    const QByteArray host = address.toString().toUtf8();
    const bool ipv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    return (ipv6 ? '[' + host + ']' : host) + ':' + QByteArray::number(port);
}

QByteArray clientTag(const ClientConnection *client)
{
    return QByteArray::number(client->id());
}

} // namespace

PlayerServer::PlayerServer(const PlayerSettings &settings, Playback *playback, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_playback(playback)
    , m_ledger(std::make_unique<OutputLedger>())
    , m_library(settings.mediaFolder)
{
    m_library.listTransfer(); // so that names in "01" are known before the first list
    m_playback->setVolume(m_volume);
    m_acceptPause.setSingleShot(true);
    m_acceptPause.setInterval(acceptPauseMs);
    m_listTimer.setSingleShot(true);
    m_listTimer.setInterval(0);
    m_mpd.framing = ClientConnection::Framing::Lines;
    connect(&m_acceptPause, &QTimer::timeout, this, [this] {
        for (Listener *listener : {&m_wire, &m_mpd}) {
            if (listener->notifier)
                listener->notifier->setEnabled(true);
        }
    });
    connect(&m_listTimer, &QTimer::timeout, this, &PlayerServer::sendWaitingLists);
    connect(m_playback, &Playback::started, this, &PlayerServer::onStarted);
    connect(m_playback, &Playback::ended, this, &PlayerServer::onEnded);
    connect(m_playback, &Playback::failed, this, &PlayerServer::onFailed);
}

PlayerServer::~PlayerServer()
{
    // The clients use the ledger until they go, and they would go after it.
    qDeleteAll(findChildren<ClientConnection *>(Qt::FindDirectChildrenOnly));
}

bool PlayerServer::listen(QString *error)
{
    if (!startListening(m_wire, m_settings.address, m_settings.port, error))
        return false;
    PlayerLog::event("listening " + hostAndPort(m_wire.server.serverAddress(), m_wire.server.serverPort()));
    if (!m_face || m_settings.mpdListen == PlayerSettings::MpdListen::Off)
        return true;
    const bool given = m_settings.mpdListen == PlayerSettings::MpdListen::Given;
    const QHostAddress address = given ? m_settings.mpdAddress : m_settings.address;
    // A player on a port of the system's choosing (as tests run it) takes any free port here too.
    const quint16 port = given ? m_settings.mpdPort : m_settings.port == 0 ? 0 : defaultMpdPort;
    QString mpdError;
    if (!startListening(m_mpd, address, port, &mpdError)) {
        if (given) {
            *error = mpdError;
            return false;
        }
        // Often a music daemon of the user's own holds that port: the player serves without this face.
        PlayerLog::event("warning " + mpdError.toUtf8() + "; the MPD face is off");
        return true;
    }
    PlayerLog::event("mpd-listening " + hostAndPort(m_mpd.server.serverAddress(), m_mpd.server.serverPort()));
    return true;
}

bool PlayerServer::startListening(Listener &listener, const QHostAddress &address, quint16 port, QString *error)
{
    if (!listener.server.listen(address, port)) {
        *error = QStringLiteral("cannot listen on %1: %2")
                     .arg(QString::fromUtf8(hostAndPort(address, port)), listener.server.errorString());
        return false;
    }
    // QTcpServer, once out of descriptors, can keep retrying the failing accept at once (it
    // reports the failure as temporary after an earlier "try again"), so the player accepts
    // on the listening socket itself.
    listener.server.pauseAccepting();
    listener.notifier = std::make_unique<QSocketNotifier>(listener.server.socketDescriptor(), QSocketNotifier::Read);
    connect(listener.notifier.get(), &QSocketNotifier::activated, this, [this, &listener] { acceptClients(listener); });
    return true;
}

quint16 PlayerServer::mpdPort() const
{
    return m_mpd.server.isListening() ? m_mpd.server.serverPort() : 0;
}

bool PlayerServer::isAllowed(const QHostAddress &peer, const QList<Subnet> &allowed)
{
    if (allowed.isEmpty())
        return true;
    // On a socket for both protocols an IPv4 client shows as ::ffff:a.b.c.d.
    bool mapped = false;
    const QHostAddress ipv4(peer.toIPv4Address(&mapped));
    for (const Subnet &subnet : allowed) {
        if (peer.isInSubnet(subnet) || (mapped && ipv4.isInSubnet(subnet)))
            return true;
    }
    return false;
}

// Takes every connection that is waiting. With no descriptor left for one, the system keeps
// it waiting; accepting pauses for a moment rather than failing again at once.
void PlayerServer::acceptClients(Listener &listener)
{
    // A few at a time, so that a flood of connections leaves the clients their turn.
    for (int taken = 0; taken < acceptBatch; ++taken) {
        const int descriptor = ::accept4(int(listener.server.socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            if (m_acceptFailing) {
                m_acceptFailing = false;
                PlayerLog::event("accepting again");
            }
            auto *socket = new QTcpSocket(this);
            if (socket->setSocketDescriptor(descriptor))
                takeClient(socket, listener.framing);
            else
                delete socket; // closes the descriptor
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED)
            continue; // that one is gone; others may wait
        if (error == EAGAIN || error == EWOULDBLOCK)
            break;
        if (!m_acceptFailing) {
            m_acceptFailing = true;
            PlayerLog::event("error cannot accept a connection (" + QByteArray(std::strerror(error))
                             + "); trying again every " + QByteArray::number(acceptPauseMs) + " ms");
        }
        listener.notifier->setEnabled(false);
        m_acceptPause.start();
        break;
    }
    keepOutputInBudget();
}

// A new client first hears the random mode, when it is on, and the title now playing, if any.
// One from outside the allowed networks, or past the number of clients, is closed at once.
// Each port has its own count, so that clients of one face cannot shut out the other's.
void PlayerServer::takeClient(QTcpSocket *socket, ClientConnection::Framing framing)
{
    if (!isAllowed(socket->peerAddress(), m_settings.allowed)) {
        refuse(socket, "not in an allowed network");
        return;
    }
    const qsizetype sameFace = std::count_if(m_clients.cbegin(), m_clients.cend(),
                                             [framing](const ClientConnection *c) { return c->framing() == framing; });
    if (sameFace >= maxClients) {
        refuse(socket, "already " + QByteArray::number(maxClients) + " clients");
        return;
    }
    auto *client = new ClientConnection(m_nextClientId++, socket, &m_library.knownNames(), m_ledger.get(), m_settings.firstCommandMs,
                                        this, framing);
    m_clients.append(client);
    connect(client, &ClientConnection::closed, this, &PlayerServer::dropClient);
    if (framing == ClientConnection::Framing::Lines) {
        PlayerLog::event("mpd-client-connected " + clientTag(client) + ' ' + client->peer());
        // Its answers are queued by the face, one per request: each may take the output past the budget.
        connect(client, &ClientConnection::lineReceived, this, &PlayerServer::keepOutputInBudget, Qt::QueuedConnection);
        m_face->takeClient(client);
        return;
    }
    connect(client, &ClientConnection::commandReceived, this, &PlayerServer::handleCommand);
    PlayerLog::event("client-connected " + clientTag(client) + ' ' + client->peer());
    if (m_settings.random)
        client->send("CODE_13true");
    if (!m_currentTitle.isEmpty() && m_playback->state() != Playback::State::Stopped)
        client->send("CODE_11" + m_currentTitle);
}

void PlayerServer::refuse(QTcpSocket *socket, const QByteArray &reason)
{
    const QByteArray peer = hostAndPort(socket->peerAddress(), socket->peerPort());
    PlayerLog::event("client-refused " + peer + ": " + reason);
    socket->abort();
    socket->deleteLater();
}

void PlayerServer::dropClient(ClientConnection *client)
{
    PlayerLog::event("client-disconnected " + clientTag(client));
    m_clients.removeOne(client);
    m_listWaiting.removeAll(client);
    client->deleteLater();
}

// Past the budget, the client with most output waiting (the slowest reader) is closed, until
// the rest fits.
void PlayerServer::keepOutputInBudget()
{
    while (m_ledger->total() > m_settings.outputBudget) {
        ClientConnection *slowest = nullptr;
        for (ClientConnection *client : std::as_const(m_clients)) {
            if (client->isOpen() && (!slowest || client->unsentBytes() > slowest->unsentBytes()))
                slowest = client;
        }
        if (!slowest)
            return;
        slowest->closeWithError("reads too slowly (" + QByteArray::number(slowest->unsentBytes())
                                + " bytes unsent, over the output budget)");
    }
}

void PlayerServer::handleCommand(ClientConnection *client, const PlayerCommand &command)
{
    using Kind = PlayerCommand::Kind;
    if (command.kind == Kind::Unknown)
        return; // the connection logs what it dropped
    static const char *const codes[] = {"00", "01", "02", "03", "04", "05", "06"};
    QByteArray line = "command " + clientTag(client) + ' ' + codes[int(command.kind)];
    if (command.kind == Kind::PlayName)
        line += ' ' + escaped(command.argument);
    PlayerLog::event(line);

    switch (command.kind) {
    case Kind::List: requestList(client); break;
    case Kind::PlayName: playName(client, command.argument); break;
    case Kind::Play: playOrResume(); break;
    case Kind::Pause: pause(); break;
    case Kind::Stop: stop(); break;
    case Kind::VolumeUp: changeVolume(volumeStep); break;
    case Kind::VolumeDown: changeVolume(-volumeStep); break;
    case Kind::Unknown: break;
    }
}

// Each "00" gets its own answer; those that arrive together share one listing.
void PlayerServer::requestList(ClientConnection *client)
{
    m_listWaiting.append(client);
    m_listTimer.start();
}

// Sends each waiting client the list transfer: "START" with the whole list text, then "END"
// as a later message. The folder is read again when it changed since the last list, so files
// added since show up on a refresh; every client's queue holds the same text, not a copy.
void PlayerServer::sendWaitingLists()
{
    const QByteArray &transfer = m_library.listTransfer();
    static const QByteArray end = "END";
    const QList<ClientConnection *> waiting = std::exchange(m_listWaiting, {});
    for (ClientConnection *client : waiting) {
        if (!client->isOpen())
            continue;
        client->send(transfer);
        client->send(end);
        PlayerLog::event("list-sent " + clientTag(client) + ' ' + QByteArray::number(m_library.count()));
    }
    keepOutputInBudget();
}

// A "01": plays a file of the folder from its start; its title goes to every client once it has started.
void PlayerServer::playName(ClientConnection *client, const QByteArray &name)
{
    const MediaCatalog::Resolution resolution = MediaCatalog::resolve(m_library.root(), name);
    if (!resolution.refusal.isEmpty()) {
        PlayerLog::event("refused " + (client ? clientTag(client) : QByteArray("-")) + ' ' + escaped(name) + ": "
                         + resolution.refusal);
        return;
    }
    if (m_playback->isNext(resolution.path)) {
        // Another client's answer to the same track end: that file is already on its way.
        PlayerLog::event("already-next " + escaped(name));
        return;
    }
    playPath(name, resolution.path);
    if (m_face)
        m_face->chosenOverWire(name, m_playback->isNext(resolution.path));
}

bool PlayerServer::playEntry(const QByteArray &name, QByteArray *refusal)
{
    const MediaCatalog::Resolution resolution = MediaCatalog::resolve(m_library.root(), name);
    if (!resolution.refusal.isEmpty()) {
        PlayerLog::event("refused - " + escaped(name) + ": " + resolution.refusal);
        if (refusal)
            *refusal = resolution.refusal;
        return false;
    }
    playPath(name, resolution.path);
    return true;
}

void PlayerServer::playPath(const QByteArray &name, const QByteArray &path)
{
    m_current = name;
    m_currentTitle.clear();
    PlayerLog::event("playing " + escaped(name));
    m_playback->playFile(path);
    if (m_playback->isNext(path))
        PlayerLog::event("gapless " + escaped(name));
}

void PlayerServer::playOrResume()
{
    switch (m_playback->state()) {
    case Playback::State::Paused:
        m_playback->resume();
        PlayerLog::event("resumed " + escaped(m_current));
        break;
    case Playback::State::Stopped:
        // After a stop or a track end, play starts the last chosen file again.
        if (m_current.isEmpty())
            PlayerLog::event("nothing-to-play");
        else
            playEntry(m_current);
        break;
    case Playback::State::Starting:
    case Playback::State::Playing:
        m_playback->resume();
        break;
    }
}

void PlayerServer::pause()
{
    const Playback::State state = m_playback->state();
    if (state == Playback::State::Playing || state == Playback::State::Starting) {
        m_playback->pause();
        PlayerLog::event("paused " + escaped(m_current));
    }
}

void PlayerServer::stop()
{
    if (m_playback->state() != Playback::State::Stopped) {
        m_playback->stop();
        PlayerLog::event("stopped " + escaped(m_current));
    }
}

void PlayerServer::changeVolume(int step)
{
    setVolume(m_volume + step);
}

void PlayerServer::setVolume(int percent)
{
    const int volume = qBound(0, percent, 100);
    const bool changed = volume != m_volume;
    m_volume = volume;
    m_playback->setVolume(m_volume);
    PlayerLog::event("volume " + QByteArray::number(m_volume));
    if (changed)
        emit volumeChanged();
}

bool PlayerServer::askForNext()
{
    if (wireClientCount() == 0)
        return false;
    PlayerLog::event("next-asked " + escaped(m_current));
    sendToAll("CODE_12");
    return true;
}

qsizetype PlayerServer::wireClientCount() const
{
    return std::count_if(m_clients.cbegin(), m_clients.cend(),
                         [](const ClientConnection *c) { return c->framing() == ClientConnection::Framing::Arrivals; });
}

void PlayerServer::onStarted(const QString &tagTitle)
{
    // Tags are text and travel in UTF-8; a file name travels as the file system's bytes.
    m_failuresInARow = 0;
    m_currentTitle = tagTitle.isEmpty() ? MediaCatalog::fallbackTitle(m_current) : tagTitle.toUtf8();
    sendToAll("CODE_11" + m_currentTitle);
    PlayerLog::event("title-sent " + escaped(m_currentTitle));
}

void PlayerServer::onEnded()
{
    PlayerLog::event("track-ended " + escaped(m_current));
    // The face's queue goes on by itself; only when it has nothing next do the clients choose.
    const QByteArray next = m_face ? m_face->followOn() : QByteArray();
    if (!next.isEmpty() && playEntry(next))
        return;
    // The track may still be playing out: a client's "01" now follows it without a gap.
    if (wireClientCount() == 0)
        m_playback->declineNext();
    sendToAll("CODE_12");
}

// A file that cannot be played is reported as its title, and the client is asked to move on,
// unless files have failed one after another: a folder of broken files must not spin.
void PlayerServer::onFailed(const QString &reason)
{
    m_currentTitle.clear();
    PlayerLog::event("error " + escaped(m_current) + ": " + escaped(reason.toUtf8()));
    const QByteArray fileName = m_current.sliced(m_current.lastIndexOf('/') + 1);
    sendToAll("CODE_11Cannot play " + fileName + ": " + reason.toUtf8());
    if (++m_failuresInARow < maxFailuresInARow) {
        const QByteArray next = m_face ? m_face->followOn() : QByteArray();
        if (next.isEmpty() || !playEntry(next))
            sendToAll("CODE_12");
    }
    else
        PlayerLog::event("failures-in-a-row " + QByteArray::number(m_failuresInARow) + ": waiting for a file that plays");
}

// Sends a message to every remote-control client (the MPD face's clients speak another protocol).
void PlayerServer::sendToAll(const QByteArray &message)
{
    const QList<ClientConnection *> clients = m_clients; // a send may close a client that reads nothing
    for (ClientConnection *client : clients) {
        if (client->framing() == ClientConnection::Framing::Arrivals)
            client->send(message);
    }
    keepOutputInBudget();
}
