/*
 * Exercises ListTransfer, which collects a file list that arrives in pieces: begin opens a
 * transfer, append adds to it and finish hands back the whole list. The pieces go to a tracks.temp
 * file in a first folder, else in a fallback folder, else to memory, and the tests check the
 * bytes, the place in use and that no file or open descriptor is left afterwards. They also cover
 * the size and entry limits, how these are read from settings, and the message shown when one is
 * passed. The slots share one temporary folder but work in subfolders of their own, so one slot's
 * files don't disturb another's. The descriptor check reads /proc, which ties the tests to Linux.
 */
#include "protocol/ListTransfer.h"

#include "MemorySettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Gives nothing when the file cannot be opened, so a missing file is not mistaken for an empty
// one. An empty path, as for a transfer held in memory, gives nothing too.
std::optional<QByteArray> contentsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Replaces what the file held. The QFile closes as the function returns, so the bytes are out
// before the caller looks at the file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Open descriptors of this process that name a scratch file.
QStringList openScratchFiles()
{
    QStringList open;
    // Linux lists a process's open descriptors here as symbolic links to what they refer to.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed for links whose target no longer exists, which is how a file that was
    // deleted but is still open appears.
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        // A search within the target, not a comparison, because the system appends " (deleted)" to
        // the path of a removed file.
        if (target.contains(QStringLiteral("tracks.temp")))
            open.append(target);
    }
    return open;
}

// Makes every file of this process stop growing at `limit` bytes, as a full disk does.
class FileSizeLimit
{
public:
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, so the handler is set before the limit is
    // lowered. Only the soft limit changes: the hard one stays, which is what lets the destructor
    // raise the soft limit again without privileges.
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the constructor in reverse order. If the old handler came back first, a write in
    // between could still hit the limit and end the process.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};


using Outcome = ListTransfer::Outcome;

// The last piece's list, or nothing when the transfer did not finish.
std::optional<QByteArray> finished(ListTransfer &transfer, QByteArrayView text)
{
    QByteArray list;
    // The outcome and the bytes become one value, so a QCOMPARE against the expected list also
    // fails when the transfer ended in another way.
    if (transfer.finish(text, &list) != Outcome::Finished)
        return std::nullopt;
    return list;
}

// Sets both limits, so the caller never depends on a default for the one it does not care about.
ListLimits limitsOf(qint64 bytes, qint64 entries)
{
    ListLimits limits;
    limits.bytes = bytes;
    limits.entries = entries;
    return limits;
}

} // namespace

class TestListTransfer : public QObject
{
    Q_OBJECT

private slots:
    void fileHoldsExactlyTheTransfer();
    void leftoverFromACrashIsRemovedAtStart();
    void otherRunsFilesAreLeftWhole();
    void firstPieceWhileCollectingStartsOver();
    void piecesWhileIdleAreIgnored();
    void everyByteValueSurvives();
    void firstWritablePlaceIsUsed_data();
    void firstWritablePlaceIsUsed();
    void fullDiskMidTransferLosesNothing();
    void fullDiskThenMemoryKeepsTheLimit();
    void limits_data();
    void limits();
    void fileGoneAfterEveryOutcome_data();
    void fileGoneAfterEveryOutcome();
    void limitsReadFromSettings_data();
    void limitsReadFromSettings();
    void messagesSayWhichLimit_data();
    void messagesSayWhichLimit();

private:
    // Shared by all slots and deleted with the test object. A new slot needs a subfolder name that
    // no other one uses, or it may find that slot's files.
    QTemporaryDir m_dir;
};

void TestListTransfer::fileHoldsExactlyTheTransfer()
{
    // Checked in the first slot only; the later ones rely on it.
    QVERIFY(m_dir.isValid());
    const QString scratch = m_dir.filePath("exact");
    QVERIFY(QDir().mkpath(scratch));
    const QString file = QDir(scratch).filePath("tracks.temp");
    // The fallback folder is deliberately not created: the end of the test checks that it still
    // does not exist when the first folder was usable.
    ListTransfer transfer(scratch, m_dir.filePath("exact-cache"));

    QCOMPARE(transfer.begin("a\r"), Outcome::Collecting);
    QVERIFY(transfer.fileNumber() >= 1);
    QVERIFY(transfer.isCollecting());
    QCOMPARE(transfer.scratchPath(), file);
    // Read through a second handle while the transfer is still open, so each piece must have
    // reached the file by the time the call returns.
    QCOMPARE(contentsOf(file), QByteArray("a\r"));

    // An empty piece adds nothing, and the CR LF cut between two pieces must come together
    // unchanged: "a\r" + "" + "\nb" is "a\r\nb".
    transfer.append("");
    transfer.append("\nb");
    QCOMPARE(contentsOf(file), QByteArray("a\r\nb"));

    const std::optional<QByteArray> list = finished(transfer, "\r\nc");
    QCOMPARE(list, QByteArray("a\r\nb\r\nc"));
    QVERIFY(!transfer.isCollecting());
    QVERIFY(transfer.scratchPath().isEmpty());
    QVERIFY(!QFile::exists(file));
    // A file can be gone from the folder and still be held open, so the descriptors are checked as
    // well.
    QCOMPARE(openScratchFiles(), QStringList());
    QVERIFY(!QFile::exists(m_dir.filePath("exact-cache")));
}

// A run that crashed leaves its file behind; the next one removes it as it starts, wherever it was.
void TestListTransfer::leftoverFromACrashIsRemovedAtStart()
{
    const QString scratch = m_dir.filePath("leftover");
    const QString fallback = m_dir.filePath("leftover-cache");
    QVERIFY(QDir().mkpath(scratch));
    QVERIFY(QDir().mkpath(fallback));
    QVERIFY(writeFile(QDir(scratch).filePath("tracks.temp"), "a long unfinished list\r\n"));
    QVERIFY(writeFile(QDir(fallback).filePath("tracks.temp"), "another"));

    ListTransfer transfer(scratch, fallback);
    // Checked before begin, so the removal has to happen in the constructor and not when a
    // transfer first needs the file.
    QVERIFY(!QFile::exists(QDir(scratch).filePath("tracks.temp")));
    QVERIFY(!QFile::exists(QDir(fallback).filePath("tracks.temp")));
    QCOMPARE(transfer.begin("x"), Outcome::Collecting);
    // The number of the transfer's file: the two leftovers that were removed do not count.
    QCOMPARE(transfer.fileNumber(), 1);
    QCOMPARE(finished(transfer, "y"), QByteArray("xy"));
}

// Runs of the program on other displays share the folders: one that starts, or that collects at the
// same time, leaves another's file as it is and takes the next place that is free.
void TestListTransfer::otherRunsFilesAreLeftWhole()
{
    const QString scratch = m_dir.filePath("shared");
    const QString fallback = m_dir.filePath("shared-cache");
    QVERIFY(QDir().mkpath(scratch));
    const QString scratchFile = QDir(scratch).filePath("tracks.temp");
    const QString fallbackFile = QDir(fallback).filePath("tracks.temp");

    ListTransfer first(scratch, fallback);
    QCOMPARE(first.begin("first\r"), Outcome::Collecting);
    QCOMPARE(first.scratchPath(), scratchFile);

    ListTransfer second(scratch, fallback); // starts while the first collects
    QCOMPARE(contentsOf(scratchFile), QByteArray("first\r"));
    QCOMPARE(second.begin("second\r"), Outcome::Collecting);
    QCOMPARE(second.scratchPath(), fallbackFile);
    ListTransfer third(scratch, fallback);
    QCOMPARE(third.begin("third\r"), Outcome::Collecting);
    QVERIFY(third.scratchPath().isEmpty()); // in memory: both files are taken

    // The first run writes on after two others have started, which shows that its file was neither
    // replaced nor emptied under it.
    first.append("\nmore");
    QCOMPARE(contentsOf(scratchFile), QByteArray("first\r\nmore"));
    QCOMPARE(contentsOf(fallbackFile), QByteArray("second\r"));
    // Ending one run may remove only its own file. The third has none, and the first must leave
    // the second's in place, since that one still has to give back its list.
    QCOMPARE(finished(third, "\n3"), QByteArray("third\r\n3"));
    QCOMPARE(finished(first, "\r\n1"), QByteArray("first\r\nmore\r\n1"));
    QVERIFY(!QFile::exists(scratchFile));
    QCOMPARE(finished(second, "\n2"), QByteArray("second\r\n2"));
    QVERIFY(!QFile::exists(fallbackFile));
}

// A second begin without a finish drops what was collected and reuses the same file. The collected
// text is 13 bytes and the new text three, so a file that was overwritten but not cut short would
// show the old tail.
void TestListTransfer::firstPieceWhileCollectingStartsOver()
{
    const QString scratch = m_dir.filePath("restart");
    QVERIFY(QDir().mkpath(scratch));
    const QString file = QDir(scratch).filePath("tracks.temp");
    ListTransfer transfer(scratch, QString());

    QCOMPARE(transfer.begin("old\r\n"), Outcome::Collecting);
    transfer.append("more old");
    QCOMPARE(transfer.begin("new"), Outcome::Collecting);
    QVERIFY(transfer.isCollecting());
    QCOMPARE(contentsOf(file), QByteArray("new"));
    QCOMPARE(finished(transfer, ""), QByteArray("new"));
    QVERIFY(!QFile::exists(file));
}

// Without a begin, append and finish do nothing at all: no file appears and the caller's list is
// not touched. The same must hold again once a transfer has finished.
void TestListTransfer::piecesWhileIdleAreIgnored()
{
    const QString scratch = m_dir.filePath("idle");
    QVERIFY(QDir().mkpath(scratch));
    const QString file = QDir(scratch).filePath("tracks.temp");
    ListTransfer transfer(scratch, QString());

    QCOMPARE(transfer.append("x"), Outcome::Ignored);
    QVERIFY(!QFile::exists(file));
    // Filled beforehand, because an empty list could not show whether finish had cleared it.
    QByteArray list = "untouched";
    QCOMPARE(transfer.finish("y", &list), Outcome::Ignored);
    QCOMPARE(list, QByteArray("untouched"));
    QVERIFY(!transfer.isCollecting());

    transfer.begin("a");
    QCOMPARE(finished(transfer, "b"), QByteArray("ab"));
    QCOMPARE(transfer.append("c"), Outcome::Ignored);
    QCOMPARE(transfer.finish("d", &list), Outcome::Ignored);
    QVERIFY(!QFile::exists(file));
}

// Sends the values 0 to 255 as pieces of 100, 100 and 56 bytes. NUL, CR, LF and bytes above 127
// would be the first to suffer from a text mode or a conversion to a string.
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
    QCOMPARE(finished(transfer, QByteArrayView(all).sliced(200)), all);
}

// The order of preference is the first folder, the fallback, then memory. Memory has no path,
// hence the empty place.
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

    // The row's name becomes its folder, so the rows do not see each other's files.
    const QString base = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(base));
    const QString blocker = QDir(base).filePath("plain-file");
    QVERIFY(writeFile(blocker, "x"));
    const QString scratch = scratchWritable ? base : QDir(blocker).filePath("program");
    // Only the base folder exists by now. For the second row to find its file two levels further
    // down, the transfer itself has to create the missing folders.
    const QString fallback = fallbackWritable ? QDir(base).filePath("cache/quillory") : QDir(blocker).filePath("cache");
    const QString scratchFile = QDir(scratch).filePath("tracks.temp");
    const QString fallbackFile = QDir(fallback).filePath("tracks.temp");
    const QString expectedFile = expectedPlace == "scratch" ? scratchFile
                                 : expectedPlace == "fallback" ? fallbackFile
                                                               : QString();

    ListTransfer transfer(scratch, fallback);
    QCOMPARE(transfer.begin("a\r\n"), Outcome::Collecting);
    transfer.append("b\r");
    QVERIFY(transfer.isCollecting());
    QCOMPARE(transfer.scratchPath(), expectedFile);
    if (!expectedFile.isEmpty())
        QCOMPARE(contentsOf(expectedFile), QByteArray("a\r\nb\r"));

    // The result must be the same wherever the pieces were kept. The line end is again cut between
    // two pieces.
    QCOMPARE(finished(transfer, "\nc"), QByteArray("a\r\nb\r\nc"));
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
    // Six blocks of 40 bytes, each of a different letter, so a block that is lost, doubled or out
    // of place shows in the comparison.
    for (char c : QByteArray("abcdef"))
        expected += QByteArray(40, c);

    ListTransfer transfer(scratch, fallback);
    std::optional<QByteArray> beforeFull;
    QString placeWhenFull;
    std::optional<QByteArray> list;
    {
        // No checks inside: the test's own log may be a file that the limit would stop.
        FileSizeLimit limit(100);
        // The file holds 40 and then 80 bytes. The third block would make it 120, so just 20 bytes
        // fit under the limit of 100, and the transfer moves to memory with all 120. The remaining
        // blocks bring it to 160 and 240. The limit applies to the whole process, so the fallback
        // file could not take the 120 bytes either.
        transfer.begin(expected.first(40));
        transfer.append(expected.sliced(40, 40));
        beforeFull = contentsOf(transfer.scratchPath());
        transfer.append(expected.sliced(80, 40)); // only 20 bytes of it fit
        placeWhenFull = transfer.scratchPath();
        transfer.append(expected.sliced(120, 40));
        list = finished(transfer, expected.sliced(160));
    }
    QCOMPARE(beforeFull, expected.first(80));
    // An empty path is how the transfer shows that it now collects in memory.
    QCOMPARE(placeWhenFull, QString());
    QCOMPARE(list, expected);
    QVERIFY(!QFile::exists(QDir(scratch).filePath("tracks.temp")));
    QVERIFY(!QFile::exists(QDir(fallback).filePath("tracks.temp")));
}

// Once the disk is full the transfer goes on in memory, and the limit still counts what went before.
void TestListTransfer::fullDiskThenMemoryKeepsTheLimit()
{
    const QString scratch = m_dir.filePath("full-limit");
    QVERIFY(QDir().mkpath(scratch));
    ListTransfer transfer(scratch, m_dir.filePath("full-limit-cache"), limitsOf(150, 100));
    Outcome whenFull;
    Outcome pastLimit;
    {
        FileSizeLimit limit(100);
        // 80 + 40 = 120 bytes pass the file's 100 but not the transfer's 150, so the second piece
        // is kept in memory. Another 40 make 160, which is too large. A count begun anew at the
        // move would not see that.
        transfer.begin(QByteArray(80, 'a'));
        whenFull = transfer.append(QByteArray(40, 'b'));
        pastLimit = transfer.append(QByteArray(40, 'c'));
    }
    QCOMPARE(whenFull, Outcome::Collecting);
    QCOMPARE(pastLimit, Outcome::TooLarge);
    QVERIFY(!transfer.isCollecting());
    QCOMPARE(openScratchFiles(), QStringList());
}

// A limit is the largest amount still accepted. Bytes are counted as they come, while an entry
// ends at a CR, and text behind the last CR is one more entry.
void TestListTransfer::limits_data()
{
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<qint64>("maxEntries");
    QTest::addColumn<QByteArrayList>("pieces"); // the first piece's text, the middle ones', the last one's
    QTest::addColumn<int>("stopsAt");           // the piece that abandons the transfer, or -1
    QTest::addColumn<Outcome>("outcome");       // of that piece, or of the last

    // 4 + 3 + 3 = 10 bytes, just at the limit; the next row has one byte more.
    QTest::newRow("bytes: exactly the limit") << qint64(10) << qint64(100)
                                              << QByteArrayList{"abcd", "efg", "hij"} << -1 << Outcome::Finished;
    QTest::newRow("bytes: one over in the last piece") << qint64(10) << qint64(100)
                                                       << QByteArrayList{"abcd", "efg", "hijk"} << 2 << Outcome::TooLarge;
    // 4 + 7 = 11 bytes already in the second piece, so the transfer stops there and the last piece
    // is ignored.
    QTest::newRow("bytes: over in a middle piece") << qint64(10) << qint64(100)
                                                   << QByteArrayList{"abcd", "efghijk", ""} << 1 << Outcome::TooLarge;
    QTest::newRow("bytes: over in the first piece") << qint64(10) << qint64(100)
                                                    << QByteArrayList{"abcdefghijk", ""} << 0 << Outcome::TooLarge;
    // Each CR ends an entry even with no text before it: 2 + 1 + 1 = 4.
    QTest::newRow("lone CRs: exactly the limit") << qint64(100) << qint64(4)
                                                 << QByteArrayList{"\r\r", "\r", "\r"} << -1 << Outcome::Finished;
    QTest::newRow("lone CRs: one over") << qint64(100) << qint64(4)
                                        << QByteArrayList{"\r\r", "\r", "\r\r"} << 2 << Outcome::TooManyEntries;
    // "a" and "b" use up the limit of two, and the unfinished "c" is the third.
    QTest::newRow("text after the last CR is an entry") << qint64(100) << qint64(2)
                                                        << QByteArrayList{"a\rb\r", "c"} << 1 << Outcome::TooManyEntries;
    // The entries are "a" and "b". The LF that opens a piece belongs to the CR that closed the one
    // before, so the transfer has to remember that CR; taken as text, the last LF would begin a
    // third entry.
    QTest::newRow("CR LF split over two pieces is one line end") << qint64(100) << qint64(2)
                                                                 << QByteArrayList{"a\r", "\nb\r", "\n"} << -1 << Outcome::Finished;
    QTest::newRow("lone LFs end no entry") << qint64(100) << qint64(1)
                                           << QByteArrayList{"a\n\n", "\nb"} << -1 << Outcome::Finished;
}

// A transfer that passes a limit stops at that piece; what follows up to the next first piece is ignored.
void TestListTransfer::limits()
{
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, maxEntries);
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, stopsAt);
    QFETCH(Outcome, outcome);

    const QString scratch = m_dir.filePath(QStringLiteral("limits-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(scratch));
    const QString file = QDir(scratch).filePath("tracks.temp");
    ListTransfer transfer(scratch, QString(), limitsOf(maxBytes, maxEntries));
    QByteArray list;
    for (int i = 0; i < pieces.size(); ++i) {
        const bool last = i == pieces.size() - 1;
        // The first piece is tested for before the last one, so a row needs at least two pieces to
        // reach finish.
        const Outcome got = i == 0 ? transfer.begin(pieces[i])
                            : last ? transfer.finish(pieces[i], &list)
                                   : transfer.append(pieces[i]);
        if (i == stopsAt) {
            QCOMPARE(got, outcome);
            QVERIFY(!transfer.isCollecting());
            QVERIFY(!QFile::exists(file));
        } else if (i > stopsAt && stopsAt >= 0) {
            // Once abandoned, the transfer treats the remaining pieces as if none had been begun.
            QCOMPARE(got, Outcome::Ignored);
        } else {
            QCOMPARE(got, last ? Outcome::Finished : Outcome::Collecting);
        }
    }
    if (stopsAt < 0)
        QCOMPARE(list, pieces.join());
    QVERIFY(!QFile::exists(file));
    QCOMPARE(openScratchFiles(), QStringList());
    // The next transfer starts afresh.
    QCOMPARE(transfer.begin("x"), Outcome::Collecting);
    QCOMPARE(finished(transfer, "y"), QByteArray("xy"));
}

// The outcome column is read only by the finish, overflow and unreadable cases. In the other rows
// it merely fills the column.
void TestListTransfer::fileGoneAfterEveryOutcome_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("finished") << "finish" << Outcome::Finished;
    QTest::newRow("abandoned at the limit") << "overflow" << Outcome::TooLarge;
    QTest::newRow("read back impossible") << "unreadable" << Outcome::Unreadable;
    QTest::newRow("given up (connection closed)") << "giveUp" << Outcome::Ignored;
    QTest::newRow("ended with the program") << "destroy" << Outcome::Ignored;
    QTest::newRow("replaced by a new transfer") << "restart" << Outcome::Ignored;
}

void TestListTransfer::fileGoneAfterEveryOutcome()
{
    QFETCH(QString, how);
    QFETCH(Outcome, outcome);
    const QString scratch = m_dir.filePath(QStringLiteral("gone-") + how);
    QVERIFY(QDir().mkpath(scratch));
    const QString file = QDir(scratch).filePath("tracks.temp");
    // Held by pointer so that the "destroy" row can end its life in the middle of the test.
    auto transfer = std::make_unique<ListTransfer>(scratch, QString(), limitsOf(100, 100));
    QCOMPARE(transfer->begin("a\r\nb"), Outcome::Collecting);
    QVERIFY(QFile::exists(file));

    QByteArray list;
    if (how == "finish") {
        QCOMPARE(transfer->finish("c", &list), outcome);
        QCOMPARE(list, QByteArray("a\r\nbc"));
    } else if (how == "overflow") {
        // Four bytes are collected already, so 200 more are well past the limit of 100.
        QCOMPARE(transfer->append(QByteArray(200, 'x')), outcome);
    } else if (how == "unreadable") {
        // Root reads whatever the mode says, so the file is made a folder instead.
        QVERIFY(QFile::remove(file));
        // A folder inside the folder keeps it from being empty, so it cannot be deleted like a
        // plain file or an empty folder. The test clears it away itself below.
        QVERIFY(QDir().mkpath(QDir(file).filePath("inside")));
        QCOMPARE(transfer->finish("c", &list), outcome);
        QVERIFY(QDir(file).removeRecursively());
    } else if (how == "giveUp") {
        transfer->giveUp();
    } else if (how == "destroy") {
        transfer.reset();
    } else if (how == "restart") {
        const QString first = transfer->scratchPath();
        QCOMPARE(transfer->begin("new"), Outcome::Collecting);
        QCOMPARE(contentsOf(first), QByteArray("new"));
        QCOMPARE(finished(*transfer, ""), QByteArray("new"));
    }
    QVERIFY(!QFile::exists(file));
    QCOMPARE(openScratchFiles(), QStringList());
    // Null after the "destroy" row, which has no transfer left to ask.
    if (transfer)
        QVERIFY(!transfer->isCollecting());
}

// An unusable value is replaced by the default, not by the nearest one allowed, and the two
// settings are judged apart: a bad entry count leaves a good byte count in force.
void TestListTransfer::limitsReadFromSettings_data()
{
    QTest::addColumn<QString>("bytes");   // stored text; "-" for not set
    QTest::addColumn<QString>("entries");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<qint64>("expectedBytes");
    QTest::addColumn<qint64>("expectedEntries");

    const qint64 B = ListLimits::kDefaultBytes;
    const qint64 E = ListLimits::kDefaultEntries;
    QTest::newRow("not set") << "-" << "-" << false << B << E;
    QTest::newRow("both set") << "1000" << "20" << false << qint64(1000) << qint64(20);
    QTest::newRow("blanks around") << " 4096 " << "7" << false << qint64(4096) << qint64(7);
    // The exponent form is not accepted as a whole number, so "1e6" gives the default and not a
    // million.
    QTest::newRow("not a number") << "lots" << "1e6" << false << B << E;
    QTest::newRow("zero and negative") << "0" << "-5" << false << B << E;
    // 2147483648 is one more than the largest 32-bit int; the next row shows that 2147483647
    // itself is taken.
    QTest::newRow("more rows than a list box counts") << "2048" << "2147483648" << false << qint64(2048) << E;
    QTest::newRow("most rows") << "-" << "2147483647" << false << B << qint64(2147483647);
    QTest::newRow("store unreadable") << "1000" << "20" << true << B << E;
}

void TestListTransfer::limitsReadFromSettings()
{
    QFETCH(QString, bytes);
    QFETCH(QString, entries);
    QFETCH(bool, unreadable);
    QFETCH(qint64, expectedBytes);
    QFETCH(qint64, expectedEntries);
    MemorySettings store;
    // The key is left out altogether, which is a different case from a stored empty text.
    if (bytes != "-")
        store.values.insert("Limits/MaxListBytes", bytes);
    if (entries != "-")
        store.values.insert("Limits/MaxListEntries", entries);
    // The values are still put in the store, so getting the defaults shows that the failed read
    // decides, not a missing key.
    store.failReads = unreadable;
    const ListLimits limits = ListLimits::read(store);
    QCOMPARE(limits.bytes, expectedBytes);
    QCOMPARE(limits.entries, expectedEntries);
}

// The size is worded in the largest unit that suits it: 4096 / 1024 gives 4 KB, while 1000 does
// not fill one KB and stays in bytes. An outcome other than a passed limit gives an empty message.
void TestListTransfer::messagesSayWhichLimit_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("entries");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("message");
    const qint64 B = ListLimits::kDefaultBytes;
    const qint64 E = ListLimits::kDefaultEntries;
    QTest::newRow("default size") << B << E << Outcome::TooLarge
                                  << "The remote player sent a file list larger than 512 MB. It was not loaded.";
    QTest::newRow("default count") << B << E << Outcome::TooManyEntries
                                   << "The remote player sent a file list of more than 16 million entries. It was not loaded.";
    QTest::newRow("size in KB") << qint64(4096) << E << Outcome::TooLarge
                                << "The remote player sent a file list larger than 4 KB. It was not loaded.";
    QTest::newRow("size in bytes") << qint64(1000) << E << Outcome::TooLarge
                                   << "The remote player sent a file list larger than 1000 bytes. It was not loaded.";
    QTest::newRow("count") << B << qint64(1500) << Outcome::TooManyEntries
                           << "The remote player sent a file list of more than 1500 entries. It was not loaded.";
    QTest::newRow("finished says nothing") << B << E << Outcome::Finished << QString();
}

void TestListTransfer::messagesSayWhichLimit()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, entries);
    QFETCH(Outcome, outcome);
    QFETCH(QString, message);
    QCOMPARE(protocol::abandonedMessage(outcome, limitsOf(bytes, entries)), message);
}

QTEST_GUILESS_MAIN(TestListTransfer)
#include "tst_listtransfer.moc"
