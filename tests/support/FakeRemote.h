#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A fake remote player for tests: a QTcpServer on 127.0.0.1 with a port chosen by the system, run in
// the test's own thread. It accepts connections, records every byte that the current client sends and
// sends only what the test tells it to; it never answers on its own. The wait functions process events
// while they wait, so the program's side of the connection runs meanwhile.
//
//     FakeRemote remote;
//     winsock.Connect(FakeRemote::host(), remote.portText());
//     QVERIFY(remote.waitForClient());
//     QVERIFY(remote.waitForReceived("00"));
//     QVERIFY(remote.sendArrivals({"START", "a\r\nb", "END"}));
//     remote.closeClient();
class FakeRemote : public QObject
{
    Q_OBJECT

public:
    // Starts listening at once; QVERIFY(remote.isListening()) if the test cannot go on without it.
    explicit FakeRemote(QObject *parent = nullptr);
    ~FakeRemote() override;

    static QString host() { return QStringLiteral("127.0.0.1"); }
    bool isListening() const;
    quint16 port() const;
    // The port as the text that a user would enter.
    QString portText() const;

    // Waits for the next connection: each call waits for one more connection than the call before
    // (the first for the first), so a test can follow a reconnection. The newest connection is always
    // the current client, which the functions below act on.
    bool waitForClient(int timeoutMs = 5000);
    // Connections accepted so far.
    int clientCount() const;
    // True while the current client is connected as far as the fake can tell.
    bool hasClient() const;
    // Waits until the current client has closed its end (the fake read the end of its stream).
    bool waitForClientGone(int timeoutMs = 5000);

    // All bytes received from the current client so far (a new client starts empty).
    QByteArray received() const;
    // Waits until received() is exactly `expected`. Gives up at once, returning false, when what has
    // been received is no longer the beginning of `expected`.
    bool waitForReceived(const QByteArray &expected, int timeoutMs = 5000);
    void clearReceived();

    // One write to the current client, flushed to the system before returning.
    bool send(const QByteArray &bytes);
    // Sends each message as an arrival of its own: after each write it waits until the bytes have left
    // and then processes events for `gapMs`, during which the client, being in this thread, reads them.
    // This relies on the client's event loop being the one that this call runs; a client inside a
    // nested loop that runs elsewhere needs the overload below.
    bool sendArrivals(const QList<QByteArray> &messages, int gapMs = 30);
    // As above, but after each message it processes events until `taken()` is true (or the timeout ends,
    // which returns false), e.g. [&] { return FakeRemote::hasReadEverything(&winsock); }.
    bool sendArrivals(const QList<QByteArray> &messages, const std::function<bool()> &taken, int timeoutMs = 5000);

    // Hands bytes to the current client's socket and returns at once; they leave as the client takes them.
    bool sendInBackground(const QByteArray &bytes);
    // Bytes handed to sendInBackground() (or send()) that have not been passed to the system yet.
    qint64 unsent() const;
    // From now on the current client's bytes are left unread, as by a remote side that reads nothing:
    // once the system's buffers are full, the client can send no more.
    void stopReading();

    // Orderly close of the current client (FIN), once what was sent has left. The fake keeps reading.
    void closeClient();
    // Abortive close of the current client (RST): SO_LINGER {1, 0}, then close.
    void resetClient();
    // From now on every new connection is reset as soon as it has been accepted, before anything is sent.
    void setResetOnAccept(bool on);
    // From now on connection attempts hang: the handshake is never answered (the system's queue of
    // connections waiting to be accepted is kept full). Returns false if that could not be arranged.
    bool blockHandshakes();
    // Stops listening, so that the port refuses connections. The current client stays connected.
    void stopListening();
    // Listens again on the same port, as a player that has been restarted; false if the port is taken.
    bool listenAgain();

    // True when no QTcpSocket among `owner`'s children has bytes that it has not read yet from the
    // system. With Winsock, which reads everything at once, that means every byte sent so far has been
    // queued as an arrival.
    static bool hasReadEverything(const QObject *owner);

    // Runs the event loop until `condition()` is true, checking it every millisecond; false when
    // `timeoutMs` ends first. A `timeoutMs` of 0 checks once without processing events.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);
    // Runs the event loop for `ms` milliseconds.
    static void pause(int ms);

private:
    void takeConnections();

    QTcpServer m_server;
    quint16 m_port = 0; // kept while not listening
    QPointer<QTcpSocket> m_client;
    QByteArray m_received;
    int m_accepted = 0;
    int m_waited = 0;
    bool m_clientGone = false;
    bool m_resetOnAccept = false;
    bool m_reading = true;
    int m_fillerFd = -1;
};
