#include "playerserver.h"

#include "clientconnection.h"
#include "mediacatalog.h"
#include "medialist.h"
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
    m_library.refresh(); // read at once, so that names in "01" are known as soon as may be
    m_playback->setVolume(m_volume);
    m_acceptPause.setSingleShot(true);
    m_acceptPause.setInterval(acceptPauseMs);
    m_listTimer.setSingleShot(true);
    m_listTimer.setInterval(0);
    connect(&m_acceptPause, &QTimer::timeout, this, [this] { m_acceptNotifier->setEnabled(true); });
    // Clients are taken once the first list is in, so that names in their "01" are known; until
    // then they wait in the system's queue.
    connect(&m_library, &MediaLibrary::listReady, this, [this] {
        if (m_acceptNotifier && !m_acceptNotifier->isEnabled() && !m_acceptPause.isActive())
            m_acceptNotifier->setEnabled(true);
    });
    m_keptListTimer.setSingleShot(true);
    m_keptListTimer.setInterval(keptListAfterMs);
    connect(&m_listTimer, &QTimer::timeout, this, &PlayerServer::startRefresh);
    connect(&m_keptListTimer, &QTimer::timeout, this, &PlayerServer::sendKeptList);
    connect(&m_library, &MediaLibrary::listReady, this, &PlayerServer::sendWaitingLists);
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
    if (!m_server.listen(m_settings.address, m_settings.port)) {
        *error = QStringLiteral("cannot listen on %1: %2")
                     .arg(QString::fromUtf8(hostAndPort(m_settings.address, m_settings.port)), m_server.errorString());
        return false;
    }
    // QTcpServer, once out of descriptors, can keep retrying the failing accept at once (it
    // reports the failure as temporary after an earlier "try again"), so the player accepts
    // on the listening socket itself.
    m_server.pauseAccepting();
    m_acceptNotifier = std::make_unique<QSocketNotifier>(m_server.socketDescriptor(), QSocketNotifier::Read);
    connect(m_acceptNotifier.get(), &QSocketNotifier::activated, this, &PlayerServer::acceptClients);
    m_acceptNotifier->setEnabled(m_library.hasList());
    PlayerLog::event("listening " + hostAndPort(m_server.serverAddress(), m_server.serverPort()));
    return true;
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
void PlayerServer::acceptClients()
{
    // A few at a time, so that a flood of connections leaves the clients their turn.
    for (int taken = 0; taken < acceptBatch; ++taken) {
        const int descriptor = ::accept4(int(m_server.socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            if (m_acceptFailing) {
                m_acceptFailing = false;
                PlayerLog::event("accepting again");
            }
            auto *socket = new QTcpSocket(this);
            if (socket->setSocketDescriptor(descriptor))
                takeClient(socket);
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
        m_acceptNotifier->setEnabled(false);
        m_acceptPause.start();
        break;
    }
    keepOutputInBudget();
}

// A new client first hears the random mode, when it is on, and the title now playing, if any.
// One from outside the allowed networks, or past the number of clients, is closed at once.
void PlayerServer::takeClient(QTcpSocket *socket)
{
    if (!isAllowed(socket->peerAddress(), m_settings.allowed)) {
        refuse(socket, "not in an allowed network");
        return;
    }
    if (m_clients.size() >= maxClients) {
        refuse(socket, "already " + QByteArray::number(maxClients) + " clients");
        return;
    }
    auto *client = new ClientConnection(m_nextClientId++, socket, &m_library.knownNames(), m_ledger.get(), m_settings.firstCommandMs,
                                        this);
    m_clients.append(client);
    connect(client, &ClientConnection::commandReceived, this, &PlayerServer::handleCommand);
    connect(client, &ClientConnection::closed, this, &PlayerServer::dropClient);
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
    m_lateWaiting.removeAll(client);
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

// Each "00" gets its own answer; those that arrive together share one look at the folder. One
// that comes while the folder is being read gets the new list if it comes within moments, and
// the list kept otherwise, so that a long read keeps no client waiting; only the first read has
// none to send. The "00"s that started the read wait for it.
void PlayerServer::requestList(ClientConnection *client)
{
    if (!m_library.isRefreshing()) {
        m_listWaiting.append(client);
        m_listTimer.start();
    } else if (!m_library.hasList()) {
        m_listWaiting.append(client);
    } else if (m_keptListTimer.isActive()) {
        m_lateWaiting.append(client);
    } else {
        sendList(client, *m_library.list());
        keepOutputInBudget();
    }
}

void PlayerServer::startRefresh()
{
    m_library.refresh();
    m_keptListTimer.start();
}

void PlayerServer::sendKeptList()
{
    if (!m_library.isRefreshing())
        return;
    const std::shared_ptr<const MediaList> list = m_library.list();
    for (ClientConnection *client : std::exchange(m_lateWaiting, {}))
        sendList(client, *list);
    keepOutputInBudget();
}

// Sends the list transfer: "START" with the whole list text, then "END" as a later message.
// Every client's queue holds the same text, not a copy.
void PlayerServer::sendList(ClientConnection *client, const MediaList &list)
{
    static const QByteArray end = "END";
    if (!client->isOpen())
        return;
    client->send(list.transfer());
    client->send(end);
    PlayerLog::event("list-sent " + clientTag(client) + ' ' + QByteArray::number(list.count()));
}

// A look at the folder has ended: every client waiting gets the list. The folder was read again
// where it changed since the last list, so files added since show up on a refresh.
void PlayerServer::sendWaitingLists(bool changed, int foldersRead)
{
    m_keptListTimer.stop();
    if (foldersRead > 0)
        PlayerLog::event("folders-read " + QByteArray::number(foldersRead) + (changed ? "" : " (no change)"));
    const std::shared_ptr<const MediaList> list = m_library.list();
    QList<ClientConnection *> waiting = std::exchange(m_listWaiting, {});
    waiting += std::exchange(m_lateWaiting, {});
    for (ClientConnection *client : std::as_const(waiting))
        sendList(client, *list);
    keepOutputInBudget();
}

// Plays a file of the folder from its start; its title goes to every client once it has started.
void PlayerServer::playName(ClientConnection *client, const QByteArray &name)
{
    const MediaCatalog::Resolution resolution = MediaCatalog::resolve(m_library.root(), name);
    if (!resolution.refusal.isEmpty()) {
        PlayerLog::event("refused " + (client ? clientTag(client) : QByteArray("-")) + ' ' + escaped(name) + ": "
                         + resolution.refusal);
        return;
    }
    const QByteArray &path = resolution.path;
    if (m_playback->isNext(path)) {
        // Another client's answer to the same track end: that file is already on its way.
        PlayerLog::event("already-next " + escaped(name));
        return;
    }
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
            playName(nullptr, m_current);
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
    m_volume = qBound(0, m_volume + step, 100);
    m_playback->setVolume(m_volume);
    PlayerLog::event("volume " + QByteArray::number(m_volume));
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
    // The track may still be playing out: a client's "01" now follows it without a gap.
    if (m_clients.isEmpty())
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
    if (++m_failuresInARow < maxFailuresInARow)
        sendToAll("CODE_12");
    else
        PlayerLog::event("failures-in-a-row " + QByteArray::number(m_failuresInARow) + ": waiting for a file that plays");
}

void PlayerServer::sendToAll(const QByteArray &message)
{
    const QList<ClientConnection *> clients = m_clients; // a send may close a client that reads nothing
    for (ClientConnection *client : clients)
        client->send(message);
    keepOutputInBudget();
}
