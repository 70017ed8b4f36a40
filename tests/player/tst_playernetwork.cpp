// The player facing clients it cannot trust: who may connect, what is closed at once, how much
// output may wait, and how it holds up when descriptors run out or requests come in a storm.
#include "playerharness.h"

#include "clientconnection.h"
#include "playerlog.h"
#include "playerserver.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using Arrivals = QList<QByteArray>;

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

private:
    QString makeFolder(const QString &name, int files, int nameLength);
    static qsizetype countLines(const QStringList &lines, const QString &prefix);

    QTemporaryDir m_scratch;
    QString m_smallFolder;
    QByteArray m_smallList; // "START" and its list text
};

QString TestPlayerNetwork::makeFolder(const QString &name, int files, int nameLength)
{
    const QString folder = m_scratch.filePath(name);
    if (!QDir().mkpath(folder))
        return {};
    for (int i = 0; i < files; ++i) {
        const QString number = QString::number(i).rightJustified(6, u'0');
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
    m_smallList = "START000000.ogg\r\n000001.ogg\r\n";
}

void TestPlayerNetwork::allowedNetworks_data()
{
    QTest::addColumn<QStringList>("networks");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("no networks given: anyone") << QStringList{} << "203.0.113.9" << true;
    QTest::newRow("inside an IPv4 network") << QStringList{"192.168.1.0/24"} << "192.168.1.77" << true;
    QTest::newRow("just outside it") << QStringList{"192.168.1.0/24"} << "192.168.2.1" << false;
    QTest::newRow("one address") << QStringList{"192.168.1.5/32"} << "192.168.1.6" << false;
    QTest::newRow("second of two networks") << QStringList{"10.0.0.0/8", "127.0.0.0/8"} << "127.1.2.3" << true;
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
    QVERIFY(QTest::qWaitFor([&] { return countLines(player.lines(), connected) == earlier; }, 5000));
    for (int i = 0; i < leaving; ++i)
        others.at(i)->close();
    const QString disconnected = QStringLiteral("client-disconnected");
    QVERIFY(QTest::qWaitFor([&] { return countLines(player.lines(), disconnected) == leaving; }, 5000));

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
    QTest::newRow("half a code is no command") << Arrivals{"0"} << false;
    QTest::newRow("client that asked for the list may stay idle") << Arrivals{"00"} << true;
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
        QTest::qWait(3 * limitMs);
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
    QTest::newRow("request line split over two reads") << Arrivals{"PO", "ST / HTTP/1.1\r\n", "0605"} << true;
    QTest::newRow("Host header first") << Arrivals{"host: 127.0.0.1\r\n", "0605"} << true;
    QTest::newRow("a method word later on is only junk") << Arrivals{"x", "GET / HTTP/1.1\r\n", "0605"} << false;
}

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
    QTest::qWait(100); // the command after the junk is read on its own
    client.send("05");
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("volume 100")) >= 0);
    QTest::qWait(ClientConnection::junkLogMs + 200); // the count of the last second follows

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
        QVERIFY2(QTest::qWaitFor([&] { return reader.received().endsWith("END") && reader.received().size() > before; },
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
    QTest::qWait(1000);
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
    QTest::qWait(1000);

    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.send("00");
    QVERIFY(QTest::qWaitFor([&] { return client.received().endsWith("END"); }, 5000));
    storm.stop();
    QVERIFY(client.received().startsWith("START000000"));
    QVERIFY(first.isConnected());
    QVERIFY(second.isConnected());
}

QTEST_GUILESS_MAIN(TestPlayerNetwork)
#include "tst_playernetwork.moc"
