// The player facing clients it cannot trust: who may connect, what is closed at once, how much
// output may wait, and how it holds up when descriptors run out or requests come in a storm.
#include "playerharness.h"
#include "tonefile.h"

#include "clientconnection.h"
#include "playerlog.h"
#include "playerserver.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <gst/gst.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

using Arrivals = QList<QByteArray>;

namespace {

// What "at once" means for a client's list or title while others misbehave; the sanitizers
// make the player several times slower (and the tests that time floods are left out there).
#ifdef QUILLORY_SANITIZE
constexpr qint64 promptMs = 5000;
#define SKIP_TIMINGS_UNDER_SANITIZERS() QSKIP("times a flood: needs a build without the sanitizers")
#else
constexpr qint64 promptMs = 1000;
#define SKIP_TIMINGS_UNDER_SANITIZERS()
#endif

bool isPrompt(const ProbeTimes &times)
{
    return times.listMs >= 0 && times.listMs < promptMs && times.titleMs >= 0 && times.titleMs < promptMs;
}

} // namespace

class TestPlayerNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void allowedNetworks_data();
    void allowedNetworks();
    void whoMayConnect_data();
    void whoMayConnect();
    void firstCommandRule_data();
    void firstCommandRule();
    void httpRequestIsClosedAtOnce_data();
    void httpRequestIsClosedAtOnce();
    void junkIsLoggedByItsStartAndCount();
    void outputBudget_data();
    void outputBudget();
    void keepsServingAfterRunningOutOfDescriptors();
    void stormOfListRequestsStarvesNoOne();
    void hostileHostsLeaveRoom_data();
    void hostileHostsLeaveRoom();
    void dualStack_data();
    void dualStack();
    void fileSwappedForAFifo();
    void unreachableFileIsAnswered_data();
    void unreachableFileIsAnswered();
    void floodsLeaveLittleLog_data();
    void floodsLeaveLittleLog();
    void floodOfPlaysLeavesNoTrace();

private:
    QString makeFolder(const QString &name, int files, int nameLength);
    void makeTones();
    static qsizetype countLines(const QStringList &lines, const QString &prefix);

    QTemporaryDir m_scratch;
    QString m_smallFolder;
    QByteArray m_smallList; // "START" and its list text
    QString m_toneFolder;   // tone.ogg (title "Tone") and other.ogg (title "Other"), five seconds each
};

namespace {

// Connections that hold the player's places: each sends `opening` once connected and then
// `keepAlive` every tick, reads and drops whatever comes, and, with `reopen`, connects again
// as soon as the player has closed it.
class Hog
{
public:
    Hog(quint16 port, const QList<QHostAddress> &from, int each, const QByteArray &opening, const QByteArray &keepAlive,
        bool reopen)
        : m_port(port)
        , m_opening(opening)
        , m_keepAlive(keepAlive)
        , m_reopen(reopen)
    {
        for (const QHostAddress &address : from) {
            for (int i = 0; i < each; ++i)
                m_connections.push_back({address.toIPv4Address(), -1, false});
        }
        QObject::connect(&m_ticks, &QTimer::timeout, [this] { tick(); });
    }
    ~Hog()
    {
        for (Connection &connection : m_connections) {
            if (connection.fd >= 0)
                ::close(connection.fd);
        }
    }
    void start()
    {
        for (Connection &connection : m_connections)
            open(connection);
        m_ticks.start(50);
    }
    int closedByPlayer() const { return m_closed; }

private:
    struct Connection
    {
        quint32 from;
        int fd;
        bool opened; // `opening` has gone out
    };

    void open(Connection &connection)
    {
        connection.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connection.opened = false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(connection.from);
        (void)::bind(connection.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(connection.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    }

    void tick()
    {
        for (Connection &connection : m_connections) {
            if (connection.fd < 0) {
                if (m_reopen)
                    open(connection);
                continue;
            }
            char buffer[65536];
            ssize_t n;
            while ((n = ::recv(connection.fd, buffer, sizeof buffer, 0)) > 0) {
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) {
                ::close(connection.fd);
                connection.fd = -1;
                ++m_closed;
                continue;
            }
            const QByteArray &bytes = connection.opened ? m_keepAlive : m_opening;
            if (!bytes.isEmpty() && ::send(connection.fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) > 0)
                connection.opened = true;
        }
    }

    quint16 m_port;
    QByteArray m_opening;
    QByteArray m_keepAlive;
    bool m_reopen;
    std::vector<Connection> m_connections;
    QTimer m_ticks;
    int m_closed = 0;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Fills a folder with empty files and returns its path, or an empty string as soon as something
// cannot be created. Names are numbered and padded to nameLength, so the size of a list can be
// worked out beforehand: files times (nameLength + 2), the 2 being the CR LF after each name.
QString TestPlayerNetwork::makeFolder(const QString &name, int files, int nameLength)
{
    const QString folder = m_scratch.filePath(name);
    if (!QDir().mkpath(folder))
        return {};
    for (int i = 0; i < files; ++i) {
        // Six digits with leading zeros keep the names in numeric order up to 999,999, under any
        // sorting.
        const QString number = QString::number(i).rightJustified(6, u'0');
        // The digits and ".ogg" take 10 characters, so a nameLength of 10 adds no filler and gives
        // 000000.ogg, while 250 adds 240 times 'x'. Below 10 the name stays at 10 characters.
        QFile file(folder + u'/' + number + QString(qMax(0, nameLength - 10), u'x') + QStringLiteral(".ogg"));
        if (!file.open(QIODevice::WriteOnly))
            return {};
    }
    return folder;
}

qsizetype TestPlayerNetwork::countLines(const QStringList &lines, const QString &prefix)
{
    return std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(prefix); });
}

void TestPlayerNetwork::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    m_smallFolder = makeFolder(QStringLiteral("small"), 2, 10);
    QVERIFY(!m_smallFolder.isEmpty());
    // Must match what makeFolder produced two lines up. The "END" that closes a list is not part
    // of it, because the tests see it arrive on its own.
    m_smallList = "START000000.ogg\r\n000001.ogg\r\n";
}

// Made by the tests that play, only: GStreamer in this process leaves GLib's quark block behind,
// which the sanitizer run accepts only where it unwinds fully (slowly), and the other groups time
// their clients closely.
void TestPlayerNetwork::makeTones()
{
    if (!m_toneFolder.isEmpty())
        return;
    gst_init(nullptr, nullptr);
    m_toneFolder = m_scratch.filePath(QStringLiteral("tones"));
    QVERIFY(QDir().mkpath(m_toneFolder));
    // Long enough that a play asked for while one has just started never waits for its end.
    QCOMPARE(encodeTone(m_toneFolder + QStringLiteral("/tone.ogg"), "vorbisenc ! oggmux", 50, "Tone"), QByteArray());
    QCOMPARE(encodeTone(m_toneFolder + QStringLiteral("/other.ogg"), "vorbisenc ! oggmux", 50, "Other", 660),
             QByteArray());
}

void TestPlayerNetwork::allowedNetworks_data()
{
    QTest::addColumn<QStringList>("networks");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("allowed");

    // An empty list of networks means no restriction, not that nobody may connect.
    QTest::newRow("no networks given: anyone") << QStringList{} << "203.0.113.9" << true;
    QTest::newRow("inside an IPv4 network") << QStringList{"192.168.1.0/24"} << "192.168.1.77" << true;
    QTest::newRow("just outside it") << QStringList{"192.168.1.0/24"} << "192.168.2.1" << false;
    QTest::newRow("one address") << QStringList{"192.168.1.5/32"} << "192.168.1.6" << false;
    QTest::newRow("second of two networks") << QStringList{"10.0.0.0/8", "127.0.0.0/8"} << "127.1.2.3" << true;
    // A socket open to both protocols reports an IPv4 peer in the mapped form ::ffff:a.b.c.d. It
    // has to match the IPv4 network as the plain address would, and the next row shows that the
    // mapping alone does not let a client in.
    QTest::newRow("IPv4 client on a socket for both protocols")
        << QStringList{"192.168.1.0/24"} << "::ffff:192.168.1.77" << true;
    QTest::newRow("the same, outside") << QStringList{"192.168.1.0/24"} << "::ffff:10.0.0.1" << false;
    QTest::newRow("inside an IPv6 network") << QStringList{"fd00::/8"} << "fd12::1" << true;
    QTest::newRow("IPv6 client, IPv4 network") << QStringList{"127.0.0.0/8"} << "::1" << false;
}

void TestPlayerNetwork::allowedNetworks()
{
    QFETCH(QStringList, networks);
    QFETCH(QString, peer);
    QFETCH(bool, allowed);

    QList<Subnet> subnets;
    for (const QString &network : networks)
        subnets.append(QHostAddress::parseSubnet(network));
    QCOMPARE(PlayerServer::isAllowed(QHostAddress(peer), subnets), allowed);
}

void TestPlayerNetwork::whoMayConnect_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("earlier");  // clients connected before the one that is checked
    QTest::addColumn<int>("leaving");  // how many of them leave before it connects
    QTest::addColumn<QString>("from"); // its address
    QTest::addColumn<bool>("accepted");

    const int cap = PlayerServer::maxClients;
    const QStringList onePerHostMayTakeAll{"--max-per-host", QString::number(cap)};
    QTest::newRow("last place taken") << onePerHostMayTakeAll << cap - 1 << 0 << "127.0.0.1" << true;
    QTest::newRow("one client too many is refused") << onePerHostMayTakeAll << cap << 0 << "127.0.0.1" << false;
    QTest::newRow("a client that left makes room") << onePerHostMayTakeAll << cap << 1 << "127.0.0.1" << true;
    // The earlier clients all come from 127.0.0.1.
    const int perHost = PlayerSettings::defaultMaxPerHost;
    QTest::newRow("one host past its share is refused") << QStringList{} << perHost << 0 << "127.0.0.1" << false;
    QTest::newRow("another host still gets in") << QStringList{} << perHost << 0 << "127.0.0.2" << true;
    QTest::newRow("a full player makes room for a host with fewer connections")
        << onePerHostMayTakeAll << cap << 0 << "127.0.0.2" << true;
    QTest::newRow("a smaller share, given on the command line")
        << QStringList{"--max-per-host", "2"} << 2 << 0 << "127.0.0.1" << false;
    QTest::newRow("from an allowed network")
        << QStringList{"--allow", "127.0.0.2/32"} << 0 << 0 << "127.0.0.2" << true;
    QTest::newRow("from outside the allowed networks")
        << QStringList{"--allow", "127.0.0.2/32"} << 0 << 0 << "127.0.0.1" << false;
    QTest::newRow("from the second allowed network")
        << QStringList{"--allow", "10.0.0.0/8", "--allow", "127.0.0.0/30"} << 0 << 0 << "127.0.0.3" << true;
}

void TestPlayerNetwork::whoMayConnect()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, earlier);
    QFETCH(int, leaving);
    QFETCH(QString, from);
    QFETCH(bool, accepted);

    PlayerProcess player;
    QVERIFY(player.start(m_smallFolder, arguments));
    std::vector<std::unique_ptr<RawClient>> others;
    for (int i = 0; i < earlier; ++i) {
        others.push_back(std::make_unique<RawClient>());
        QVERIFY(others.back()->connectTo(player.port()));
    }
    const QString connected = QStringLiteral("client-connected");
    QVERIFY(waitUntil([&] { return countLines(player.lines(), connected) == earlier; }, 5000));
    for (int i = 0; i < leaving; ++i)
        others.at(i)->close();
    const QString disconnected = QStringLiteral("client-disconnected");
    QVERIFY(waitUntil([&] { return countLines(player.lines(), disconnected) == leaving; }, 5000));

    RawClient client;
    QVERIFY(client.connectTo(player.port(), QHostAddress(from)));
    client.send("00");
    if (accepted) {
        QVERIFY(client.waitForArrivals(2, 5000));
        QCOMPARE(client.arrivals(), (Arrivals{m_smallList, "END"}));
        if (earlier - leaving >= PlayerServer::maxClients) { // its place was the oldest client's
            QVERIFY(others.front()->waitForClose(5000));
            QVERIFY(player.waitForLineStartingWith(QStringLiteral("error client 1 gives its place")) >= 0);
        }
    } else {
        QVERIFY(client.waitForClose(5000));
        QCOMPARE(client.received(), QByteArray());
        QVERIFY(player.waitForLineStartingWith(QStringLiteral("client-refused ") + from + u':') >= 0);
    }
}

void TestPlayerNetwork::firstCommandRule_data()
{
    QTest::addColumn<Arrivals>("pieces");
    QTest::addColumn<bool>("stays");

    QTest::newRow("silent client is closed") << Arrivals{} << false;
    QTest::newRow("junk is no command") << Arrivals{"hello\r\n"} << false;
    // Codes are two digits long, so a lone "0" leaves the player waiting for the second one and
    // does not stop the clock.
    QTest::newRow("half a code is no command") << Arrivals{"0"} << false;
    QTest::newRow("client that asked for the list may stay idle") << Arrivals{"00"} << true;
    // The command is refused, as there is no such file, yet it shows that the client speaks the
    // protocol.
    QTest::newRow("a name that is not there still counts") << Arrivals{"01nothing.ogg"} << true;
    QTest::newRow("junk, then a command") << Arrivals{"x", "05"} << true;
}

void TestPlayerNetwork::firstCommandRule()
{
    QFETCH(Arrivals, pieces);
    QFETCH(bool, stays);

    const int limitMs = 300;
    PlayerProcess player;
    QVERIFY(player.start(m_smallFolder, {"--first-command-ms", QString::number(limitMs)}));
    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.sendPieces(pieces);

    if (stays) {
        waitMs(3 * limitMs);
        QVERIFY(client.isConnected());
    } else {
        QVERIFY(client.waitForClose(5000));
        QVERIFY(player.waitForLineStartingWith(QStringLiteral("error client 1 sent no command within 0.3 s")) >= 0);
    }
}

void TestPlayerNetwork::httpRequestIsClosedAtOnce_data()
{
    QTest::addColumn<Arrivals>("pieces"); // each written on its own
    QTest::addColumn<bool>("closed");

    // curl --data-binary: the header goes out first, the body in a write of its own.
    QTest::newRow("POST whose body comes in its own read")
        << Arrivals{"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n", "01a.ogg0605"} << true;
    QTest::newRow("GET request line") << Arrivals{"GET / HTTP/1.1\r\n", "0605"} << true;
    // Neither "PO" nor "ST / HTTP/1.1" is telling by itself; the player has to judge the joined
    // start of the connection.
    QTest::newRow("request line split over two reads") << Arrivals{"PO", "ST / HTTP/1.1\r\n", "0605"} << true;
    QTest::newRow("Host header first") << Arrivals{"host: 127.0.0.1\r\n", "0605"} << true;
    // Only the very start of a connection is checked for HTTP. Here the "x" comes first, so the
    // request line is mere junk and the "0605" after it must still be carried out.
    QTest::newRow("a method word later on is only junk") << Arrivals{"x", "GET / HTTP/1.1\r\n", "0605"} << false;
}

// The bodies hold valid codes, such as 06 and 05 for the volume. Closing the connection is not
// enough: the log must show that no command from the request was run.
void TestPlayerNetwork::httpRequestIsClosedAtOnce()
{
    QFETCH(Arrivals, pieces);
    QFETCH(bool, closed);

    PlayerProcess player;
    QVERIFY(player.start(m_smallFolder));
    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.sendPieces(pieces);
    if (closed) {
        QVERIFY(client.waitForClose(5000));
        QVERIFY(player.waitForLineStartingWith(QStringLiteral("error client 1 sent an HTTP request")) >= 0);
        for (const QString &line : player.lines())
            QVERIFY2(!line.startsWith(u"command"), qPrintable(line));
    } else {
        // The last code, 05, brings the volume back to 100 after 06 has lowered it to 90, so this
        // line shows that the commands after the junk were reached.
        QVERIFY(player.waitForLineStartingWith(QStringLiteral("volume 100")) >= 0);
        QVERIFY(client.isConnected());
    }
}

// A flood of junk leaves a log line a second at most, with the junk's start and its count.
void TestPlayerNetwork::junkIsLoggedByItsStartAndCount()
{
    PlayerProcess player;
    QVERIFY(player.start(m_smallFolder));
    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    const QByteArray piece = QByteArray("junk\n").repeated(1000); // 5,000 bytes
    const int pieces = 1000;
    for (int i = 0; i < pieces; ++i)
        client.send(piece);
    waitMs(100); // the command after the junk is read on its own
    client.send("05");
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("volume 100")) >= 0);
    waitMs(ClientConnection::junkLogMs + 200); // the count of the last second follows

    static const QRegularExpression junkLine(QStringLiteral("^unknown-command 1 (.*) \\((\\d+) bytes\\)$"));
    qsizetype logged = 0;
    qsizetype logBytes = 0;
    QStringList junkLines;
    for (const QString &line : player.lines()) {
        const QRegularExpressionMatch match = junkLine.match(line);
        if (match.hasMatch()) {
            logged += match.captured(2).toLongLong();
            logBytes += line.size() + 1;
            junkLines.append(match.captured(1));
        }
    }
    QCOMPARE(logged, qsizetype(pieces) * piece.size());
    QCOMPARE(junkLines.value(0), QString::fromLatin1(PlayerLog::escaped(piece.first(64))));
    QVERIFY2(logBytes < 10 * 1024, qPrintable(QString::number(logBytes)));
}

void TestPlayerNetwork::outputBudget_data()
{
    QTest::addColumn<int>("slowClients"); // clients that read nothing until the end
    QTest::addColumn<int>("rounds");      // each: a file is added (from the second on) and everyone asks for the list
    QTest::addColumn<bool>("slowClosed");

    // Lists of about 5 MB against a budget of 12 MB. The system's buffers may take in up to
    // about 4 MB of what goes to a client that reads nothing, but no whole list.
    QTest::newRow("one list waiting for three slow clients counts once") << 3 << 1 << false;
    // Adding a file makes each round's list a new one, so the waiting lists cannot be shared. Four
    // come to about 20 MB; less the 4 MB the system may take in, 16 MB remain, past the budget.
    // Three rounds would leave only about 11 MB.
    QTest::newRow("a client that never reads is closed past the budget") << 1 << 4 << true;
}

void TestPlayerNetwork::outputBudget()
{
    QFETCH(int, slowClients);
    QFETCH(int, rounds);
    QFETCH(bool, slowClosed);

    const QString folder = makeFolder(QStringLiteral("budget-%1").arg(QTest::currentDataTag()).replace(u' ', u'-'), 20000, 250);
    QVERIFY(!folder.isEmpty());
    PlayerProcess player;
    QVERIFY(player.start(folder, {"--output-budget", QString::number(12 * 1024 * 1024)}));

    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < slowClients; ++i) {
        slow.push_back(std::make_unique<SlowClient>());
        QVERIFY(slow.back()->connectTo(player.port()));
    }
    RawClient reader;
    QVERIFY(reader.connectTo(player.port()));

    QByteArray expectedBySlow;
    qsizetype readerExpected = 0;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            QFile added(QStringLiteral("%1/added-%2.ogg").arg(folder).arg(round));
            QVERIFY(added.open(QIODevice::WriteOnly));
        }
        for (const auto &client : slow)
            client->send("00");
        reader.send("00");
        const qsizetype before = reader.received().size();
        QVERIFY2(waitUntil([&] { return reader.received().endsWith("END") && reader.received().size() > before; },
                                 10000),
                 qPrintable(player.lines().join(u'\n')));
        const QByteArray answer = reader.received().mid(before);
        QVERIFY(answer.size() > 5 * 1000 * 1000);
        expectedBySlow += answer;
        readerExpected += answer.size();
    }

    const QString closing = QStringLiteral("error client 1 reads too slowly");
    if (slowClosed) {
        QVERIFY2(player.waitForLineStartingWith(closing, 0, 5000) >= 0, qPrintable(player.lines().join(u'\n')));
        QVERIFY(slow.front()->readAtLeast(expectedBySlow.size(), 10000));
        QVERIFY(slow.front()->closedByPlayer());
        QVERIFY(slow.front()->received().size() < expectedBySlow.size());
    } else {
        for (const auto &client : slow) {
            QVERIFY(client->readAtLeast(expectedBySlow.size(), 10000));
            QCOMPARE(client->received(), expectedBySlow);
        }
        QCOMPARE(countLines(player.lines(), QStringLiteral("error client")), 0);
    }
    // The client that reads keeps its connection and has had every answer whole.
    QVERIFY(reader.isConnected());
    QCOMPARE(reader.received().size(), readerExpected);
}

// With no descriptor left the player can take no new client; it must neither spin on the
// failing accept nor stop accepting for good.
void TestPlayerNetwork::keepsServingAfterRunningOutOfDescriptors()
{
#ifdef QUILLORY_SANITIZE
    // UndefinedBehaviorSanitizer opens a pipe to check each virtual call, and reports every one
    // as faulty while the player has no descriptor left.
    QSKIP("needs a build without the sanitizers");
#endif
    PlayerProcess player;
    player.setDescriptorLimit(40);
    // Every connection from one host here, and all of them taken while descriptors last.
    QVERIFY(player.start(m_smallFolder, {"--max-per-host", QString::number(PlayerServer::maxClients)}));

    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 50; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        QVERIFY(clients.back()->connectTo(player.port())); // the system completes it even when the player cannot take it
    }
    QVERIFY2(player.waitForLineStartingWith(QStringLiteral("error cannot accept a connection"), 0, 5000) >= 0,
             qPrintable(player.lines().join(u'\n')));

    // Still out of descriptors: a second passes with hardly any processor time used.
    const double cpuBefore = player.cpuSeconds();
    waitMs(1000);
    const double cpuUsed = player.cpuSeconds() - cpuBefore;
    QVERIFY2(cpuUsed >= 0 && cpuUsed < 0.25, qPrintable(QString::number(cpuUsed)));

    clients.clear();
    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.send("00");
    QVERIFY(client.waitForArrivals(2, 10000));
    QCOMPARE(client.arrivals(), (Arrivals{m_smallList, "END"}));
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("accepting again")) >= 0);
}

// Two clients asking for the list hundreds of times a second; a third still gets its list.
void TestPlayerNetwork::stormOfListRequestsStarvesNoOne()
{
    const QString folder = makeFolder(QStringLiteral("storm"), 20000, 40);
    QVERIFY(!folder.isEmpty());
    PlayerProcess player;
    QVERIFY(player.start(folder));

    RawClient first;
    RawClient second;
    QVERIFY(first.connectTo(player.port()));
    QVERIFY(second.connectTo(player.port()));
    QTimer storm;
    storm.setInterval(5);
    QObject::connect(&storm, &QTimer::timeout, [&] {
        first.post("00");
        second.post("00");
    });
    storm.start();
    waitMs(1000);

    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.send("00");
    QVERIFY(waitUntil([&] { return client.received().endsWith("END"); }, 5000));
    storm.stop();
    QVERIFY(client.received().startsWith("START000000"));
    QVERIFY(first.isConnected());
    QVERIFY(second.isConnected());
}

void TestPlayerNetwork::hostileHostsLeaveRoom_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("hosts");         // hog addresses: 127.0.0.1, then 127.0.0.3 on
    QTest::addColumn<int>("each");          // connections from each
    QTest::addColumn<QByteArray>("opening");
    QTest::addColumn<QByteArray>("keepAlive");
    QTest::addColumn<bool>("reopen");

    const int cap = PlayerServer::maxClients;
    QTest::newRow("slot hog: one host, a valid command on every connection")
        << QStringList{} << 1 << cap << QByteArray("05") << QByteArray("05") << false;
    QTest::newRow("slowloris: one host, half a command, connecting again when closed")
        << QStringList{"--first-command-ms", "400"} << 1 << cap << QByteArray("0") << QByteArray() << true;
    QTest::newRow("slot hog from many hosts takes every place")
        << QStringList{} << cap / PlayerSettings::defaultMaxPerHost << PlayerSettings::defaultMaxPerHost
        << QByteArray("05") << QByteArray("05") << true;
}

// While one host (or several) tries to hold every place, a client from another address still
// gets its list and its title within a second, all through.
void TestPlayerNetwork::hostileHostsLeaveRoom()
{
    SKIP_TIMINGS_UNDER_SANITIZERS();
    makeTones();
    QFETCH(QStringList, arguments);
    QFETCH(int, hosts);
    QFETCH(int, each);
    QFETCH(QByteArray, opening);
    QFETCH(QByteArray, keepAlive);
    QFETCH(bool, reopen);

    PlayerProcess player;
    QVERIFY(player.start(m_toneFolder, arguments));
    QVERIFY(probe(player.port(), {}, "tone.ogg", "Tone").titleMs >= 0); // the first play loads the decoders
    QList<QHostAddress> from{QHostAddress(QStringLiteral("127.0.0.1"))};
    for (int i = 1; i < hosts; ++i)
        from.append(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2)));
    Hog hog(player.port(), from, each, opening, keepAlive, reopen);
    hog.start();
    waitMs(500); // the hog has taken what it can

    const QHostAddress legitimate(QStringLiteral("127.0.0.2"));
    QElapsedTimer run;
    run.start();
    int probes = 0;
    while (run.elapsed() < 2500) {
        const ProbeTimes times = probe(player.port(), legitimate, "tone.ogg", "Tone");
        ++probes;
        QVERIFY2(isPrompt(times),
                 qPrintable(QStringLiteral("probe %1: list %2 ms, title %3 ms\n%4")
                                .arg(probes)
                                .arg(times.listMs)
                                .arg(times.titleMs)
                                .arg(player.lines().mid(player.lines().size() - 40).join(u'\n'))));
        waitMs(200);
    }
    // Refusals come in floods, their lines a second apart at most for each host.
    const qsizetype refusalLines = countLines(player.lines(), QStringLiteral("client-refused 127.0.0.1:"));
    QVERIFY2(refusalLines <= 2 + run.elapsed() / 1000 + 1, qPrintable(QString::number(refusalLines)));
}

void TestPlayerNetwork::dualStack_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("to"); // the address the client connects to
    QTest::addColumn<bool>("accepted");

    QTest::newRow("IPv4 client of [::]") << QStringList{} << "127.0.0.1" << true;
    QTest::newRow("IPv6 client of [::]") << QStringList{} << "::1" << true;
    QTest::newRow("IPv4 network allowed: its mapped address matches")
        << QStringList{"--allow", "127.0.0.0/8"} << "127.0.0.1" << true;
    QTest::newRow("IPv4 client outside the allowed IPv4 network")
        << QStringList{"--allow", "10.0.0.0/8"} << "127.0.0.1" << false;
}

void TestPlayerNetwork::dualStack()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, to);
    QFETCH(bool, accepted);

    const QHostAddress target(to);
    if (target.protocol() == QAbstractSocket::IPv6Protocol) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHostIPv6))
            QSKIP("no IPv6 loopback address here");
    }
    PlayerProcess player;
    player.setListen(QStringLiteral("[::]:0"));
    QVERIFY(player.start(m_smallFolder, arguments));
    QVERIFY(player.lines().contains(QStringLiteral("listening [::]:%1").arg(player.port())));
    RawClient client;
    QVERIFY(client.connectTo(player.port(), {}, target));
    client.send("00");
    if (accepted) {
        QVERIFY(client.waitForArrivals(2, 5000));
        QCOMPARE(client.arrivals(), (Arrivals{m_smallList, "END"}));
        // An IPv4 client is told as one, not as an IPv6-mapped address.
        QVERIFY(player.waitForLineStartingWith(QStringLiteral("client-connected 1 ") + to + u':') >= 0);
    } else {
        QVERIFY(client.waitForClose(5000));
        QVERIFY(player.waitForLineStartingWith(QStringLiteral("client-refused ") + to + u':') >= 0);
    }
}

// The file a client keeps asking for is swapped with a FIFO and back, 500 times: the player
// answers throughout, and never opens the FIFO for reading (which would block it for good).
void TestPlayerNetwork::fileSwappedForAFifo()
{
    makeTones();
    const QString folder = m_scratch.filePath(QStringLiteral("swapped"));
    QVERIFY(QDir().mkpath(folder));
    const QByteArray song = QFile::encodeName(folder + QStringLiteral("/song.ogg"));
    const QByteArray fifo = QFile::encodeName(folder + QStringLiteral("/.fifo"));
    QVERIFY(QFile::copy(m_toneFolder + QStringLiteral("/tone.ogg"), QFile::decodeName(song)));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);

    PlayerProcess player;
    QVERIFY(player.start(folder));
    RawClient asking;
    QVERIFY(asking.connectTo(player.port()));
    asking.send("00");
    QVERIFY(asking.waitForArrivals(2, 5000));

    std::atomic_int swaps = 0;
    std::atomic_int readerSeen = 0; // times the FIFO had a reader: the player opened it
    std::thread swapper([&] {
        for (int i = 0; i < 500; ++i) {
            if (::renameat2(AT_FDCWD, song.constData(), AT_FDCWD, fifo.constData(), RENAME_EXCHANGE) != 0)
                return;
            ++swaps;
            struct stat info{};
            if (::stat(song.constData(), &info) == 0 && S_ISFIFO(info.st_mode)) {
                const int writer = ::open(song.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) {
                    ++readerSeen;
                    ::close(writer);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    QElapsedTimer run;
    run.start();
    qint64 slowestList = 0;
    QTimer asker;
    QObject::connect(&asker, &QTimer::timeout, [&] { asking.post("01song.ogg"); });
    asker.start(20); // each name a read of its own: while the file is a FIFO no name is listed to tell where one ends
    while (swaps < 500 && run.elapsed() < 20000) {
        RawClient other;
        QVERIFY(other.connectTo(player.port()));
        QElapsedTimer clock;
        clock.start();
        other.post("00");
        QVERIFY2(waitUntil([&] { return other.received().endsWith("END"); }, 3000),
                 qPrintable(player.lines().mid(player.lines().size() - 20).join(u'\n')));
        slowestList = qMax(slowestList, clock.elapsed());
        waitMs(100);
    }
    asker.stop();
    swapper.join();
    waitMs(3 * PlayerServer::playPaceMs); // the asker's last play is no longer "the same moment"
    QCOMPARE(swaps.load(), 500);
    QCOMPARE(readerSeen.load(), 0);
    QVERIFY2(slowestList < promptMs, qPrintable(QString::number(slowestList)));

    // The file is back in its place (an even number of swaps) and plays.
    const ProbeTimes times = probe(player.port(), {}, "song.ogg", "Tone", int(3 * promptMs));
    QVERIFY2(times.titleMs >= 0 && times.titleMs < promptMs,
             qPrintable(player.lines().mid(player.lines().size() - 30).join(u'\n')));
}

void TestPlayerNetwork::unreachableFileIsAnswered_data()
{
    using Change = std::function<bool(const QString &media)>;
    QTest::addColumn<Change>("change");
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("media folder removed") << Change([](const QString &media) { return QDir(media).removeRecursively(); })
                                          << QByteArray("no such file");
    QTest::newRow("file removed")
        << Change([](const QString &media) { return QFile::remove(media + QStringLiteral("/album/tone.ogg")); })
        << QByteArray("no such file");
    QTest::newRow("folder made unreadable") << Change([](const QString &media) {
        return ::chmod(QFile::encodeName(media + QStringLiteral("/album")).constData(), 0) == 0;
    }) << QByteArray("permission denied");
}

// A listed file that can no longer be reached gets its answer at once: "Cannot play" and a
// track end, so that the client goes on (the player runs as an ordinary user, whom a folder
// without permissions keeps out).
void TestPlayerNetwork::unreachableFileIsAnswered()
{
    makeTones();
    using Change = std::function<bool(const QString &media)>;
    QFETCH(Change, change);
    QFETCH(QByteArray, reason);

    // Readable by the ordinary user the player runs as.
    char base[] = "/tmp/quillory-guard-unreachable-XXXXXX";
    QVERIFY(::mkdtemp(base));
    const auto cleanup = qScopeGuard([&] {
        ::chmod((QByteArray(base) + "/media/album").constData(), 0755);
        QDir(QFile::decodeName(base)).removeRecursively();
    });
    const QString media = QFile::decodeName(base) + QStringLiteral("/media");
    QVERIFY(QDir().mkpath(media + QStringLiteral("/album")));
    QVERIFY(QFile::copy(m_toneFolder + QStringLiteral("/tone.ogg"), media + QStringLiteral("/album/tone.ogg")));
    for (const QString &path : {QFile::decodeName(base), media, media + QStringLiteral("/album")})
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(media + QStringLiteral("/album/tone.ogg")).constData(), 0644), 0);

    PlayerProcess player;
    if (::geteuid() == 0)
        player.setUser(65534, 65534); // nobody: permissions count for it
    QVERIFY(player.start(media));
    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.send("00");
    QVERIFY(client.waitForArrivals(2, 5000));
    QCOMPARE(client.arrivals().first(), "STARTalbum/tone.ogg\r\n");

    QVERIFY(change(media));
    QElapsedTimer clock;
    clock.start();
    client.send("01album/tone.ogg");
    QVERIFY(client.waitForArrivals(4, 3000));
    QVERIFY2(clock.elapsed() < promptMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(client.arrivals().mid(2), (Arrivals{"CODE_11Cannot play tone.ogg: " + reason, "CODE_12"}));
}

void TestPlayerNetwork::floodsLeaveLittleLog_data()
{
    QTest::addColumn<QByteArray>("flood"); // written in reads of 64 KB at most
    QTest::addColumn<int>("reads");
    QTest::addColumn<bool>("valid"); // every byte belongs to a command: none may be dropped as junk

    QTest::newRow("64 KB of plays in one read") << QByteArray("01tone.ogg").repeated(6554) << 1 << true;
    QTest::newRow("plays of names made of control bytes")
        << QByteArray("01" + QByteArray(65534, '\x01')) << 16 << false;
    QTest::newRow("4 MiB of volume steps") << QByteArray("05").repeated(32768) << 64 << true;
    // Reads that end inside a name, each after a full read before it.
    QTest::newRow("40,000 plays") << QByteArray("01tone.ogg").repeated(40000) << 1 << true;
}

// A client floods the player with valid commands: another client's list and title still come
// within a second, and the log grows by under 1 % of what the flood sent.
void TestPlayerNetwork::floodsLeaveLittleLog()
{
    SKIP_TIMINGS_UNDER_SANITIZERS();
    makeTones();
    QFETCH(QByteArray, flood);
    QFETCH(int, reads);
    QFETCH(bool, valid);

    PlayerProcess player;
    QVERIFY(player.start(m_toneFolder));
    QVERIFY(probe(player.port(), {}, "tone.ogg", "Tone").titleMs >= 0); // the first play loads the decoders
    RawClient flooder;
    QVERIFY(flooder.connectTo(player.port()));
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("client-connected 1 ")) >= 0);
    const qint64 logBefore = player.logBytes();
    for (int i = 0; i < reads; ++i)
        flooder.send(flood);
    const ProbeTimes times = probe(player.port(), {}, "other.ogg", "Other");
    QVERIFY2(isPrompt(times),
             qPrintable(QStringLiteral("list %1 ms, title %2 ms").arg(times.listMs).arg(times.titleMs)));
    waitMs(ClientConnection::junkLogMs + 200); // the counts of the last second follow
    const qint64 sent = qint64(flood.size()) * reads;
    const qint64 logGrowth = player.logBytes() - logBefore;
    if (valid)
        QCOMPARE(countLines(player.lines(), QStringLiteral("unknown-command ")), 0);
    QVERIFY2(logGrowth * 100 < sent,
             qPrintable(QStringLiteral("%1 bytes of log for %2 sent\n").arg(logGrowth).arg(sent)
                        + player.lines().join(u'\n')));
}

// 40,000 plays of a file that cannot be played: the player is idle again at once after them,
// and holds no more memory than a little.
void TestPlayerNetwork::floodOfPlaysLeavesNoTrace()
{
    SKIP_TIMINGS_UNDER_SANITIZERS();
    const QString folder = m_scratch.filePath(QStringLiteral("broken"));
    QVERIFY(QDir().mkpath(folder));
    QFile broken(folder + QStringLiteral("/broken.ogg"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    QVERIFY(broken.write(QByteArray(4096, 'x')) == 4096);
    broken.close();

    PlayerProcess player;
    QVERIFY(player.start(folder));
    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.send("01broken.ogg");
    QVERIFY(client.waitForArrivals(2, 5000)); // one failure, so that what a failure loads is loaded
    waitMs(200);
    const qint64 memoryBefore = player.residentKiB();
    const double cpuBefore = player.cpuSeconds();

    const QByteArray plays = QByteArray("01broken.ogg").repeated(40000);
    for (qsizetype at = 0; at < plays.size(); at += 65536)
        client.send(plays.mid(at, 65536));
    QVERIFY(waitUntil([&] { return player.lines().last().startsWith(u"repeated 1 01"); }, 5000));
    const double cpuFlood = player.cpuSeconds() - cpuBefore;
    waitMs(500);
    const double cpuAfter = player.cpuSeconds();
    waitMs(1000);
    const double cpuIdle = player.cpuSeconds() - cpuAfter;
    const qint64 memoryGrowth = player.residentKiB() - memoryBefore;
    qInfo("40,000 plays: %.2f s of processor time, then %.3f s in the next second; %lld KiB more memory",
          cpuFlood, cpuIdle, memoryGrowth);
    QVERIFY2(cpuIdle < 0.2, qPrintable(QString::number(cpuIdle)));
    QVERIFY2(memoryGrowth < 16 * 1024, qPrintable(QString::number(memoryGrowth)));
    // Still answering.
    client.send("00");
    QVERIFY(waitUntil([&] { return client.received().endsWith("END"); }, promptMs));
}

// Runs the tests with a QCoreApplication: no display is needed, but sockets and timers have their
// event loop. The moc file is included below because the Q_OBJECT class is declared in this source
// file.
QTEST_GUILESS_MAIN(TestPlayerNetwork)
#include "tst_playernetwork.moc"
