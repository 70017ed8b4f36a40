#pragma once

#include "commandparser.h"
#include "mediacatalog.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class ClientConnection;
class Playback;

struct PlayerSettings
{
    QString mediaFolder; // canonical path
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    bool random = false;
};

// Serves the remote-control connections: answers each client's commands, drives the
// playback, and tells every client about titles and track ends.
class PlayerServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int volumeStep = 10; // percent per "05" or "06"
    static constexpr int initialVolume = 100;

    PlayerServer(const PlayerSettings &settings, Playback *playback, QObject *parent = nullptr);
    ~PlayerServer() override;

    // Starts listening and logs the address and the port actually bound.
    bool listen(QString *error);

private:
    void acceptClients();
    void dropClient(ClientConnection *client);
    void handleCommand(ClientConnection *client, const PlayerCommand &command);
    void sendList(ClientConnection *client);
    void playName(ClientConnection *client, const QByteArray &name);
    void playOrResume();
    void pause();
    void stop();
    void changeVolume(int step);
    void onStarted(const QString &tagTitle);
    void onEnded();
    void onFailed(const QString &message);
    void sendToAll(const QByteArray &message);

    PlayerSettings m_settings;
    Playback *m_playback;
    QTcpServer m_server;
    QList<ClientConnection *> m_clients;
    MediaLibrary m_library;
    int m_nextClientId = 1;
    int m_volume = initialVolume;
    QByteArray m_current;      // name of the file last chosen with "01"
    QByteArray m_currentTitle; // its title once it has started
};
