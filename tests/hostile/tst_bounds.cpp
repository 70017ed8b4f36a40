// A remote side that sends more than any player could need, or stops halfway, or reads nothing: the
// window gives up what passes its bounds with one clear box, keeps what it showed, and leaves no
// scratch file behind.
#include "RemoteWindow.h"

#include "app/Installation.h"
#include "ui/PictureButton.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/resource.h>

namespace {

// Each line is its own number padded with 'x' and ended by CR LF, `width` bytes in all, so the
// result is count * width bytes as long as the number fits in width - 2. linesOf(100, 10) starts
// with "0xxxxxxx\r\n" and is 1000 bytes long.
QByteArray linesOf(int count, int width)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QByteArray::number(i).leftJustified(width - 2, 'x') + "\r\n";
    return text;
}

// A fresh, small file system at `dir`, gone with this object; not there when mounting is not allowed.
class SmallFileSystem
{
public:
    // The folder must exist before something can be mounted on it. A refused mount is no error
    // here; it only leaves mounted() false, and the test decides what to do.
    SmallFileSystem(const QString &dir, int kilobytes) : m_dir(dir)
    {
        QDir().mkpath(dir);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        m_mounted = ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        // MNT_DETACH takes the file system out of the tree even while a file on it is still open,
        // where a plain unmount would fail as busy.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_dir;
    bool m_mounted = false;
};

// Only builds the path and touches nothing. The name has to match the one the program uses, or
// every "does not exist" check would pass for nothing; the tests that also expect the file to
// exist part way through guard against that.
QString scratchIn(const QString &dir)
{
    return QDir(dir).filePath(QStringLiteral("tracks.temp"));
}

// Peak resident memory of this process so far, in kB.
long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line looks like "VmHWM:   12345 kB": cutting the six characters of the label, trimming
    // and taking the first word leaves the number. It is a high-water mark, so a short peak
    // between two readings still counts.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

} // namespace

// Each test builds its own window and fake remote side. Where a list is to be refused or cut off,
// a short old list is loaded first, so that keeping it can be told from showing nothing. Box
// answers are queued before the bytes that bring the box up, because the box opens while the
// window is handling them.
class TestBounds : public QObject
{
    Q_OBJECT

private slots:
    void transferPastItsBound_data();
    void transferPastItsBound();
    void defaultEntryLimit_data();
    void defaultEntryLimit();
    void noMemoryForTheListKeepsTheOldOne();
    void scratchGoneWhenTransferIsCutOff_data();
    void scratchGoneWhenTransferIsCutOff();
    void leftoverFromACrashGoesAtStart();
    void installedCollectsInTheCacheOnly();
    void fullFileSystem_data();
    void fullFileSystem();
    void trackEndFloodAgainstARemoteThatReadsNothing();
};

void TestBounds::transferPastItsBound_data()
{
    QTest::addColumn<QString>("maxBytes"); // as stored under [Limits]; empty for not set
    QTest::addColumn<QString>("maxEntries");
    QTest::addColumn<QByteArrayList>("arrivals");
    QTest::addColumn<int>("entries"); // of the list shown afterwards; -1: the old list is kept
    QTest::addColumn<QString>("box");

    // The first piece opens the transfer and no END follows. Four pieces make 64,000 bytes, so the
    // fifth passes the limit of 65,536 and the other seven arrive after the list was given up.
    QByteArrayList endless{"START"};
    for (int i = 0; i < 12; ++i)
        endless << linesOf(160, 100); // 16,000 bytes each
    const QString tooLarge64k = "The remote player sent a file list larger than 64 KB. It was not loaded.";
    QTest::newRow("endless list") << "65536" << "" << endless << -1 << tooLarge64k;
    QTest::newRow("endless list, then its END") << "65536" << "" << (QByteArrayList(endless) << "END") << -1
                                                << tooLarge64k;

    // Exactly 1000 bytes are accepted at a limit of 1000, so the limit itself is allowed and the
    // START and END marks do not count towards it. The single 'x' before END in the second row
    // makes it 1001.
    const QByteArray atLimit = linesOf(100, 10); // 1000 bytes
    const QString tooLarge1000 = "The remote player sent a file list larger than 1000 bytes. It was not loaded.";
    QTest::newRow("just under the size limit") << "1000" << "" << QByteArrayList{"START" + atLimit, "END"} << 100
                                               << QString();
    QTest::newRow("just over the size limit") << "1000" << "" << QByteArrayList{"START" + atLimit, "xEND"} << -1
                                              << tooLarge1000;

    // Each lone CR ends an empty entry. The count runs on across pieces: 600 + 400 is still
    // allowed, 600 + 401 is not.
    const QString tooMany = "The remote player sent a file list of more than 1000 entries. It was not loaded.";
    QTest::newRow("lone CRs up to the entry limit") << "" << "1000"
                                                    << QByteArrayList{"START" + QByteArray(600, '\r'), QByteArray(400, '\r') + "END"}
                                                    << 1000 << QString();
    QTest::newRow("lone CRs past the entry limit") << "" << "1000"
                                                   << QByteArrayList{"START" + QByteArray(600, '\r'), QByteArray(401, '\r'), "END"}
                                                   << -1 << tooMany;
    // Both settings are left unset here, so the 20,000 entries and 1,000,000 bytes are held
    // against the built-in limits.
    QTest::newRow("the default limits are far away") << "" << "" << QByteArrayList{"START" + linesOf(20000, 50), "END"}
                                                     << 20000 << QString();
}

// The transfer is abandoned the moment it passes: one box, the old list kept, the hourglass over, no
// file left; the rest up to the next first piece is ignored, and the next transfer comes in as always.
void TestBounds::transferPastItsBound()
{
    QFETCH(QString, maxBytes);
    QFETCH(QString, maxEntries);
    QFETCH(QByteArrayList, arrivals);
    QFETCH(int, entries);
    QFETCH(QString, box);

    RemoteWindow rw([&](WindowFixture &f) {
        if (!maxBytes.isEmpty())
            f.settings.values.insert("Limits/MaxListBytes", maxBytes);
        if (!maxEntries.isEmpty())
            f.settings.values.insert("Limits/MaxListEntries", maxEntries);
    });
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"old1", "old2"}));
    // Turns the hourglass on, without which the check for the default pointer at the end would
    // prove nothing.
    w.cmdRefresh_Click();
    QCOMPARE(w.MousePointer(), int(frmMain::vbHourglass));
    // Looked at from within the box, while it is showing. A look after the transfer could not tell
    // whether the file was deleted before the box or only after it.
    bool scratchSeen = false;
    rw.fixture.dialogs.onShow = [&](const ScriptedDialogs::Box &) {
        scratchSeen = scratchSeen || QFile::exists(scratchIn(rw.fixture.programDir()));
    };
    rw.fixture.dialogs.answer(MsgResult::OK);

    QVERIFY(rw.send(arrivals));
    if (box.isEmpty()) {
        QTRY_COMPARE(w.lstFiles->ListCount(), entries);
        QCOMPARE(rw.fixture.dialogs.shown.size(), 0);
    } else {
        QTRY_COMPARE(rw.fixture.dialogs.shown.size(), 1);
        // The pieces left over may still be coming in. The pause gives a second box the time to
        // appear before the count is checked again.
        FakeRemote::pause(20);
        QCOMPARE(rw.fixture.dialogs.shown.size(), 1);
        const ScriptedDialogs::Box shown = rw.fixture.dialogs.shown.first();
        QCOMPARE(shown.prompt, box);
        QCOMPARE(shown.icon, MsgIcon::Critical);
        QCOMPARE(shown.buttons, MsgButtons::OK);
        QVERIFY(!scratchSeen); // deleted before the box shows
        QCOMPARE(rw.entries(w.lstFiles), (QStringList{"old1", "old2"}));
    }
    QCOMPARE(w.MousePointer(), int(frmMain::vbDefault));
    QVERIFY(!QFile::exists(scratchIn(rw.fixture.programDir())));
    QVERIFY(!QFile::exists(scratchIn(rw.fixture.cacheDir())));
    QVERIFY(rw.fixture.dialogs.problems.isEmpty());

    // The refused transfer must leave no state behind that would swallow or spoil the next START.
    QVERIFY(rw.sendList({"the", "next", "list"}));
    QCOMPARE(rw.entries(w.lstFiles), (QStringList{"the", "next", "list"}));
    QVERIFY(w.Winsock->State() == Winsock::sckConnected);
}

void TestBounds::defaultEntryLimit_data()
{
    QTest::addColumn<int>("lineEnds");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("16 million lone CRs") << 16'000'000 << true;
    QTest::newRow("one more") << 16'000'001 << false;
}

// At the default limit every count still fits: 16 million entries arrive whole, one more is refused.
void TestBounds::defaultEntryLimit()
{
    QFETCH(int, lineEnds);
    QFETCH(bool, loaded);
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"old"}));
    if (!loaded)
        rw.fixture.dialogs.answer(MsgResult::OK);
    // The line ends go out in one send, and END follows only after the window has read them all,
    // so the long wait covers the bulk and END arrives on its own.
    QVERIFY(rw.remote.send("START" + QByteArray(lineEnds, '\r')));
    QVERIFY(FakeRemote::waitUntil([&] { return FakeRemote::hasReadEverything(w.Winsock); }, 20000));
    QVERIFY(rw.send({"END"}));
    if (loaded) {
        QVERIFY(FakeRemote::waitUntil([&] { return w.lstFiles->ListCount() == lineEnds; }, 20000));
        QCOMPARE(w.lstFiles->entries()->bytesAt(lineEnds - 1), QByteArray(""));
        // Selecting the last entry, index 15,999,999, shows that the list can address it and not
        // merely count it.
        w.lstFiles->setListIndex(lineEnds - 1);
        QCOMPARE(w.lstFiles->ListIndex(), lineEnds - 1);
        QVERIFY(rw.fixture.dialogs.shown.isEmpty());
    } else {
        QTRY_COMPARE(rw.fixture.dialogs.shown.size(), 1);
        QCOMPARE(rw.fixture.dialogs.shown.first().prompt,
                 QStringLiteral("The remote player sent a file list of more than 16 million entries. It was not loaded."));
        QCOMPARE(rw.entries(w.lstFiles), QStringList{"old"});
    }
    QVERIFY(!QFile::exists(scratchIn(rw.fixture.programDir())));
}

// The list is read back, but there is no memory left to index its entries: the transfer is given up
// with a box, the old list stays, and the program goes on.
void TestBounds::noMemoryForTheListKeepsTheOldOne()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer keeps its own account of memory and cannot run under an address-space limit");
#else
    // The entry limit is raised well above the 20 million sent. At the default of 16 million the
    // list would be refused for its count before memory ever ran short.
    RemoteWindow rw([](WindowFixture &f) { f.settings.values.insert("Limits/MaxListEntries", "100000000"); });
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"old"}));
    rw.fixture.dialogs.answer(MsgResult::OK);
    // 20 million entries take 320 MB of places, far more than the room left.
    QVERIFY(rw.remote.send("START" + QByteArray(20'000'000, '\r')));
    QVERIFY(FakeRemote::waitUntil([&] { return FakeRemote::hasReadEverything(w.Winsock); }, 20000));
    FakeRemote::pause(50);
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_AS, &saved) == 0);
    {
        QFile status(QStringLiteral("/proc/self/status"));
        QVERIFY(status.open(QIODevice::ReadOnly));
        // VmSize is the address space in use, which is what RLIMIT_AS limits; resident memory
        // would be the wrong measure.
        long vmKb = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmSize:"))
                vmKb = line.mid(7).trimmed().split(' ').first().toLong();
        }
        QVERIFY(vmKb > 0);
        rlimit tight = saved;
        // Leaves 150 MB above what is in use now, turned from kB into bytes: with 500,000 kB in
        // use the limit is 653,600 * 1024 bytes. Only the soft limit is lowered, so it can be
        // raised again without privileges.
        tight.rlim_cur = rlim_t(vmKb + 150 * 1024) * 1024;
        QVERIFY(setrlimit(RLIMIT_AS, &tight) == 0);
    }
    // The results are kept and checked only after the limit is restored. A failing QVERIFY returns
    // at once and would leave the whole process, later tests included, short of memory.
    const bool sent = rw.send({"END"});
    const bool boxShown = FakeRemote::waitUntil([&] { return !rw.fixture.dialogs.shown.isEmpty(); }, 5000);
    setrlimit(RLIMIT_AS, &saved);
    QVERIFY(sent);
    QVERIFY(boxShown);
    QCOMPARE(rw.fixture.dialogs.shown.first().prompt,
             QStringLiteral("There is not enough memory for the file list that the remote player sent. It was not loaded."));
    QCOMPARE(rw.entries(w.lstFiles), QStringList{"old"});
    QCOMPARE(w.MousePointer(), int(frmMain::vbDefault));
    QVERIFY(!QFile::exists(scratchIn(rw.fixture.programDir())));
    QVERIFY(rw.sendList({"new", "one"}));
#endif
}

void TestBounds::scratchGoneWhenTransferIsCutOff_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("remote side closes") << "close";
    QTest::newRow("remote side resets") << "reset";
    QTest::newRow("user disconnects") << "disconnect";
    QTest::newRow("user exits") << "exit";
    QTest::newRow("window closed with the program") << "destroy";
}

void TestBounds::scratchGoneWhenTransferIsCutOff()
{
    QFETCH(QString, how);
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"old"}));
    // One whole line and the start of another, with no END, so the transfer is still open when the
    // connection goes.
    QVERIFY(rw.send({"STARTpartial\r\n", "list"}));
    const QString scratch = scratchIn(rw.fixture.programDir());
    // The file has to be there first, or finding it gone at the end would mean nothing.
    QVERIFY(QFile::exists(scratch));

    // When the remote side ends the connection, by close or by reset, the user gets one box,
    // answered No here. Waiting for that box also makes sure the window has noticed the loss
    // before the file is looked for.
    if (how == "close") {
        rw.fixture.dialogs.answer(MsgResult::No);
        rw.remote.closeClient();
        QVERIFY(FakeRemote::waitUntil([&] { return rw.fixture.dialogs.shown.size() == 1; }));
    } else if (how == "reset") {
        rw.fixture.dialogs.answer(MsgResult::No);
        rw.remote.resetClient();
        QVERIFY(FakeRemote::waitUntil([&] { return rw.fixture.dialogs.shown.size() == 1; }));
    } else if (how == "disconnect") {
        // While connected, the same button disconnects. This happens within the call, so there is
        // nothing to wait for.
        w.cmdConnect_Click();
        QCOMPARE(w.Winsock->State(), int(Winsock::sckClosed));
    } else if (how == "exit") {
        rw.fixture.dialogs.answer(MsgResult::Yes);
        w.cmdExit_Click();
        QCOMPARE(rw.fixture.endCalls, 1);
    } else if (how == "destroy") {
        rw.fixture.create(false); // the old window goes
    }
    QVERIFY(!QFile::exists(scratch));
    // `w` refers to the old window, which no longer exists in the "destroy" case, so its list may
    // not be read there.
    if (how != "destroy")
        QCOMPARE(rw.entries(w.lstFiles), QStringList{"old"});
}

void TestBounds::leftoverFromACrashGoesAtStart()
{
    QString program;
    QString cache;
    // The leftovers are put in place while the fixture is being set up, so they are already there
    // when the window starts. Both folders get one, since a list can be collected in either.
    RemoteWindow rw([&](WindowFixture &f) {
        program = scratchIn(f.programDir());
        cache = scratchIn(f.cacheDir());
        for (const QString &path : {program, cache}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("left by a crash") > 0);
        }
    });
    QVERIFY(!QFile::exists(program));
    QVERIFY(!QFile::exists(cache));
}

// Installed, the program's folder is the system's: a list is collected in the per-user cache.
void TestBounds::installedCollectsInTheCacheOnly()
{
    QTemporaryDir folder;
    // An empty folder counts as installed, and a CMakeCache.txt in it marks a build folder, which
    // does not.
    QVERIFY(installation::runsInstalled(folder.path()));
    QFile cmakeCache(QDir(folder.path()).filePath("CMakeCache.txt"));
    QVERIFY(cmakeCache.open(QIODevice::WriteOnly));
    cmakeCache.close();
    QVERIFY(!installation::runsInstalled(folder.path()));

    RemoteWindow rw([](WindowFixture &f) { f.installed = true; });
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.send({"STARTa\r\n"}));
    // Checked in the middle of the transfer, because that is the only time the file exists.
    QVERIFY(!QFile::exists(scratchIn(rw.fixture.programDir())));
    QVERIFY(QFile::exists(scratchIn(rw.fixture.cacheDir())));
    // The last entry has no line end before END and must still become an entry of its own.
    QVERIFY(rw.send({"bEND"}));
    QCOMPARE(rw.entries(w.lstFiles), (QStringList{"a", "b"}));
    QVERIFY(!QFile::exists(scratchIn(rw.fixture.cacheDir())));
}

void TestBounds::fullFileSystem_data()
{
    QTest::addColumn<bool>("cacheFull");
    QTest::addColumn<QString>("maxBytes");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("program's folder full: the cache takes the rest") << false << "" << true;
    QTest::newRow("both full: memory takes the rest") << true << "" << true;
    // 204,800 bytes is the 200 KB named in the box. Eight pieces of 25,000 bytes stay below it and
    // the ninth passes it, long after the 64 kB folder has filled, so the limit has to count the
    // bytes in both places together.
    QTest::newRow("program's folder full, past the limit") << false << "204800" << false;
}

// The program's folder on a file system of 64 kB that fills part way through a 250 kB list.
void TestBounds::fullFileSystem()
{
    QFETCH(bool, cacheFull);
    QFETCH(QString, maxBytes);
    QFETCH(bool, loaded);

    // Filled in by the set-up callback, because the folders to mount on are known only once the
    // fixture exists, and the window must find them already small.
    std::unique_ptr<SmallFileSystem> programFs;
    std::unique_ptr<SmallFileSystem> cacheFs;
    RemoteWindow rw([&](WindowFixture &f) {
        if (!maxBytes.isEmpty())
            f.settings.values.insert("Limits/MaxListBytes", maxBytes);
        programFs = std::make_unique<SmallFileSystem>(f.programDir(), 64);
        if (cacheFull)
            cacheFs = std::make_unique<SmallFileSystem>(f.cacheDir(), 64);
    });
    // Unmounted before the fixture removes its folders.
    const auto unmount = qScopeGuard([&] {
        // The guard is declared after `rw` and so runs before it is destroyed, on every way out,
        // including a skip or a failed check.
        cacheFs.reset();
        programFs.reset();
    });
    if (!programFs->mounted() || (cacheFull && !cacheFs->mounted()))
        QSKIP("no tmpfs may be mounted here; the file layer's own tests cover a full disk");
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"old"}));

    const QByteArray text = linesOf(2500, 100);
    QByteArrayList arrivals;
    // 2500 lines of 100 bytes make ten pieces of 250 lines each. The program's folder, at 65,536
    // bytes, fills during the third piece, so the switch falls in the middle of the data.
    for (qsizetype at = 0; at < text.size(); at += 25000)
        arrivals << text.mid(at, 25000);
    arrivals.first().prepend("START");
    arrivals << "END";
    if (!loaded)
        rw.fixture.dialogs.answer(MsgResult::OK);
    QVERIFY(rw.send(arrivals));
    FakeRemote::pause(20);

    if (loaded) {
        QVERIFY(rw.fixture.dialogs.shown.isEmpty());
        QCOMPARE(w.lstFiles->ListCount(), 2500);
        // The last entry carries its own number, so it is right only if the parts held in
        // different places were joined in order. 98 is the line width without CR LF.
        QCOMPARE(w.lstFiles->entries()->bytesAt(2499), QByteArray("2499").leftJustified(98, 'x'));
    } else {
        QCOMPARE(rw.fixture.dialogs.shown.size(), 1);
        QCOMPARE(rw.fixture.dialogs.shown.first().prompt,
                 QStringLiteral("The remote player sent a file list larger than 200 KB. It was not loaded."));
        QCOMPARE(rw.entries(w.lstFiles), QStringList{"old"});
    }
    QVERIFY(!QFile::exists(scratchIn(rw.fixture.programDir())));
    QVERIFY(!QFile::exists(scratchIn(rw.fixture.cacheDir())));
}

// After a list with one 4 MB entry, each track end sends "01" and the whole entry; the remote side
// reads none of it. The connection is given up with 10055 once 16 MB wait, one box says so, and memory
// stays bounded.
void TestBounds::trackEndFloodAgainstARemoteThatReadsNothing()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    const QByteArray entry(4 * 1024 * 1024, 'e');
    QVERIFY(rw.send({"START" + entry, "END"}));
    QTRY_COMPARE(w.lstFiles->ListCount(), 1);
    rw.remote.stopReading();
    rw.fixture.dialogs.answer(MsgResult::OK);
    // The first track end selects and shows the entry; what that takes is not the queue's.
    QVERIFY(rw.send({"CODE_12"}));
    QCOMPARE(w.lstFiles->ListIndex(), 0);
    FakeRemote::pause(100);
    const long before = peakKb();

    int sent = 0;
    for (; sent < 200 && w.Winsock->State() == Winsock::sckConnected; ++sent) {
        if (!rw.remote.send("CODE_12"))
            break;
        FakeRemote::waitUntil([&] { return FakeRemote::hasReadEverything(w.Winsock)
                                           || w.Winsock->State() != Winsock::sckConnected; });
    }
    QVERIFY2(FakeRemote::waitUntil([&] { return !rw.fixture.dialogs.shown.isEmpty(); }),
             qPrintable(QStringLiteral("%1 track ends sent, state %2").arg(sent).arg(w.Winsock->State())));
    FakeRemote::pause(100);
    QCOMPARE(rw.fixture.dialogs.shown.size(), 1);
    QCOMPARE(rw.fixture.dialogs.shown.first().prompt,
             QStringLiteral("An error has occurred:\r\nError: 10055\r\nDescription: No buffer space is available"));
    QCOMPARE(w.Winsock->State(), int(Winsock::sckError));
    const long grown = peakKb() - before;
    // 16 MB queued, an entry or two being copied, and the system's buffers.
    QVERIFY2(grown < 64 * 1024, qPrintable(QStringLiteral("%1 kB more").arg(grown)));
    // As after any error: the transport buttons stay, and one press on Connect closes and connects again.
    QVERIFY(w.cmdPlay->isEnabled());
    QVERIFY(rw.connect());
    QCOMPARE(w.lstFiles->ListCount(), 1);
}

QTEST_MAIN(TestBounds)
#include "tst_bounds.moc"
