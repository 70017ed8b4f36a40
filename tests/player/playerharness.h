#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>

#include <functional>

// Runs the event loop until `done` holds or `timeoutMs` has passed; says whether it holds. Unlike
// QTest::qWaitFor, which sleeps 10 ms between its turns, it keeps listening all the while: a
// socket is read as soon as bytes come, as Quillory's window reads it (on each readyRead), so
// that two messages that reach it apart are taken as two arrivals, as the window takes them.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);
// Runs the event loop for `ms`, reading as waitUntil does.
void waitMs(int ms);

// Runs the built quillory-player on a media folder, listening on 127.0.0.1 with a port chosen
// by the system and a silent audio sink, and collects its log lines as they come.
class PlayerProcess
{
public:
    PlayerProcess() = default;
    ~PlayerProcess();

    // Limits the player to this many open descriptors (set before start()).
    void setDescriptorLimit(int limit) { m_descriptorLimit = limit; }
    // Starts the player through this command, such as "ip netns exec NAME" (set before start()).
    void setCommandPrefix(const QStringList &prefix) { m_prefix = prefix; }
    // Listens on this ADDRESS:PORT instead of 127.0.0.1:0 (set before start()).
    void setListen(const QString &listen) { m_listen = listen; }
    // Announces the player over DNS-SD; off unless asked for, so that no test's player is announced
    // on the network of the machine the tests run on.
    void setAnnounce(bool announce) { m_announce = announce; }
    // Runs the player as this user and its group (set before start(); needs root).
    void setUser(uint uid, uint gid)
    {
        m_uid = int(uid);
        m_gid = int(gid);
    }
    // The player's resident memory in KiB, from /proc; -1 when it cannot be read.
    qint64 residentKiB() const;
    // Bytes of log read so far, line ends included.
    qint64 logBytes();
    // The processor time the player has used so far, user and system together.
    double cpuSeconds() const;
    // A line of /proc/PID/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
    qint64 memoryKb(const char *field) const;

    // Starts the player with `extraArguments` in front of `mediaFolder`; waits for its
    // "listening" line and reads the port from it. Returns false if it never comes.
    bool start(const QString &mediaFolder, const QStringList &extraArguments = {});

    quint16 port() const { return m_port; }
    // The port of the MPD face, from its "mpd-listening" line; 0 when it does not listen.
    quint16 mpdPort();
    const QStringList &lines();

    // Waits until a log line from index `from` on satisfies `matches`; returns its index or -1.
    qsizetype waitForLine(const std::function<bool(const QString &)> &matches, qsizetype from = 0,
                          int timeoutMs = 20000);
    qsizetype waitForLineStartingWith(const QString &prefix, qsizetype from = 0, int timeoutMs = 20000);

private:
    void readLog();

    QProcess m_process;
    QByteArray m_partialLine;
    QStringList m_lines;
    quint16 m_port = 0;
    quint16 m_mpdPort = 0;
    int m_descriptorLimit = 0;
    QString m_listen = QStringLiteral("127.0.0.1:0");
    bool m_announce = false;
    QStringList m_prefix;
    int m_uid = -1;
    QString m_programCopy; // a folder of its own for the player run as another user
    int m_gid = -1;
    qint64 m_logBytes = 0;
};

// A bare TCP client that keeps every arrival (the bytes of one read) apart, as Quillory does.
class RawClient
{
public:
    RawClient();

    // Connects from `from` when it is given (any 127.x.y.z address reaches the player).
    bool connectTo(quint16 port, const QHostAddress &from = {}, const QHostAddress &to = QHostAddress::LocalHost);
    // True once the player has closed the connection (or it was never made).
    bool waitForClose(int timeoutMs);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void close() { m_socket.abort(); }
    QByteArray received() const { return m_arrivals.join(); }
    // Writes the bytes and waits until they have left, so that the next send is a read of its own.
    void send(const QByteArray &bytes);
    // Sends each piece with a pause after it, so that the player reads each piece on its own.
    void sendPieces(const QList<QByteArray> &pieces);
    // Writes the bytes and returns at once.
    void post(const QByteArray &bytes) { m_socket.write(bytes); }
    // Bytes posted that have not left yet.
    qint64 unsentBytes() const { return m_socket.bytesToWrite(); }
    // Waits until at least `count` arrivals are in; the caller then compares what came, so that a
    // wrong or merged message shows in the failure rather than as a bare time-out.
    bool waitForArrivals(qsizetype count, int timeoutMs = 20000);
    const QList<QByteArray> &arrivals() const { return m_arrivals; }
    // When each arrival came, in milliseconds of the steady clock (see steadyMs()).
    const QList<qint64> &arrivalTimes() const { return m_arrivalTimes; }
    static qint64 steadyMs();

private:
    QTcpSocket m_socket;
    QList<QByteArray> m_arrivals;
    QList<qint64> m_arrivalTimes;
};

// A client that reads nothing until told to, with a small receive buffer, so that what the
// player sends it piles up in the player rather than in the system.
class SlowClient
{
public:
    SlowClient() = default;
    ~SlowClient();
    SlowClient(const SlowClient &) = delete;
    SlowClient &operator=(const SlowClient &) = delete;

    bool connectTo(quint16 port);
    void send(const QByteArray &bytes);
    // Sends each piece with a pause after it, so that the player reads each piece on its own.
    void sendPieces(const QList<QByteArray> &pieces);
    // Reads until `count` bytes are in or the player closes the connection; false on a time-out.
    bool readAtLeast(qsizetype count, int timeoutMs);
    const QByteArray &received() const { return m_received; }
    bool closedByPlayer() const { return m_closed; }

private:
    int m_fd = -1;
    QByteArray m_received;
    bool m_closed = false;
};

// How long a client that has just connected waited for its list and for the title of the file
// it asked for, in ms; -1 for what never came in time.
struct ProbeTimes
{
    qint64 listMs = -1;
    qint64 titleMs = -1;
};

// Connects from `from` (when given), asks for the list, then plays `name` and waits for "CODE_11" + `title`,
// each for `timeoutMs` at most.
ProbeTimes probe(quint16 port, const QHostAddress &from, const QByteArray &name, const QByteArray &title,
                 int timeoutMs = 3000);
