#include "playerserver.h"

#include "connection/WireText.h"

#include "clientconnection.h"
#include "mediacatalog.h"
#include "playback.h"
#include "playerlog.h"

#include <QTcpSocket>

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
    , m_library(settings.mediaFolder)
{
    m_library.listTransfer(); // so that names in "01" are known before the first list
    m_playback->setVolume(m_volume);
    connect(&m_server, &QTcpServer::newConnection, this, &PlayerServer::acceptClients);
    connect(m_playback, &Playback::started, this, &PlayerServer::onStarted);
    connect(m_playback, &Playback::ended, this, &PlayerServer::onEnded);
    connect(m_playback, &Playback::failed, this, &PlayerServer::onFailed);
}

PlayerServer::~PlayerServer() = default;

bool PlayerServer::listen(QString *error)
{
    if (!m_server.listen(m_settings.address, m_settings.port)) {
        *error = QStringLiteral("cannot listen on %1: %2")
                     .arg(QString::fromUtf8(hostAndPort(m_settings.address, m_settings.port)), m_server.errorString());
        return false;
    }
    PlayerLog::event("listening " + hostAndPort(m_server.serverAddress(), m_server.serverPort()));
    return true;
}

// A new client first hears the random mode, when it is on, and the title now playing, if any.
void PlayerServer::acceptClients()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *client = new ClientConnection(m_nextClientId++, socket, &m_library.knownNames(), this);
        m_clients.append(client);
        connect(client, &ClientConnection::commandReceived, this, &PlayerServer::handleCommand);
        connect(client, &ClientConnection::closed, this, &PlayerServer::dropClient);
        PlayerLog::event("client-connected " + clientTag(client) + ' ' + client->peer());
        if (m_settings.random)
            client->send("CODE_13true");
        if (!m_currentTitle.isEmpty() && m_playback->state() != Playback::State::Stopped)
            client->send("CODE_11" + m_currentTitle);
    }
}

void PlayerServer::dropClient(ClientConnection *client)
{
    PlayerLog::event("client-disconnected " + clientTag(client));
    m_clients.removeOne(client);
    client->deleteLater();
}

void PlayerServer::handleCommand(ClientConnection *client, const PlayerCommand &command)
{
    using Kind = PlayerCommand::Kind;
    if (command.kind == Kind::Unknown) {
        PlayerLog::event("unknown-command " + clientTag(client) + ' ' + escaped(command.argument));
        return;
    }
    static const char *const codes[] = {"00", "01", "02", "03", "04", "05", "06"};
    QByteArray line = "command " + clientTag(client) + ' ' + codes[int(command.kind)];
    if (command.kind == Kind::PlayName)
        line += ' ' + escaped(command.argument);
    PlayerLog::event(line);

    switch (command.kind) {
    case Kind::List: sendList(client); break;
    case Kind::PlayName: playName(client, command.argument); break;
    case Kind::Play: playOrResume(); break;
    case Kind::Pause: pause(); break;
    case Kind::Stop: stop(); break;
    case Kind::VolumeUp: changeVolume(volumeStep); break;
    case Kind::VolumeDown: changeVolume(-volumeStep); break;
    case Kind::Unknown: break;
    }
}

// Sends the list transfer: "START" with the whole list text, then "END" as a later message.
// The folder is read again when it changed, so files added since show up on a refresh; clients
// asking at the same time share one read.
void PlayerServer::sendList(ClientConnection *client)
{
    client->send(m_library.listTransfer());
    client->send("END");
    PlayerLog::event("list-sent " + clientTag(client) + ' ' + QByteArray::number(m_library.count()));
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
    m_current = name;
    m_currentTitle.clear();
    PlayerLog::event("playing " + escaped(name));
    m_playback->playFile(resolution.path);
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
    // Titles travel in the wire's single-byte code page, as the client reads them.
    m_currentTitle = tagTitle.isEmpty() ? MediaCatalog::fallbackTitle(m_current) : wire::toBytes(tagTitle);
    sendToAll("CODE_11" + m_currentTitle);
    PlayerLog::event("title-sent " + escaped(m_currentTitle));
}

void PlayerServer::onEnded()
{
    PlayerLog::event("track-ended " + escaped(m_current));
    sendToAll("CODE_12");
}

void PlayerServer::onFailed(const QString &message)
{
    m_currentTitle.clear();
    PlayerLog::event("error " + escaped(m_current) + ": " + escaped(message.toUtf8()));
}

void PlayerServer::sendToAll(const QByteArray &message)
{
    const QList<ClientConnection *> clients = m_clients; // a send may close a client that reads nothing
    for (ClientConnection *client : clients)
        client->send(message);
}
