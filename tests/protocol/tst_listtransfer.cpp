#include "protocol/ListTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

std::optional<QByteArray> contentsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Open descriptors of this process that name a scratch file.
QStringList openScratchFiles()
{
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.contains(QStringLiteral("tracks.temp")))
            open.append(target);
    }
    return open;
}

// Makes every file of this process stop growing at `limit` bytes, as a full disk does.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

} // namespace

class TestListTransfer : public QObject
{
    Q_OBJECT

private slots:
    void fileHoldsExactlyTheTransfer();
    void replacesFileLeftByEarlierRun();
    void firstPieceWhileCollectingStartsOver();
    void piecesWhileIdleAreIgnored();
    void everyByteValueSurvives();
    void firstWritablePlaceIsUsed_data();
    void firstWritablePlaceIsUsed();
    void fullDiskMidTransferLosesNothing();

private:
    QTemporaryDir m_dir;
};

void TestListTransfer::fileHoldsExactlyTheTransfer()
{
    QVERIFY(m_dir.isValid());
    const QString scratch = m_dir.filePath("exact");
    QVERIFY(QDir().mkpath(scratch));
    const QString file = QDir(scratch).filePath("tracks.temp");
    ListTransfer transfer(scratch, m_dir.filePath("exact-cache"));

    QVERIFY(transfer.begin("a\r") >= 1);
    QVERIFY(transfer.isCollecting());
    QCOMPARE(transfer.scratchPath(), file);
    QCOMPARE(contentsOf(file), QByteArray("a\r"));

    transfer.append("");
    transfer.append("\nb");
    QCOMPARE(contentsOf(file), QByteArray("a\r\nb"));

    const std::optional<QByteArray> list = transfer.finish("\r\nc");
    QCOMPARE(list, QByteArray("a\r\nb\r\nc"));
    QVERIFY(!transfer.isCollecting());
    QVERIFY(transfer.scratchPath().isEmpty());
    QVERIFY(!QFile::exists(file));
    QCOMPARE(openScratchFiles(), QStringList());
    QVERIFY(!QFile::exists(m_dir.filePath("exact-cache")));
}

// A transfer cut off by the end of the program leaves its file; the next run's first piece replaces it.
void TestListTransfer::replacesFileLeftByEarlierRun()
{
    const QString scratch = m_dir.filePath("leftover");
    QVERIFY(QDir().mkpath(scratch));
    const QString file = QDir(scratch).filePath("tracks.temp");
    {
        ListTransfer cutOff(scratch, QString());
        cutOff.begin("a long unfinished list\r\n");
    }
    QCOMPARE(contentsOf(file), QByteArray("a long unfinished list\r\n"));
    QCOMPARE(openScratchFiles(), QStringList());

    ListTransfer transfer(scratch, QString());
    QCOMPARE(transfer.begin("x"), 1);
    QCOMPARE(contentsOf(file), QByteArray("x"));
    QCOMPARE(transfer.finish("y"), QByteArray("xy"));
}

void TestListTransfer::firstPieceWhileCollectingStartsOver()
{
    const QString scratch = m_dir.filePath("restart");
    QVERIFY(QDir().mkpath(scratch));
    const QString file = QDir(scratch).filePath("tracks.temp");
    ListTransfer transfer(scratch, QString());

    QVERIFY(transfer.begin("old\r\n") >= 1);
    transfer.append("more old");
    QVERIFY(transfer.begin("new") >= 1);
    QVERIFY(transfer.isCollecting());
    QCOMPARE(contentsOf(file), QByteArray("new"));
    QCOMPARE(transfer.finish(""), QByteArray("new"));
    QVERIFY(!QFile::exists(file));
}

void TestListTransfer::piecesWhileIdleAreIgnored()
{
    const QString scratch = m_dir.filePath("idle");
    QVERIFY(QDir().mkpath(scratch));
    const QString file = QDir(scratch).filePath("tracks.temp");
    ListTransfer transfer(scratch, QString());

    transfer.append("x");
    QVERIFY(!QFile::exists(file));
    QCOMPARE(transfer.finish("y"), std::nullopt);
    QVERIFY(!transfer.isCollecting());

    transfer.begin("a");
    QCOMPARE(transfer.finish("b"), QByteArray("ab"));
    transfer.append("c");
    QCOMPARE(transfer.finish("d"), std::nullopt);
    QVERIFY(!QFile::exists(file));
}

void TestListTransfer::everyByteValueSurvives()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString scratch = m_dir.filePath("bytes");
    QVERIFY(QDir().mkpath(scratch));
    ListTransfer transfer(scratch, QString());

    transfer.begin(QByteArrayView(all).first(100));
    transfer.append(QByteArrayView(all).sliced(100, 100));
    QCOMPARE(transfer.finish(QByteArrayView(all).sliced(200)), all);
}

void TestListTransfer::firstWritablePlaceIsUsed_data()
{
    QTest::addColumn<bool>("scratchWritable");
    QTest::addColumn<bool>("fallbackWritable");
    QTest::addColumn<QString>("expectedPlace"); // "scratch", "fallback" or "" for memory

    QTest::newRow("program's folder") << true << true << "scratch";
    QTest::newRow("program's folder not writable") << false << true << "fallback";
    QTest::newRow("neither folder writable") << false << false << "";
}

// The tests may run as root, who may write anywhere, so a folder is made unusable by putting it
// under a plain file.
void TestListTransfer::firstWritablePlaceIsUsed()
{
    QFETCH(bool, scratchWritable);
    QFETCH(bool, fallbackWritable);
    QFETCH(QString, expectedPlace);

    const QString base = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(base));
    const QString blocker = QDir(base).filePath("plain-file");
    QVERIFY(writeFile(blocker, "x"));
    const QString scratch = scratchWritable ? base : QDir(blocker).filePath("program");
    const QString fallback = fallbackWritable ? QDir(base).filePath("cache/quillory") : QDir(blocker).filePath("cache");
    const QString scratchFile = QDir(scratch).filePath("tracks.temp");
    const QString fallbackFile = QDir(fallback).filePath("tracks.temp");
    const QString expectedFile = expectedPlace == "scratch" ? scratchFile
                                 : expectedPlace == "fallback" ? fallbackFile
                                                               : QString();

    ListTransfer transfer(scratch, fallback);
    QVERIFY(transfer.begin("a\r\n") >= 1);
    transfer.append("b\r");
    QVERIFY(transfer.isCollecting());
    QCOMPARE(transfer.scratchPath(), expectedFile);
    if (!expectedFile.isEmpty())
        QCOMPARE(contentsOf(expectedFile), QByteArray("a\r\nb\r"));

    QCOMPARE(transfer.finish("\nc"), QByteArray("a\r\nb\r\nc"));
    QVERIFY(!QFile::exists(scratchFile));
    QVERIFY(!QFile::exists(fallbackFile));
    QCOMPARE(openScratchFiles(), QStringList());
}

// Both folders fill up: the transfer goes on in memory with everything written so far.
void TestListTransfer::fullDiskMidTransferLosesNothing()
{
    const QString scratch = m_dir.filePath("full");
    const QString fallback = m_dir.filePath("full-cache");
    QVERIFY(QDir().mkpath(scratch));
    const QByteArray piece(40, 'p');
    QByteArray expected;
    for (char c : QByteArray("abcdef"))
        expected += QByteArray(40, c);

    ListTransfer transfer(scratch, fallback);
    std::optional<QByteArray> beforeFull;
    QString placeWhenFull;
    std::optional<QByteArray> list;
    {
        // No checks inside: the test's own log may be a file that the limit would stop.
        FileSizeLimit limit(100);
        transfer.begin(expected.first(40));
        transfer.append(expected.sliced(40, 40));
        beforeFull = contentsOf(transfer.scratchPath());
        transfer.append(expected.sliced(80, 40)); // only 20 bytes of it fit
        placeWhenFull = transfer.scratchPath();
        transfer.append(expected.sliced(120, 40));
        list = transfer.finish(expected.sliced(160));
    }
    QCOMPARE(beforeFull, expected.first(80));
    QCOMPARE(placeWhenFull, QString());
    QCOMPARE(list, expected);
    QVERIFY(!QFile::exists(QDir(scratch).filePath("tracks.temp")));
    QVERIFY(!QFile::exists(QDir(fallback).filePath("tracks.temp")));
}

QTEST_GUILESS_MAIN(TestListTransfer)
#include "tst_listtransfer.moc"
