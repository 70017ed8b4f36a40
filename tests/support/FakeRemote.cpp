/*
 * Plays the remote player's side of a TCP connection for tests: it listens on a local port,
 * records what the newest client sends, and can send, stall, close, reset or refuse to answer. The
 * waiting methods run a nested event loop through waitUntil, so the code under test and this
 * object's own handlers go on working in the same thread. Handlers can therefore run, and the
 * client change, during such a call. The chosen port is remembered, so listening can stop and
 * start again at the same address.
 */
#include "FakeRemote.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// True only when the system has taken all bytes. A lost connection ends the wait early, and the
// bytes still queued then make the result false.
bool flushed(QTcpSocket *socket, int timeoutMs = 5000)
{
    socket->flush();
    return FakeRemote::waitUntil([socket] { return socket->bytesToWrite() == 0 || socket->state() != QAbstractSocket::ConnectedState; },
                           timeoutMs)
        && socket->bytesToWrite() == 0;
}

} // namespace

FakeRemote::FakeRemote(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeRemote::takeConnections);
    // Port 0 lets the system pick a free one. It is stored because a closed server no longer
    // reports it.
    m_server.listen(QHostAddress::LocalHost, 0);
    m_port = m_server.serverPort();
}

FakeRemote::~FakeRemote()
{
    // The connections die with the server, after the members that their handlers use.
    const auto sockets = m_server.findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets)
        socket->disconnect(this);
    // The raw socket opened by blockHandshakes belongs to no Qt object, so it is closed by hand.
    if (m_fillerFd >= 0)
        ::close(m_fillerFd);
}

bool FakeRemote::isListening() const
{
    return m_server.isListening();
}

quint16 FakeRemote::port() const
{
    return m_port;
}

QString FakeRemote::portText() const
{
    return QString::number(port());
}

// The latest connection becomes the client and starts with a clean record. Older sockets are still
// emptied, but their bytes are dropped and their closing is not noted.
void FakeRemote::takeConnections()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        m_client = socket;
        m_received.clear();
        m_clientGone = false;
        m_reading = true;
        // Every write leaves at once: held back for an acknowledgement (Nagle), a short message would
        // join the next one into a single arrival.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (m_resetOnAccept) {
            resetClient();
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (socket == m_client) {
                // After stopReading the bytes stay in the socket, so its buffer fills up.
                if (m_reading)
                    m_received += socket->readAll();
            } else
                socket->readAll();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == m_client)
                m_clientGone = true;
        });
    }
}

// Each successful call uses up one connection. With two accepted and one waited for, it returns at
// once; the call after that waits for a third.
bool FakeRemote::waitForClient(int timeoutMs)
{
    if (!waitUntil([this] { return m_accepted > m_waited; }, timeoutMs))
        return false;
    ++m_waited;
    return true;
}

int FakeRemote::clientCount() const
{
    return m_accepted;
}

bool FakeRemote::hasClient() const
{
    return m_client && !m_clientGone && m_client->state() == QAbstractSocket::ConnectedState;
}

bool FakeRemote::waitForClientGone(int timeoutMs)
{
    return waitUntil([this] { return !hasClient(); }, timeoutMs);
}

QByteArray FakeRemote::received() const
{
    return m_received;
}

bool FakeRemote::waitForReceived(const QByteArray &expected, int timeoutMs)
{
    // Stops early once the bytes can no longer match: for "abc", "ab" keeps waiting and "ax" does
    // not. Extra bytes fail the comparison below.
    waitUntil([&] { return m_received.size() >= expected.size() || !expected.startsWith(m_received); },
                    timeoutMs);
    return m_received == expected;
}

void FakeRemote::clearReceived()
{
    m_received.clear();
}

bool FakeRemote::send(const QByteArray &bytes)
{
    if (!hasClient())
        return false;
    if (m_client->write(bytes) != bytes.size())
        return false;
    return flushed(m_client);
}

bool FakeRemote::sendArrivals(const QList<QByteArray> &messages, int gapMs)
{
    for (const QByteArray &message : messages) {
        if (!send(message))
            return false;
        pause(gapMs);
    }
    return true;
}

bool FakeRemote::sendArrivals(const QList<QByteArray> &messages, const std::function<bool()> &taken, int timeoutMs)
{
    for (const QByteArray &message : messages) {
        // The next message goes out only after the receiver has taken this one, so two cannot
        // merge into one arrival.
        if (!send(message) || !waitUntil(taken, timeoutMs))
            return false;
    }
    return true;
}

// Only queues the bytes; they leave as the event loop runs, and unsent tells how many remain.
bool FakeRemote::sendInBackground(const QByteArray &bytes)
{
    return hasClient() && m_client->write(bytes) == bytes.size();
}

qint64 FakeRemote::unsent() const
{
    return m_client ? m_client->bytesToWrite() : 0;
}

void FakeRemote::stopReading()
{
    if (!m_client)
        return;
    m_reading = false;
    // A socket stops taking bytes from the system once its own buffer is full.
    m_client->setReadBufferSize(1);
}

void FakeRemote::closeClient()
{
    if (!m_client)
        return;
    // Bytes still in Qt's buffer have to go out first, as nothing can be sent after the shutdown.
    flushed(m_client);
    // shutdown() rather than close(): a close with unread bytes waiting would send a reset instead.
    ::shutdown(int(m_client->socketDescriptor()), SHUT_WR);
}

void FakeRemote::resetClient()
{
    if (!m_client)
        return;
    // Lingering switched on with a time of zero makes the close throw away unsent data and send a
    // reset.
    const linger abortive {1, 0};
    ::setsockopt(int(m_client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    m_client->abort();
    // Set here too, because a client reset on acceptance has no disconnected handler yet.
    m_clientGone = true;
}

void FakeRemote::setResetOnAccept(bool on)
{
    m_resetOnAccept = on;
}

bool FakeRemote::blockHandshakes()
{
    // Listen again on the same port with room for a single waiting connection, stop taking connections,
    // and take that room ourselves; the system then drops the handshakes of every other attempt.
    const quint16 listenPort = port();
    m_server.close();
    m_server.setListenBacklogSize(0);
    if (!m_server.listen(QHostAddress::LocalHost, listenPort))
        return false;
    m_server.pauseAccepting();
    m_fillerFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The system completes this connect without anyone accepting it, and it then occupies the
    // waiting place until the destructor closes it.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(listenPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return m_fillerFd >= 0 && ::connect(m_fillerFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

void FakeRemote::stopListening()
{
    m_server.close();
}

bool FakeRemote::listenAgain()
{
    m_server.close();
    return m_server.listen(QHostAddress::LocalHost, m_port);
}

bool FakeRemote::hasReadEverything(const QObject *owner)
{
    const auto sockets = owner->findChildren<QTcpSocket *>();
    for (const QTcpSocket *socket : sockets) {
        if (socket->bytesAvailable() > 0)
            return false;
        // Bytes may wait in Qt's buffer or still in the system's, so both are asked.
        const int fd = int(socket->socketDescriptor());
        int unread = 0;
        if (fd >= 0 && ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0)
            return false;
    }
    return true;
}

// Checks the condition at once, so one that already holds succeeds even with no time allowed, then
// about every millisecond from a timer. The condition is tested before the deadline, so one met on
// the last tick still counts.
bool FakeRemote::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    if (timeoutMs <= 0)
        return false;
    QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    bool met = false;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        met = condition();
        if (met || deadline.hasExpired())
            loop.quit();
    });
    tick.start();
    loop.exec();
    return met;
}

void FakeRemote::pause(int ms)
{
    // A condition that never holds uses up the whole time while events are still handled; zero or
    // less returns at once.
    waitUntil([] { return false; }, ms);
}
