#pragma once

#include "clientconnection.h"
#include "clientconnection.h"
#include "commandparser.h"
#include "medialibrary.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <memory>
#include <utility>

class QTcpSocket;
class OutputLedger;
class Playback;

// A network as QHostAddress::parseSubnet gives it: its address and prefix length.
using Subnet = std::pair<QHostAddress, int>;

constexpr quint16 defaultMpdPort = 6600;

struct PlayerSettings
{
    enum class MpdListen {
        Default, // the remote-control address at defaultMpdPort (any free port when that one is 0)
        Given,   // mpdAddress and mpdPort
        Off,
    };

    // A client that has sent no command this long after connecting is closed; a real
    // client sends "00" at once.
    static constexpr int defaultFirstCommandMs = 10 * 1000;
    // Unsent output of all clients together; past it the slowest client is closed.
    static constexpr qsizetype defaultOutputBudget = qsizetype(256) * 1024 * 1024;

    QString mediaFolder; // canonical path
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    bool random = false;
    QList<Subnet> allowed; // the networks clients may come from; empty: any
    // Connections one host may hold at once, so that one host cannot take every place.
    static constexpr int defaultMaxPerHost = 8;

    int firstCommandMs = defaultFirstCommandMs;
    int maxPerHost = defaultMaxPerHost;
    qsizetype outputBudget = defaultOutputBudget;
    int messageGapMs = ClientConnection::messageGapMs; // to one client, after a message is acknowledged
    MpdListen mpdListen = MpdListen::Default;
    QHostAddress mpdAddress;
    quint16 mpdPort = 0;
};

// A second face on the same playback (the MPD face): it serves the connections of its own port
// and keeps a queue that a track end may go on with.
class PlayerFace
{
public:
    virtual ~PlayerFace() = default;
    // A connection to the face's port, admitted by the same rules as every other.
    virtual void takeClient(ClientConnection *client) = 0;
    // A remote-control client chose `name` with "01": it plays now, or follows the current track
    // without a gap once that ends.
    virtual void chosenOverWire(const QByteArray &name, bool followsCurrent) = 0;
    // At a track end, or after a file that failed: the name to play next, or empty when the face has none.
    virtual QByteArray followOn() = 0;
};

// Serves the remote-control connections: answers each client's commands, drives the
// playback, and tells every client about titles and track ends.
class PlayerServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int volumeStep = 10; // percent per "05" or "06"
    static constexpr int initialVolume = 100;
    // More clients than this at once are refused as they connect.
    static constexpr int maxClients = 64;
    // When no descriptor is left for a new connection, accepting waits this long.
    static constexpr int acceptPauseMs = 500;
    static constexpr int acceptBatch = 16;
    // After this many files in a row that cannot be played, no track end is sent until one plays.
    static constexpr int maxFailuresInARow = 3;
    // A "00" that comes while the folder is being read waits this long for the new list, then
    // gets the one kept.
    static constexpr int keptListAfterMs = 20;
    // Files are started at most this often; "01"s that come faster wait, and only the last of
    // them is played, so that a flood of them costs a few pipeline starts a second.
    static constexpr int playPaceMs = 100;
    // What is logged of a name from the network; a longer one is cut, with its length told.
    static constexpr qsizetype loggedNameMax = 256;

    PlayerServer(const PlayerSettings &settings, Playback *playback, QObject *parent = nullptr);
    ~PlayerServer() override;

    // The face that takes the second port's connections; set before listen().
    void setFace(PlayerFace *face) { m_face = face; }

    // Starts listening and logs the address and the port actually bound.
    bool listen(QString *error);
    // Where it listens, once listening: the port is the one bound, also when 0 was asked for.
    QHostAddress listeningAddress() const { return m_wire.server.serverAddress(); }
    quint16 listeningPort() const { return m_wire.server.serverPort(); }
    // The port the MPD face listens on; 0 when it is off.
    quint16 mpdPort() const;

    // What the faces share: one playback, one volume, one folder.
    Playback *playback() const { return m_playback; }
    MediaLibrary &library() { return m_library; }
    int volume() const { return m_volume; }
    void setVolume(int percent);
    // The file last chosen, by either face.
    const QByteArray &currentName() const { return m_current; }
    // Plays a file of the folder from its start, as "01" does but without telling the face.
    // False, with the reason, when the name is refused.
    bool playEntry(const QByteArray &name, QByteArray *refusal = nullptr);
    void playOrResume();
    void pause();
    void stop();
    // Asks the remote-control clients for the next track, as a track end does; false when there are none.
    bool askForNext();

    // True when `peer` lies in one of the `allowed` networks, or when there are none.
    static bool isAllowed(const QHostAddress &peer, const QList<Subnet> &allowed);
    // Refusals of one host are logged at most this often; the ones between are counted.
    static constexpr int refusalLogMs = 1000;

signals:
    void volumeChanged();

private:
    struct Listener;
    bool startListening(Listener &listener, const QHostAddress &address, quint16 port, QString *error);
    void acceptClients(Listener &listener);
    void takeClient(QTcpSocket *socket, ClientConnection::Framing framing);
    qsizetype wireClientCount() const;
    bool admit(QTcpSocket *socket);
    void refuse(QTcpSocket *socket, const QByteArray &reason);
    void dropClient(ClientConnection *client);
    void handleCommand(ClientConnection *client, const PlayerCommand &command);
    void logWhenTaking(const QByteArray &line);
    void requestList(ClientConnection *client);
    void sendList(ClientConnection *client, const MediaList &list);
    void sendKeptList();
    void sendWaitingLists(bool changed, int foldersRead);
    void keepOutputInBudget();
    void playName(ClientConnection *client, const QByteArray &name);
    void playWaiting();
    void startPlaying(int clientId, const QByteArray &name);
    void log(const QByteArray &line);
    void changeVolume(int step);
    void onStarted(const QString &tagTitle);
    void onEnded();
    void onFailed(const QString &reason);
    void sendToAll(const QByteArray &message);

    PlayerSettings m_settings;
    Playback *m_playback;
    struct Listener
    {
        QTcpServer server; // binds and listens; the connections are taken by acceptClients()
        std::unique_ptr<QSocketNotifier> notifier;
        ClientConnection::Framing framing = ClientConnection::Framing::Arrivals;
    };
    Listener m_wire;
    Listener m_mpd;
    PlayerFace *m_face = nullptr;
    QList<ClientConnection *> m_clients;
    std::unique_ptr<OutputLedger> m_ledger;
    QTimer m_acceptPause;
    bool m_acceptFailing = false;
    // "00"s that came in one turn of the event loop are answered with one listing.
    QList<ClientConnection *> m_listWaiting;
    QTimer m_listTimer;
    // "00"s that came while the folder was being looked at: they get the new list if it comes
    // soon, the kept one otherwise.
    QList<ClientConnection *> m_lateWaiting;
    QList<QByteArray> m_linesWhenTaking; // "listening" lines held until the first list is in
    QTimer m_keptListTimer;
    MediaLibrary m_library; // the list, kept until the folder changes; its text is shared by every answer
    int m_nextClientId = 1;
    // Per refused host: when its last refusal was logged, and how many came since.
    struct RefusalNote
    {
        qint64 loggedMs = 0;
        int unlogged = 0;
    };
    QHash<QHostAddress, RefusalNote> m_refusals;
    QElapsedTimer m_clock;
    int m_volume = initialVolume;
    QByteArray m_current;      // name of the file last chosen with "01"
    QByteArray m_currentPath;  // its file, as last started
    QByteArray m_currentTitle; // its title once it has started
    int m_failuresInARow = 0;
    // The "01" that waits for its turn to start (only the latest one waits).
    QByteArray m_waitingName;
    int m_waitingClient = 0;
    QTimer m_playPace;
    QTimer m_volumeTimer;
    QElapsedTimer m_sinceLastStart;
    // The command being handled when it is counted, not logged: its client and kind.
    ClientConnection *m_quietClient = nullptr;
    int m_quietKind = 0;
};
