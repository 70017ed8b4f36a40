#include "playerserver.h"

#include "clientconnection.h"
#include "mediacatalog.h"
#include "medialist.h"
#include "playback.h"
#include "playerlog.h"

#include <QFile>
#include <QScopeGuard>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

using PlayerLog::escaped;

namespace {

QByteArray hostAndPort(const QHostAddress &address, quint16 port)
{
    if (address == QHostAddress::Any)
        return "[::]:" + QByteArray::number(port); // both protocols
    const QByteArray host = address.toString().toUtf8();
    const bool ipv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    return (ipv6 ? '[' + host + ']' : host) + ':' + QByteArray::number(port);
}

QByteArray clientTag(const ClientConnection *client)
{
    return QByteArray::number(client->id());
}

QByteArray clientTag(int clientId)
{
    return clientId > 0 ? QByteArray::number(clientId) : QByteArray("-");
}

// A name for the log: escaped, and cut when it is long.
QByteArray loggedName(const QByteArray &name)
{
    if (name.size() <= PlayerServer::loggedNameMax)
        return escaped(name);
    return escaped(name.first(PlayerServer::loggedNameMax)) + "... (" + QByteArray::number(name.size()) + " bytes)";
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
    m_mpd.framing = ClientConnection::Framing::Lines;
    connect(&m_acceptPause, &QTimer::timeout, this, [this] {
        for (Listener *listener : {&m_wire, &m_mpd}) {
            if (listener->notifier)
                listener->notifier->setEnabled(true);
        }
    });
    // Clients are taken once the first list is in, so that names in their "01" are known; until
    // then they wait in the system's queue.
    connect(&m_library, &MediaLibrary::listReady, this, [this] {
        for (const QByteArray &line : std::exchange(m_linesWhenTaking, {}))
            PlayerLog::event(line);
        if (m_acceptPause.isActive())
            return;
        for (Listener *listener : {&m_wire, &m_mpd}) {
            if (listener->notifier && !listener->notifier->isEnabled())
                listener->notifier->setEnabled(true);
        }
    });
    m_keptListTimer.setSingleShot(true);
    connect(&m_listTimer, &QTimer::timeout, &m_library, &MediaLibrary::refresh);
    connect(&m_keptListTimer, &QTimer::timeout, this, &PlayerServer::sendKeptList);
    connect(&m_library, &MediaLibrary::listReady, this, &PlayerServer::sendWaitingLists);
    m_volumeTimer.setSingleShot(true);
    m_volumeTimer.setInterval(0);
    connect(&m_volumeTimer, &QTimer::timeout, this, [this] { m_playback->setVolume(m_volume); });
    m_playPace.setSingleShot(true);
    connect(&m_playPace, &QTimer::timeout, this, &PlayerServer::playWaiting);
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
    logWhenTaking("listening " + hostAndPort(m_wire.server.serverAddress(), m_wire.server.serverPort()));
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
    logWhenTaking("mpd-listening " + hostAndPort(m_mpd.server.serverAddress(), m_mpd.server.serverPort()));
    return true;
}

// "listening" says that clients are taken: before the first list it waits for it.
void PlayerServer::logWhenTaking(const QByteArray &line)
{
    if (m_library.hasList())
        PlayerLog::event(line);
    else
        m_linesWhenTaking.append(line);
}

bool PlayerServer::startListening(Listener &listener, const QHostAddress &requested, quint16 port, QString *error)
{
    // "::" means every address, IPv4 clients too, as it does for most servers; Qt's AnyIPv6
    // would take IPv6 clients only.
    const QHostAddress address = requested == QHostAddress::AnyIPv6 ? QHostAddress(QHostAddress::Any) : requested;
    if (!listener.server.listen(address, port)) {
        *error = QStringLiteral("cannot listen on %1: %2")
                     .arg(QString::fromUtf8(hostAndPort(requested, port)), listener.server.errorString());
        return false;
    }
    // QTcpServer, once out of descriptors, can keep retrying the failing accept at once (it
    // reports the failure as temporary after an earlier "try again"), so the player accepts
    // on the listening socket itself.
    listener.server.pauseAccepting();
    listener.notifier = std::make_unique<QSocketNotifier>(listener.server.socketDescriptor(), QSocketNotifier::Read);
    connect(listener.notifier.get(), &QSocketNotifier::activated, this, [this, &listener] { acceptClients(listener); });
    listener.notifier->setEnabled(m_library.hasList());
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
    const QHostAddress host = ClientConnection::hostOf(peer);
    for (const Subnet &subnet : allowed) {
        if (peer.isInSubnet(subnet) || host.isInSubnet(subnet))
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
// The MPD face's clients are admitted by the same rules and counted with the others.
void PlayerServer::takeClient(QTcpSocket *socket, ClientConnection::Framing framing)
{
    if (!admit(socket))
        return;
    auto *client = new ClientConnection(m_nextClientId++, socket, &m_library.knownNames(), m_ledger.get(), m_settings.firstCommandMs,
                                        this, framing);
    client->setMessageGap(m_settings.messageGapMs);
    m_clients.append(client);
    connect(client, &ClientConnection::closed, this, &PlayerServer::dropClient);
    if (framing == ClientConnection::Framing::Lines) {
        PlayerLog::event("mpd-client-connected " + clientTag(client) + ' ' + client->peer());
        // Its answers are queued by the face: each may take the output past the budget.
        connect(client, &ClientConnection::outputQueued, this, &PlayerServer::keepOutputInBudget);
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

// One host may hold a few places; when every place is taken, a host with fewer connections
// takes the place of the oldest connection of the host with the most, so that no host, however
// many connections it opens, keeps the others out.
bool PlayerServer::admit(QTcpSocket *socket)
{
    if (!isAllowed(socket->peerAddress(), m_settings.allowed)) {
        refuse(socket, "not in an allowed network");
        return false;
    }
    const QHostAddress host = ClientConnection::hostOf(socket->peerAddress());
    QHash<QHostAddress, int> perHost;
    for (const ClientConnection *client : std::as_const(m_clients))
        ++perHost[client->host()];
    const int fromHost = perHost.value(host);
    if (fromHost >= m_settings.maxPerHost) {
        refuse(socket, "already " + QByteArray::number(fromHost) + " connections from this host");
        return false;
    }
    if (m_clients.size() < maxClients)
        return true;
    QHostAddress busiest;
    int most = 0;
    for (auto it = perHost.cbegin(); it != perHost.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            busiest = it.key();
        }
    }
    if (most <= fromHost + 1) {
        refuse(socket, "already " + QByteArray::number(maxClients) + " clients");
        return false;
    }
    for (ClientConnection *client : std::as_const(m_clients)) {
        if (client->host() == busiest) {
            client->closeWithError("gives its place to a host with fewer connections ("
                                   + QByteArray::number(most) + " from its host)");
            break;
        }
    }
    return true;
}

// Closes a connection that may not stay. A host's refusals are logged once a second at most,
// with the count of those in between, so that a flood of connections is no flood of log.
void PlayerServer::refuse(QTcpSocket *socket, const QByteArray &reason)
{
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    if (m_refusals.size() > maxClients * 16) {
        for (auto it = m_refusals.begin(); it != m_refusals.end();)
            it = now - it->loggedMs >= refusalLogMs && it->unlogged == 0 ? m_refusals.erase(it) : std::next(it);
    }
    const QHostAddress host = ClientConnection::hostOf(socket->peerAddress());
    auto note = m_refusals.find(host);
    if (note == m_refusals.end() || now - note->loggedMs >= refusalLogMs) {
        const QByteArray peer = hostAndPort(host, socket->peerPort());
        const int unlogged = note == m_refusals.end() ? 0 : note->unlogged;
        PlayerLog::event("client-refused " + peer + ": " + reason
                         + (unlogged > 0 ? " (" + QByteArray::number(unlogged) + " more refused before)" : QByteArray()));
        m_refusals.insert(host, {now, 0});
    } else {
        ++note->unlogged;
    }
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
    // A burst of one command is logged as a count: a client's flood is no flood of log.
    m_quietClient = client->logsCommand(int(command.kind), command.argument) ? nullptr : client;
    m_quietKind = int(command.kind);
    const auto speak = qScopeGuard([this] { m_quietClient = nullptr; });
    if (!m_quietClient) {
        QByteArray line = "command " + clientTag(client) + ' ' + codes[int(command.kind)];
        if (command.kind == Kind::PlayName)
            line += ' ' + loggedName(command.argument);
        PlayerLog::event(line);
    }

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
    } else if (m_library.refreshingMs() < keptListAfterMs) {
        m_lateWaiting.append(client);
        if (!m_keptListTimer.isActive())
            m_keptListTimer.start(int(keptListAfterMs - m_library.refreshingMs()));
    } else {
        sendList(client, *m_library.list());
        keepOutputInBudget();
    }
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
    if (client->logsCommand(ClientConnection::listSentKind))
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
// A file asked for soon after the last start waits for its turn, unless a track about to finish
// waits for it; one asked for meanwhile takes its place.
void PlayerServer::playName(ClientConnection *client, const QByteArray &name)
{
    const int clientId = client ? client->id() : 0;
    const bool due = !m_sinceLastStart.isValid() || m_sinceLastStart.elapsed() >= playPaceMs;
    if (!due && name == m_current && m_waitingName.isEmpty()) {
        // Two clients asking for the same file at the same moment: one answer, one start.
        const bool next = m_playback->isNext(m_currentPath);
        log((next ? "already-next " : "already-playing ") + loggedName(name));
        return;
    }
    if (due || m_playback->isAwaitingNext()) {
        m_playPace.stop();
        m_waitingName.clear();
        startPlaying(clientId, name);
        return;
    }
    m_waitingName = name;
    m_waitingClient = clientId;
    if (!m_playPace.isActive())
        m_playPace.start(int(qMax<qint64>(0, playPaceMs - m_sinceLastStart.elapsed())));
}

void PlayerServer::playWaiting()
{
    if (m_waitingName.isEmpty())
        return;
    startPlaying(m_waitingClient, std::exchange(m_waitingName, {}));
}

void PlayerServer::startPlaying(int clientId, const QByteArray &name)
{
    const MediaCatalog::Resolution resolution = MediaCatalog::resolve(m_library.root(), name);
    if (!resolution.refusal.isEmpty()) {
        const QByteArray fileName = name.sliced(name.lastIndexOf('/') + 1);
        if (resolution.unreachable && MediaCatalog::isPlayableName(fileName)) {
            // A name from the list whose file has gone, or can no longer be read: the client is
            // told, as for any file that cannot be played, rather than left waiting.
            m_sinceLastStart.start();
            m_current = name;
            m_currentPath.clear();
            m_currentTitle.clear();
            onFailed(QString::fromUtf8(resolution.refusal));
            return;
        }
        log("refused " + clientTag(clientId) + ' ' + loggedName(name) + ": " + resolution.refusal);
        return;
    }
    const QByteArray &path = resolution.path;
    if (m_playback->isNext(path)) {
        // Another client's answer to the same track end: that file is already on its way.
        log("already-next " + loggedName(name));
        return;
    }
    m_sinceLastStart.start();
    m_current = name;
    m_currentPath = path;
    m_currentTitle.clear();
    log("playing " + loggedName(name));
    m_playback->playFile(path);
    const bool followsCurrent = m_playback->isNext(path);
    if (followsCurrent)
        log("gapless " + loggedName(name));
    if (m_face && clientId > 0)
        m_face->chosenOverWire(name, followsCurrent);
}

bool PlayerServer::playEntry(const QByteArray &name, QByteArray *refusal)
{
    const MediaCatalog::Resolution resolution = MediaCatalog::resolve(m_library.root(), name);
    if (!resolution.refusal.isEmpty() && !resolution.unreachable) {
        log("refused - " + loggedName(name) + ": " + resolution.refusal);
        if (refusal)
            *refusal = resolution.refusal;
        return false;
    }
    playName(nullptr, name);
    return true;
}

void PlayerServer::playOrResume()
{
    switch (m_playback->state()) {
    case Playback::State::Paused:
        m_playback->resume();
        log("resumed " + escaped(m_current));
        break;
    case Playback::State::Stopped:
        // After a stop or a track end, play starts the last chosen file again.
        if (m_current.isEmpty())
            log("nothing-to-play");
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
        log("paused " + escaped(m_current));
    }
}

void PlayerServer::stop()
{
    m_playPace.stop(); // a file still waiting for its turn is not started after the stop
    m_waitingName.clear();
    if (m_playback->state() != Playback::State::Stopped) {
        m_playback->stop();
        log("stopped " + escaped(m_current));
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
    // A burst of steps reaches the output as one change, once the burst has been read.
    if (!m_volumeTimer.isActive())
        m_volumeTimer.start();
    log("volume " + QByteArray::number(m_volume));
    if (changed)
        emit volumeChanged();
}

bool PlayerServer::askForNext()
{
    if (wireClientCount() == 0)
        return false;
    log("next-asked " + loggedName(m_current));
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
    PlayerLog::event("error " + loggedName(m_current) + ": " + escaped(reason.toUtf8()));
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

void PlayerServer::log(const QByteArray &line)
{
    if (!m_quietClient)
        PlayerLog::event(line);
    else
        m_quietClient->noteUnlogged(m_quietKind, line);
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
