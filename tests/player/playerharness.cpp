/*
 * Runs the player as a child process and talks to it over sockets, so that tests can check what it
 * logs, what it sends and what it uses. PlayerProcess::start() launches it and learns its port
 * from a log line, and the clients then connect to that port. Log output is gathered into one
 * growing list of lines, so an index into it stays valid and later searches can begin there. The
 * timed waits for conditions go through waitUntil(), which runs the event loop meanwhile, so
 * sockets and timers in the test's own thread keep working.
 */
#include "playerharness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QUILLORY_PLAYER_PATH
#error "QUILLORY_PLAYER_PATH must name the quillory-player program"
#endif

// The condition is asked before any event is handled, so one that already holds returns at once.
// It may be called many times, and some callers do their reading inside it. With a timeout of 0
// the loop is skipped and the condition is simply asked twice.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QTimer tick; // wakes the loop to look again: at the deadline, or for a condition no event tells of
    tick.start(5);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // processEvents() alone does not carry out deleteLater() requests here, so objects waiting
        // for deletion would live on through the whole wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
    }
    return done();
}

void waitMs(int ms)
{
    (void)waitUntil([] { return false; }, ms);
}

PlayerProcess::~PlayerProcess()
{
    // The player is ended before its copied program is removed below. The copy's folder is set
    // only when start() ran it as another user.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    if (!m_programCopy.isEmpty())
        QDir(m_programCopy).removeRecursively();
}

// Another user may not reach the build folder (a clone in a private temporary folder): that user is
// given a copy of the player in a folder anyone may enter.
static QString programFor(int uid, QString *copyFolder)
{
    const QString program = QStringLiteral(QUILLORY_PLAYER_PATH);
    // A negative uid means no change of user, and the program is then run from where it was built.
    if (uid < 0)
        return program;
    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/quillory-player-XXXXXX";
    // mkdtemp() fills in the X's and makes a folder only its owner may enter, so the mode has to
    // be widened for the other user.
    if (!::mkdtemp(folder.data()) || ::chmod(folder.constData(), 0755) != 0)
        return program;
    *copyFolder = QString::fromLocal8Bit(folder);
    const QString copy = *copyFolder + QStringLiteral("/quillory-player");
    if (!QFile::copy(program, copy))
        return program;
    // The mode is set outright to 0755, so the other user can read and run the copy whatever the
    // built file allowed.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return copy;
}

bool PlayerProcess::start(const QString &mediaFolder, const QStringList &extraArguments)
{
    const QString player = programFor(m_uid, &m_programCopy);
    // With a prefix, its first word becomes the program and the player one of its arguments: a
    // prefix of "tool -x" runs "tool -x player ... mediaFolder". Without one the player is run
    // directly.
    m_process.setProgram(m_prefix.isEmpty() ? player : m_prefix.first());
    m_process.setArguments(m_prefix.mid(1) + (m_prefix.isEmpty() ? QStringList() : QStringList{player})
                           + extraArguments
                           + (m_announce ? QStringList() : QStringList{QStringLiteral("--no-announce")})
                           + QStringList{QStringLiteral("--listen"), m_listen,
                                         QStringLiteral("--audio-sink"), QStringLiteral("fakesink sync=true"),
                                         mediaFolder});
    // Only the error output is passed through to the test's own. Standard output stays in the
    // pipe, where readLog() collects the lines that the ports are read from.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // This runs in the child between fork and exec, so the limits and user apply to the player and
    // not to the test. The values are captured by copy; a limit of 0 or a negative id leaves that
    // setting alone.
    m_process.setChildProcessModifier([limit = rlim_t(m_descriptorLimit), uid = m_uid, gid = m_gid] {
        if (limit > 0) {
            const rlimit descriptors{limit, limit};
            ::setrlimit(RLIMIT_NOFILE, &descriptors);
        }
        // Groups go first, because after setuid() to an ordinary user the process may no longer
        // change them. If any of these calls fails the child exits and start() returns false, so
        // the player never runs with the wrong rights.
        if (gid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(gid)) != 0))
            ::_exit(126);
        if (uid >= 0 && ::setuid(uid_t(uid)) != 0)
            ::_exit(126);
        // A test that dies (an abort, a failed check in a thread) must not leave its player behind:
        // an orphan holds the test's output open, and the whole run then waits on it. Set last, as
        // a change of user clears it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    static const QRegularExpression listening(QStringLiteral("^listening \\S+:(\\d+)$"));
    const qsizetype index = waitForLine([](const QString &line) { return listening.match(line).hasMatch(); });
    if (index < 0)
        return false;
    m_port = listening.match(m_lines.at(index)).captured(1).toUShort();
    return m_port != 0;
}

// The line "VmRSS:   5120 kB" gives 5120. The result is -1 when the process has no status file or
// the line is absent.
qint64 PlayerProcess::residentKiB() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Counts raw bytes, line ends and any unfinished last line included, so it can grow while lines()
// does not.
qint64 PlayerProcess::logBytes()
{
    readLog();
    return m_logBytes;
}

quint16 PlayerProcess::mpdPort()
{
    if (m_mpdPort == 0) {
        // Logged right after the remote-control port, or not at all.
        static const QRegularExpression listening(QStringLiteral("^mpd-listening 127\\.0\\.0\\.1:(\\d+)$"));
        // A "client-" line also ends the wait: the face's line would have come before it, so there
        // is no face. That line does not match the pattern, its capture is empty and the port
        // stays 0. A port once found is kept, while 0 is looked for again on the next call.
        const qsizetype index = waitForLine(
            [](const QString &line) { return listening.match(line).hasMatch() || line.startsWith(u"client-"); }, 0,
            2000);
        if (index >= 0)
            m_mpdPort = listening.match(m_lines.at(index)).captured(1).toUShort();
    }
    return m_mpdPort;
}

double PlayerProcess::cpuSeconds() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // Fields 14 and 15 (user and system time) follow the name in parentheses, which may hold spaces.
    const QByteArray text = stat.readAll();
    // Cutting after the last parenthesis leaves field 3 at index 0, so fields 14 and 15 are at 11
    // and 12. With 100 clock ticks a second, 150 and 50 ticks give 2.0 seconds.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

qint64 PlayerProcess::memoryKb(const char *field) const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the name match in full, so a field whose name merely begins with the given
    // one is not taken for it.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The reference is to the live list, which grows whenever the log is read again.
const QStringList &PlayerProcess::lines()
{
    readLog();
    return m_lines;
}

void PlayerProcess::readLog()
{
    const QByteArray read = m_process.readAllStandardOutput();
    m_logBytes += read.size();
    m_partialLine += read;
    qsizetype end;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        // Only whole lines are decoded, so a character whose bytes are split between two reads is
        // not damaged. What follows the last line end waits in m_partialLine for the next read.
        m_lines.append(QString::fromUtf8(m_partialLine.first(end)));
        m_partialLine.remove(0, end + 1);
    }
}

// Gives the index of the first match at or after "from", or -1. Lines already logged count too, so
// a caller waiting for something new must pass an index past the old ones.
qsizetype PlayerProcess::waitForLine(const std::function<bool(const QString &)> &matches, qsizetype from,
                                     int timeoutMs)
{
    qsizetype found = -1;
    (void)waitUntil(
        [&] {
            readLog();
            for (qsizetype i = from; i < m_lines.size(); ++i) {
                if (matches(m_lines.at(i))) {
                    found = i;
                    return true;
                }
            }
            // Once the player has ended there is nothing to wait out the timeout for. This makes
            // waitUntil() return true without a match, which is why its result is ignored and
            // "found" is returned.
            return m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

qsizetype PlayerProcess::waitForLineStartingWith(const QString &prefix, qsizetype from, int timeoutMs)
{
    return waitForLine([&prefix](const QString &line) { return line.startsWith(prefix); }, from, timeoutMs);
}

RawClient::RawClient()
{
    // Each readyRead is kept as one arrival, and the two lists grow together, so an arrival and
    // its time share an index. TCP may join or split what the player wrote, so an arrival need not
    // be one message.
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                     [this] {
                         m_arrivals.append(m_socket.readAll());
                         m_arrivalTimes.append(steadyMs());
                     });
}

// Uses the steady clock, so differences between arrival times are not upset when the system time
// is set.
qint64 RawClient::steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool RawClient::connectTo(quint16 port, const QHostAddress &from, const QHostAddress &to)
{
    // Binding first makes the connection come from a chosen address. A null address leaves the
    // choice to the system.
    if (!from.isNull() && !m_socket.bind(from))
        return false;
    m_socket.connectToHost(to, port);
    return m_socket.waitForConnected(5000);
}

bool RawClient::waitForClose(int timeoutMs)
{
    // A socket that was never connected is in this state as well, so the wait then succeeds at
    // once.
    return waitUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

void RawClient::send(const QByteArray &bytes)
{
    // write() only queues the bytes, and the wait below lets the event loop pass them to the
    // system. That does not mean the player has read them.
    m_socket.write(bytes);
    (void)waitUntil([this] { return m_socket.bytesToWrite() == 0; }, 2000);
}

void RawClient::sendPieces(const QList<QByteArray> &pieces)
{
    for (const QByteArray &piece : pieces) {
        send(piece);
        // The gap gives the player time to read one piece before the next comes, where pieces sent
        // back to back could be joined.
        waitMs(50);
    }
}

bool RawClient::waitForArrivals(qsizetype count, int timeoutMs)
{
    return waitUntil([&] { return m_arrivals.size() >= count; }, timeoutMs);
}

SlowClient::~SlowClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SlowClient::connectTo(quint16 port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    // Set before connecting, so that the window offered to the player stays this small.
    const int bufferSize = 4096;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return false;
    // Connecting is done while the socket still blocks, so it is complete here. From then on
    // recv() must return at once when nothing is there, or it would hold up waitUntil() past its
    // deadline.
    return ::fcntl(m_fd, F_SETFL, O_NONBLOCK) == 0;
}

void SlowClient::send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
        // would otherwise end the test.
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
    waitMs(20); // lets the player read it as an arrival of its own
}

// The count is of everything received since connecting, not of this call: after 100 bytes, asking
// for 150 waits for 50 more. A closed connection also gives true, even with fewer bytes. Nothing
// is read between calls, so the player's output backs up meanwhile.
bool SlowClient::readAtLeast(qsizetype count, int timeoutMs)
{
    return waitUntil(
        [&] {
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    m_received.append(buffer, n);
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    m_closed = true;
                break;
            }
            return m_closed || m_received.size() >= count;
        },
        timeoutMs);
}

// Returns early when a step fails, leaving its time and any later one as ProbeTimes sets them. A
// missing title still returns the list's time.
ProbeTimes probe(quint16 port, const QHostAddress &from, const QByteArray &name, const QByteArray &title,
                 int timeoutMs)
{
    ProbeTimes times;
    RawClient client;
    if (!client.connectTo(port, from))
        return times;
    QElapsedTimer clock;
    clock.start();
    client.post("00");
    if (!waitUntil([&] { return client.received().endsWith("END"); }, timeoutMs))
        return times;
    times.listMs = clock.elapsed();
    // Arrivals up to here belong to the list or came before the request, so they are left out of
    // the search. The later ones are joined, so a title split over two reads is still found.
    const qsizetype before = client.arrivals().size();
    clock.restart();
    client.post("01" + name);
    // What is timed is when the title comes; on a loaded machine it may share a read with a title
    // of the flood before it, which the wire tests, not this, are there to catch.
    if (waitUntil([&] { return client.arrivals().mid(before).join().contains("CODE_11" + title); }, timeoutMs))
        times.titleMs = clock.elapsed();
    return times;
}
