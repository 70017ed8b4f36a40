// Messages over a link that loses packets: the player in one network namespace, a client in
// another, joined by a veth pair, with nftables dropping 5 % of what reaches the client. A lost
// segment is sent again later, and whatever the player sent after it would then arrive in the
// same read; every title and every track end must still reach the client as an arrival of its
// own, in order.
#include "playerharness.h"
#include "tonefile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

using Arrivals = QList<QByteArray>;

namespace {

const QString playerAddress = QStringLiteral("10.213.0.1");
const QString clientAddress = QStringLiteral("10.213.0.2");

// Runs a command; its error output and status, for the failure message.
bool run(const QStringList &command, QString *failure)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *failure = command.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }
    return true;
}

// Two namespaces of this test's own, named after the helper and the process, gone at the end.
class LossyLink
{
public:
    LossyLink()
        : m_player(QStringLiteral("qguard-%1-p").arg(::getpid()))
        , m_client(QStringLiteral("qguard-%1-c").arg(::getpid()))
    {
    }
    ~LossyLink()
    {
        QString ignored;
        for (const QString &name : {m_player, m_client})
            run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("delete"), name}, &ignored);
    }

    bool make(int dropPercent, QString *failure)
    {
        const QString veth = QStringLiteral("qg%1").arg(::getpid() % 1000000);
        const QString ip = QStringLiteral("ip");
        const QList<QStringList> steps{
            {ip, "netns", "add", m_player},
            {ip, "netns", "add", m_client},
            {ip, "link", "add", veth + "p", "netns", m_player, "type", "veth", "peer", "name", veth + "c", "netns", m_client},
            {ip, "-n", m_player, "addr", "add", playerAddress + "/24", "dev", veth + "p"},
            {ip, "-n", m_client, "addr", "add", clientAddress + "/24", "dev", veth + "c"},
            {ip, "-n", m_player, "link", "set", veth + "p", "up"},
            {ip, "-n", m_client, "link", "set", veth + "c", "up"},
            {ip, "-n", m_player, "link", "set", "lo", "up"},
            {ip, "netns", "exec", m_client, "nft", "add table inet lossy"},
            {ip, "netns", "exec", m_client, "nft", "add chain inet lossy input { type filter hook input priority 0 ; }"},
            {ip, "netns", "exec", m_client, "nft",
             QStringLiteral("add rule inet lossy input ip saddr %1 numgen random mod 100 < %2 drop")
                 .arg(playerAddress)
                 .arg(dropPercent)},
        };
        for (const QStringList &step : steps) {
            if (!run(step, failure))
                return false;
        }
        return true;
    }

    const QString &playerNamespace() const { return m_player; }

    // A TCP socket made inside the client's namespace and connected to the player; -1 on failure.
    int connectFromClient(quint16 port) const
    {
        const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int there = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + m_client).constData(), O_RDONLY | O_CLOEXEC);
        int fd = -1;
        if (home >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            ::inet_pton(AF_INET, playerAddress.toLatin1().constData(), &address.sin_addr);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                ::close(fd);
                fd = -1;
            }
            (void)::setns(home, CLONE_NEWNET);
        }
        if (home >= 0)
            ::close(home);
        if (there >= 0)
            ::close(there);
        return fd;
    }

private:
    QString m_player;
    QString m_client;
};

} // namespace

class TestLossyLink : public QObject
{
    Q_OBJECT

private slots:
    void everyMessageArrivesApart();
};

// 150 short tracks, each end answered with the next: each arrival is exactly one message.
void TestLossyLink::everyMessageArrivesApart()
{
    if (::geteuid() != 0)
        QSKIP("network namespaces and nftables need root");
    LossyLink link;
    QString failure;
    if (!link.make(5, &failure))
        QSKIP(qPrintable(QStringLiteral("cannot make the lossy link: ") + failure));

    gst_init(nullptr, nullptr);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString tone = scratch.filePath(QStringLiteral("tone.ogg"));
    QCOMPARE(encodeTone(tone, "vorbisenc ! oggmux", 1), QByteArray());
    const QString media = scratch.filePath(QStringLiteral("media"));
    QVERIFY(QDir().mkpath(media));
    const int tracks = 150;
    QList<QByteArray> names;
    for (int i = 0; i < tracks; ++i) {
        names.append(QByteArray("t") + QByteArray::number(i).rightJustified(3, '0'));
        QVERIFY(QFile::copy(tone, media + u'/' + QString::fromLatin1(names.last()) + QStringLiteral(".ogg")));
    }

    PlayerProcess player;
    player.setCommandPrefix({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), link.playerNamespace()});
    player.setListen(playerAddress + QStringLiteral(":0"));
    QVERIFY(player.start(media));

    const int fd = link.connectFromClient(player.port());
    QVERIFY(fd >= 0);
    QTcpSocket socket;
    QVERIFY(socket.setSocketDescriptor(fd));
    Arrivals arrivals;
    int next = 0;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] {
        const QByteArray arrival = socket.readAll();
        arrivals.append(arrival);
        if (arrival == "CODE_12" && next < tracks)
            socket.write("01" + names.at(next++) + ".ogg");
    });
    socket.write("01" + names.at(next++) + ".ogg");

    Arrivals expected;
    for (const QByteArray &name : std::as_const(names))
        expected << "CODE_11" + name << "CODE_12";
    QElapsedTimer clock;
    clock.start();
    // A wrong arrival ends the wait: no answer would follow it.
    (void)waitUntil([&] { return arrivals.size() >= expected.size() || expected.mid(0, arrivals.size()) != arrivals; }, 120000);
    qInfo("%d tracks over a link losing 5 %% one way: %lld ms", tracks, clock.elapsed());
    for (qsizetype i = 0; i < qMin(arrivals.size(), expected.size()); ++i)
        QVERIFY2(arrivals.at(i) == expected.at(i),
                 qPrintable(QStringLiteral("arrival %1 is \"%2\" where \"%3\" was due")
                                .arg(i)
                                .arg(QString::fromLatin1(arrivals.at(i)), QString::fromLatin1(expected.at(i)))));
    QCOMPARE(arrivals.size(), expected.size());
}

QTEST_GUILESS_MAIN(TestLossyLink)
#include "tst_lossylink.moc"
