// The player's list while its folder is read: the built program on a large tree, driven over TCP.
#include "playerharness.h"
#include "tonefile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

class TestPlayerLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readOfALargeTree();

private:
    bool makeTree(const QByteArray &root);
    static qsizetype indexOf(const QStringList &lines, const QString &prefix);
    static bool waitForList(RawClient &client, qsizetype fromArrival, int timeoutMs = 60000);
    static qsizetype listedFiles(const RawClient &client, qsizetype fromArrival);

    QTemporaryDir m_scratch;
    QString m_media;
};

// A tree the size of a large library: 2,000 folders of 100 files with names of a usual length,
// made outside the media folder and moved in whole. Its folders' times are an hour back, as a
// library that has been left alone looks.
static constexpr int treeFolders = 2000;
static constexpr int filesPerFolder = 100;
static constexpr int treeFiles = treeFolders * filesPerFolder;

bool TestPlayerLibrary::makeTree(const QByteArray &root)
{
    if (::mkdir(root.constData(), 0700) != 0)
        return false;
    const timeval anHourAgo{::time(nullptr) - 3600, 0};
    const timeval times[2] = {anHourAgo, anHourAgo};
    char path[256];
    for (int folder = 0; folder < treeFolders; ++folder) {
        std::snprintf(path, sizeof path, "%s/Artist %04d", root.constData(), folder);
        if (::mkdir(path, 0700) != 0)
            return false;
        const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return false;
        for (int file = 0; file < filesPerFolder; ++file) {
            char name[128];
            std::snprintf(name, sizeof name, "%02d - A song of the album number %04d.ogg", file, folder);
            const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) {
                ::close(dir);
                return false;
            }
            ::close(fd);
        }
        ::close(dir);
        if (::utimes(path, times) != 0)
            return false;
    }
    return ::utimes(root.constData(), times) == 0;
}

qsizetype TestPlayerLibrary::indexOf(const QStringList &lines, const QString &prefix)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

// Waits for a list transfer's "END" in an arrival after `fromArrival`.
bool TestPlayerLibrary::waitForList(RawClient &client, qsizetype fromArrival, int timeoutMs)
{
    return waitUntil([&] {
        // "END" on its own, or joined to the list's last piece when the test read late.
        const QList<QByteArray> &arrivals = client.arrivals();
        return arrivals.size() > fromArrival && arrivals.last().endsWith("END");
    }, timeoutMs);
}

// The files of the list transfer in the arrivals from `fromArrival` on.
qsizetype TestPlayerLibrary::listedFiles(const RawClient &client, qsizetype fromArrival)
{
    return client.arrivals().mid(fromArrival).join().count("\r\n");
}

void TestPlayerLibrary::initTestCase()
{
    gst_init(nullptr, nullptr);
    QVERIFY(m_scratch.isValid());
    m_media = m_scratch.filePath(QStringLiteral("media"));
    QVERIFY(QDir().mkpath(m_media));
    QCOMPARE(encodeTone(m_media + QStringLiteral("/tone.wav"), "wavenc", 300), QByteArray());
    QVERIFY(makeTree(QFile::encodeName(m_scratch.filePath(QStringLiteral("tree")))));
}

// While the tree is read, another client's commands take effect and its "00" gets the list kept;
// one file added then reads one folder; and after many reads the player holds about one list.
void TestPlayerLibrary::readOfALargeTree()
{
    PlayerProcess player;
    QVERIFY(player.start(m_media));
    RawClient reader; // asks for the list after the tree came
    RawClient other;  // plays, stops and asks meanwhile
    QVERIFY(reader.connectTo(player.port()));
    QVERIFY(other.connectTo(player.port()));
    reader.send("00");
    QVERIFY(waitForList(reader, 0));
    other.send("01tone.wav");
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("title-sent")) >= 0);
    QVERIFY(waitUntil([&] {
        return other.received().endsWith("CODE_11tone") && reader.received().endsWith("CODE_11tone");
    }, 10000));
    const qint64 idleKb = player.memoryKb("VmRSS");

    QVERIFY(::rename(QFile::encodeName(m_scratch.filePath(QStringLiteral("tree"))).constData(),
                     QFile::encodeName(m_media + QStringLiteral("/tree")).constData()) == 0);
    QElapsedTimer sinceMoved;
    sinceMoved.start();
    qsizetype fromReader = reader.arrivals().size();
    const qsizetype fromOther = other.arrivals().size();
    const qsizetype beforeAsked = player.lines().size();
    reader.send("00");
    // The other client's commands come once the read is under way, rather than in the same
    // moment, when the two "00"s would share the read.
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("command 1 00"), beforeAsked) >= 0);
    waitMs(50);
    other.send("04");
    const qint64 asked = RawClient::steadyMs();
    other.send("00");
    QVERIFY(waitUntil([&] { return other.arrivals().size() > fromOther; }, 10000));
    QVERIFY(waitForList(reader, fromReader));
    // Timed as the bytes came, since waiting here runs every event pending, the other list's too.
    const qint64 keptListMs = other.arrivalTimes().at(fromOther) - asked;
    const qint64 newListMs = reader.arrivalTimes().at(fromReader) - asked;
    qInfo("while %d files were read: the kept list in %lld ms, the new one began in %lld ms", treeFiles + 1, keptListMs,
          newListMs);
    QVERIFY2(keptListMs < 1000, qPrintable(QString::number(keptListMs)));

    // The stop and the other client's list (the one kept) came before the read had ended.
    const QStringList lines = player.lines();
    const qsizetype stopped = indexOf(lines, QStringLiteral("stopped tone.wav"));
    const qsizetype read = indexOf(lines, QStringLiteral("folders-read %1").arg(treeFolders + 2));
    QVERIFY2(stopped >= 0 && read >= 0 && stopped < read, qPrintable(lines.join(u'\n')));
    QCOMPARE(other.arrivals().at(fromOther), "STARTtone.wav\r\n");
    QVERIFY(keptListMs < newListMs);
    QCOMPARE(listedFiles(reader, fromReader), treeFiles + 1);
    const qsizetype listBytes = reader.arrivals().mid(fromReader).join().size();

    // The folders the move changed settle; then one file added reads its folder alone.
    waitMs(int(qMax<qint64>(0, 2100 - sinceMoved.elapsed())));
    fromReader = reader.arrivals().size();
    reader.send("00");
    QVERIFY(waitForList(reader, fromReader));
    QVERIFY(QFile(m_media + QStringLiteral("/tree/Artist 0007/00 - added.ogg")).open(QIODevice::WriteOnly));
    const qsizetype beforeAdded = player.lines().size();
    fromReader = reader.arrivals().size();
    reader.send("00");
    QVERIFY(waitForList(reader, fromReader));
    QCOMPARE(listedFiles(reader, fromReader), treeFiles + 2);
    QCOMPARE(player.lines().at(indexOf(player.lines().mid(beforeAdded), QStringLiteral("folders-read")) + beforeAdded),
             QStringLiteral("folders-read 1"));

    // Ten more reads, each after a change, each a new list; what the player holds after each.
    QList<qint64> roundKb;
    for (int round = 0; round < 10; ++round) {
        QVERIFY(QFile(m_media + QStringLiteral("/tree/Artist %1/99 - added.ogg").arg(100 + round, 4, 10, QChar(u'0')))
                    .open(QIODevice::WriteOnly));
        fromReader = reader.arrivals().size();
        reader.send("00");
        QVERIFY(waitForList(reader, fromReader));
        roundKb.append(player.memoryKb("VmRSS"));
    }
    QCOMPARE(listedFiles(reader, fromReader), treeFiles + 12);
    const qint64 afterKb = player.memoryKb("VmRSS");
    const qint64 peakKb = player.memoryKb("VmHWM");
    qInfo("memory: idle %lld kB, after 12 reads %lld kB (idle + %.2f x the list text of %lld kB), peak %lld kB "
          "(idle + %.2f x)",
          idleKb, afterKb, double(afterKb - idleKb) * 1024 / double(listBytes), qint64(listBytes / 1024), peakKb,
          double(peakKb - idleKb) * 1024 / double(listBytes));
#ifndef QUILLORY_SANITIZE
    // The sanitizers keep freed memory for a while on purpose.
    QVERIFY2((afterKb - idleKb) * 1024 <= 2 * listBytes,
             qPrintable(QStringLiteral("%1 kB above idle for a list of %2 kB").arg(afterKb - idleKb).arg(listBytes / 1024)));
    // Nor does it grow read after read: an old list kept, or memory never handed back, adds a
    // list's worth or so each time; the allocator's own ups and downs are far less.
    const qint64 earlyKb = *std::min_element(roundKb.cbegin(), roundKb.cbegin() + 3);
    QVERIFY2((roundKb.last() - earlyKb) * 1024 <= listBytes / 2,
             qPrintable(QStringLiteral("after each read, kB: %1").arg(
                 [&] { QStringList all; for (qint64 kb : roundKb) all << QString::number(kb); return all.join(u' '); }())));
#endif
}

QTEST_GUILESS_MAIN(TestPlayerLibrary)
#include "tst_playerlibrary.moc"
