// The playlist kept between runs: its file, what a file that cannot be read does, and the window
// saving on every change and restoring at start-up.
#include "WindowFixture.h"

#include "playlist/PlaylistStore.h"
#include "ui/ListBox.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using playlist::kMaxPlaylistFileBytes;

namespace {

// Encodes a value as four bytes, most significant first, so number(2) is 00 00 00 02. The tests
// build their files from this rather than from the encoder, so a change of byte order in the store
// shows up here.
QByteArray number(quint32 value)
{
    const quint32 big = qToBigEndian(value);
    // The length is given because small values start with zero bytes, at which a plain C string
    // would end.
    return QByteArray(reinterpret_cast<const char *>(&big), 4);
}

// A file as a writer would make it from its parts, with a checksum that fits them.
QByteArray sealed(const QByteArray &body)
{
    // The SHA-256 covers every byte before it and takes the last 32 bytes of the file. Tests seal
    // a wrong body on purpose, so that the checksum passes and the check behind it has to refuse
    // the file.
    return body + QCryptographicHash::hash(body, QCryptographicHash::Sha256);
}

// The fixed start of a file: 18 bytes of magic, then version, flags and count at four bytes each,
// 30 bytes in all. Entries follow, each as a length from number() and then its bytes. Bit 0 of the
// flags is the ticked box.
QByteArray header(quint32 version, quint32 flags, quint32 count)
{
    return QByteArray("Quillory playlist\n") + number(version) + number(flags) + number(count);
}

QByteArray allBytes()
{
    QByteArray bytes;
    // The counter is an int because a one-byte counter could never reach 256 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

// A file that cannot be opened gives "(missing)", so a comparison with an empty file's contents
// fails instead of passing by chance.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Replaces whatever the file held, but does not make its folder; put() does that first. A short or
// failed write returns a count other than the size and so gives false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A store in a folder of its own that collects what it tells.
struct StoreFixture
{
    // The order of these members matters. The store's initialiser calls path(), which reads dir,
    // and its callback appends to told, so both must be built before the store and outlive it.
    QTemporaryDir dir;
    QStringList told;
    PlaylistStore store{path(), [this](const QString &m) { told << m; }};

    QString path() const { return QDir(dir.path()).filePath(QStringLiteral("Quillory/playlist.bin")); }
    bool put(const QByteArray &bytes) { return QDir().mkpath(QFileInfo(path()).path()) && writeFile(path(), bytes); }
    // Folders are listed along with files, so anything a save leaves beside the playlist makes the
    // comparison fail.
    QStringList files() const { return QDir(QFileInfo(path()).path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
};

QList<QByteArray> entriesOf(const ListBox *list)
{
    // Compares raw bytes, not text: an entry that is not valid UTF-8, or that holds a NUL, must
    // come through unchanged.
    QList<QByteArray> out;
    for (int i = 0; i < list->ListCount(); ++i)
        out << list->entries()->bytesAt(i);
    return out;
}

} // namespace

// Lets a QVariant carry the type, which the data table's columns and QFETCH depend on. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(SavedPlaylist)

class TestPlaylistStore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests. One whose name ends in _data is not a test itself:
    // it fills the table for the slot of the same name, which then runs once for each row.
    void roundTrip_data();
    void roundTrip();
    void noFileIsAnEmptyPlaylist();
    void unreadableFileIsSetAside_data();
    void unreadableFileIsSetAside();
    void everyDamagedFileIsKept();
    void everyCutShortFileIsDamaged();
    void hugeFileIsSetAsideUnread();
    void fileThatCannotBeSetAsideIsNeverWrittenOver();
    void tooLargeAPlaylistKeepsTheFileBefore();
    void saveFailureIsToldOnce();
    void defaultPathFollowsXdgDataHome();

    void windowSavesChangesTogetherAndAtExit();
    void heldInsertStaysLinear();
    void windowRestoresAtStartUp();
    void windowWithUnreadableFileStartsEmpty_data();
    void windowWithUnreadableFileStartsEmpty();
};

void TestPlaylistStore::roundTrip_data()
{
    QTest::addColumn<SavedPlaylist>("playlist");
    QTest::newRow("empty, unticked") << SavedPlaylist{};
    QTest::newRow("empty, ticked") << SavedPlaylist{{}, true};
    QTest::newRow("line feed inside an entry") << SavedPlaylist{{"one\ntwo.ogg", "three.ogg"}, true};
    // The explicit 3 keeps the "d" after the NUL; without it the entry would be just "c" and the
    // case would test nothing.
    QTest::newRow("line ends and NUL") << SavedPlaylist{{"a\r\nb", QByteArray("c\0d", 3), "\r", "\n"}, false};
    QTest::newRow("every byte value") << SavedPlaylist{{allBytes()}, false};
    // In the second name the lone byte E9 is not valid UTF-8, so a store that went through QString
    // would lose it.
    QTest::newRow("UTF-8 and Windows-1252 side by side")
        << SavedPlaylist{{"Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.wav", "Caf\xe9.wav"}, true};
    QTest::newRow("empty entry and duplicates") << SavedPlaylist{{"", "x", "x", ""}, false};
    QTest::newRow("long entry") << SavedPlaylist{{QByteArray(200000, 'z')}, false};
}

void TestPlaylistStore::roundTrip()
{
    QFETCH(SavedPlaylist, playlist);
    StoreFixture f;
    QVERIFY(f.store.save(playlist));
    // Read by a second store on the same path, so the result can only come from the file and not
    // from anything the first store remembers.
    QCOMPARE(PlaylistStore(f.path()).load(), playlist);
    QCOMPARE(f.files(), QStringList{"playlist.bin"}); // nothing left beside it
    QVERIFY(f.told.isEmpty());
}

void TestPlaylistStore::noFileIsAnEmptyPlaylist()
{
    StoreFixture f;
    QCOMPARE(f.store.load(), SavedPlaylist{});
    QVERIFY(f.told.isEmpty());
    QVERIFY(f.store.save({{"a"}, true})); // its folder is made on the way
    QCOMPARE(PlaylistStore(f.path()).load(), (SavedPlaylist{{"a"}, true}));
}

void TestPlaylistStore::unreadableFileIsSetAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");

    const QByteArray good = playlist::encodePlaylist({{"a", "bc"}, true});
    QByteArray flipped = good;
    // Offset 30 + 4 = 34 is just past the header and the first length, so "a" becomes "A". Every
    // length and count still fits, and only the checksum can tell.
    flipped[header(1, 1, 2).size() + 4] = 'A';
    QTest::newRow("empty file") << QByteArray() << "it is damaged";
    // A proper beginning of the magic counts as a cut file, whereas bytes that differ from it, as
    // in the next row, count as another program's file.
    QTest::newRow("cut inside the magic") << QByteArray("Quillory pl") << "it is damaged";
    QTest::newRow("another program's file") << QByteArray("#EXTM3U\nsong.ogg\n") << "it is not a Quillory playlist";
    QTest::newRow("newer version") << sealed(header(2, 0, 0) + "whatever version 2 holds")
                                   << "it was written by a newer Quillory, in playlist version 2; this one reads version 1";
    // No checksum here: the version is reported before the seal is judged, since a later format
    // may seal its files differently.
    QTest::newRow("newer version, unsealed") << header(7, 0, 0) << "newer Quillory, in playlist version 7";
    QTest::newRow("version 0") << sealed(header(0, 0, 0)) << "it is damaged";
    QTest::newRow("a byte changed") << flipped << "it is damaged";
    QTest::newRow("checksum missing") << header(1, 0, 0) << "it is damaged";
    QTest::newRow("unknown flag") << sealed(header(1, 2, 0)) << "it is damaged";
    // The count claims 4294967295 entries with no bytes behind it. The checksum fits, so the
    // reader must check the count against what is left before relying on it, for example to
    // reserve memory.
    QTest::newRow("count beyond the bytes") << sealed(header(1, 0, 0xFFFFFFFFu)) << "it is damaged";
    // The length is 4294967280 with three bytes left. Added to a 32-bit offset it would wrap round
    // and seem to fit.
    QTest::newRow("length beyond the bytes") << sealed(header(1, 0, 1) + number(0xFFFFFFF0u) + "abc") << "it is damaged";
    QTest::newRow("fewer entries than counted") << sealed(header(1, 0, 2) + number(1) + "a") << "it is damaged";
    QTest::newRow("bytes after the last entry") << sealed(header(1, 0, 1) + number(1) + "a" + "junk") << "it is damaged";
}

void TestPlaylistStore::unreadableFileIsSetAside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    StoreFixture f;
    QVERIFY(f.put(bytes));
    // The first set-aside name is taken, so the file has to move to the next one, setAsidePath(1),
    // and the older one must stay untouched.
    QVERIFY(writeFile(f.store.setAsidePath(), "an older one")); // kept: it may be all that is left

    QString problem;
    QCOMPARE(f.store.load(&problem), SavedPlaylist{});
    QVERIFY(!QFile::exists(f.path()));
    QCOMPARE(readAll(f.store.setAsidePath()), QByteArray("an older one"));
    QCOMPARE(readAll(f.store.setAsidePath(1)), bytes);
    QCOMPARE(f.told.size(), 1);
    QVERIFY2(f.told.first().contains(why), qPrintable(f.told.first()));
    QVERIFY(f.told.first().contains(f.path()));
    QVERIFY(f.told.first().contains(f.store.setAsidePath(1)));
    // The same, as a sentence for a box.
    QVERIFY2(problem.startsWith("The saved playlist " + f.path() + " cannot be read"), qPrintable(problem));
    QVERIFY(problem.contains(why));
    QVERIFY(problem.contains("kept as " + f.store.setAsidePath(1)));

    // The next change is saved afresh.
    QVERIFY(f.store.save({{"new"}, false}));
    QCOMPARE(PlaylistStore(f.path()).load(), (SavedPlaylist{{"new"}, false}));
    // Still one message: the save that follows a successful set-aside has nothing to report.
    QCOMPARE(f.told.size(), 1);
}

// Runs that each meet a damaged file keep every one of them, under names of their own.
void TestPlaylistStore::everyDamagedFileIsKept()
{
    StoreFixture f;
    for (int run = 0; run < 4; ++run) {
        QVERIFY(f.put("damaged in run " + QByteArray::number(run)));
        // A new store each time stands for a new run, so the free name has to be found from the
        // files on disk. Run 0 takes setAsidePath(0), run 1 finds that taken and uses
        // setAsidePath(1), and so on.
        QCOMPARE(PlaylistStore(f.path(), [](const QString &) {}).load(), SavedPlaylist{});
    }
    QCOMPARE(readAll(f.store.setAsidePath(0)), QByteArray("damaged in run 0"));
    QCOMPARE(readAll(f.store.setAsidePath(1)), QByteArray("damaged in run 1"));
    QCOMPARE(readAll(f.store.setAsidePath(2)), QByteArray("damaged in run 2"));
    QCOMPARE(readAll(f.store.setAsidePath(3)), QByteArray("damaged in run 3"));
    QVERIFY(!QFile::exists(f.path()));
}

void TestPlaylistStore::everyCutShortFileIsDamaged()
{
    const QByteArray good = playlist::encodePlaylist({{"a\nb", allBytes(), ""}, true});
    // The whole file must decode, or the loop below would pass for the wrong reason.
    QVERIFY(playlist::decodePlaylist(good).playlist);
    // Tries each length from nothing to one byte short. The full size is left out because it is
    // the one that is valid.
    for (qsizetype size = 0; size < good.size(); ++size) {
        const playlist::Decoded decoded = playlist::decodePlaylist(QByteArrayView(good).first(size));
        QVERIFY2(!decoded.playlist, qPrintable(QString::number(size)));
        // A cut inside the version field must not be mistaken for a version number, or the user
        // would be told to look for a newer program.
        QVERIFY(decoded.failure != playlist::DecodeFailure::NewerVersion);
    }
}

// A file larger than any playlist can be is never read at all (it is sparse here, so it costs nothing).
void TestPlaylistStore::hugeFileIsSetAsideUnread()
{
    StoreFixture f;
    QVERIFY(f.put(playlist::encodePlaylist({{"a"}, false})));
    // One byte past the limit, the smallest size that must be refused. The front of the file is
    // still a valid playlist, so the refusal has to come from the size.
    QVERIFY(QFile::resize(f.path(), kMaxPlaylistFileBytes + 1));
    QCOMPARE(f.store.load(), SavedPlaylist{});
    QVERIFY(QFile::exists(f.store.setAsidePath()));
    QCOMPARE(f.told.size(), 1);
    QVERIFY(f.told.first().contains("larger than a playlist can be (64 MiB)"));
}

void TestPlaylistStore::fileThatCannotBeSetAsideIsNeverWrittenOver()
{
    StoreFixture f;
    QVERIFY(f.put("damaged"));
    // Every name it could be set aside under is taken, one of them by a folder.
    QVERIFY(QDir().mkpath(QDir(f.store.setAsidePath()).filePath("inside")));
    // Starts at 1 because name 0 is the folder made above.
    for (int n = 1; n < PlaylistStore::kMostSetAside; ++n)
        QVERIFY(writeFile(f.store.setAsidePath(n), "set aside before"));

    QCOMPARE(f.store.load(), SavedPlaylist{});
    QCOMPARE(f.told.size(), 1);
    QVERIFY(f.told.first().contains("nor set aside"));
    // The store has to remember that its load left the damaged file in place. Saving now would
    // destroy the only copy, so save() refuses, and does so without a second message.
    QVERIFY(!f.store.save({{"a"}, true}));
    QCOMPARE(readAll(f.path()), QByteArray("damaged"));
    for (int n = 1; n < PlaylistStore::kMostSetAside; ++n)
        QCOMPARE(readAll(f.store.setAsidePath(n)), QByteArray("set aside before"));
    QCOMPARE(f.told.size(), 1);
}

void TestPlaylistStore::tooLargeAPlaylistKeepsTheFileBefore()
{
    StoreFixture f;
    const SavedPlaylist before{{"kept"}, true};
    QVERIFY(f.store.save(before));
    // The two entries together already fill the limit, so the header, the two lengths and the
    // checksum push the file over it. Neither entry is too large alone, so it is the total that
    // must be checked.
    const SavedPlaylist huge{{QByteArray(kMaxPlaylistFileBytes / 2, 'a'), QByteArray(kMaxPlaylistFileBytes / 2, 'b')}, true};
    QVERIFY(!f.store.save(huge));
    QCOMPARE(PlaylistStore(f.path()).load(), before);
    QCOMPARE(f.files(), QStringList{"playlist.bin"});
    QCOMPARE(f.told.size(), 1);
    QVERIFY(f.told.first().contains("larger than 64 MiB"));
    QVERIFY(f.told.first().contains("stays as it was"));
}

// A plain file stands where the store needs its folder, so making the folder fails whatever rights
// the user running the test has. Two failures in a row give one message; a save that works in
// between arms the message again.
void TestPlaylistStore::saveFailureIsToldOnce()
{
    QTemporaryDir dir;
    const QString blocker = QDir(dir.path()).filePath("Quillory");
    QVERIFY(writeFile(blocker, "a file where the folder should be"));
    QStringList told;
    PlaylistStore store(QDir(blocker).filePath("playlist.bin"), [&](const QString &m) { told << m; });

    QVERIFY(!store.save({{"a"}, false}));
    QVERIFY(!store.save({{"a", "b"}, false}));
    QCOMPARE(told.size(), 1);
    QVERIFY(told.first().contains("cannot be saved"));

    // Once saving works again, a later failure is told again.
    QVERIFY(QFile::remove(blocker));
    QVERIFY(store.save({{"a"}, false}));
    QVERIFY(QDir(blocker).removeRecursively());
    QVERIFY(writeFile(blocker, "again"));
    QVERIFY(!store.save({{"a"}, false}));
    QCOMPARE(told.size(), 2);
}

void TestPlaylistStore::defaultPathFollowsXdgDataHome()
{
    // An unset variable and an empty one both read as empty bytes here, so whether it was set is
    // asked separately.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    const QString chosen = PlaylistStore::defaultPath();
    qunsetenv("XDG_DATA_HOME");
    const QString fallback = PlaylistStore::defaultPath();
    // Put back before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the changed variable to the tests that follow.
    if (had)
        qputenv("XDG_DATA_HOME", saved);

    QCOMPARE(chosen, dir.path() + "/Quillory/playlist.bin");
    QCOMPARE(fallback, QDir::homePath() + "/.local/share/Quillory/playlist.bin");
}

void TestPlaylistStore::windowSavesChangesTogetherAndAtExit()
{
    StoreFixture f;
    WindowFixture fixture;
    fixture.storeTarget("h", "1");
    fixture.playlistStore = &f.store;
    frmMain &w = fixture.create();
    QVERIFY(!QFile::exists(f.path())); // nothing to save until something changes
    // Each call reads the file afresh. Until the file exists it gives an empty playlist and no
    // message, so the waiting comparisons below simply try again.
    auto saved = [&] { return PlaylistStore(f.path()).load(); };

    QMimeData drop;
    drop.setText("dropped.ogg");
    w.lstPlaylist_OLEDragDrop(&drop);
    w.lstPlaylist->entries()->append("two\nlines.ogg");
    QVERIFY(!QFile::exists(f.path())); // not yet: changes that come together are written together
    // QTRY_COMPARE runs the event loop while it waits, which is what lets the postponed save
    // happen.
    QTRY_COMPARE(saved(), (SavedPlaylist{{"dropped.ogg", "two\nlines.ogg"}, false}));
    w.chkUsePlaylist->setChecked(true);
    QTRY_COMPARE(saved(), (SavedPlaylist{{"dropped.ogg", "two\nlines.ogg"}, true}));

    w.lstPlaylist->setListIndex(0);
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    QApplication::sendEvent(w.lstPlaylist, &backspace);
    QTRY_COMPARE(saved(), (SavedPlaylist{{"two\nlines.ogg"}, true}));

    // A change made just before Exit is written before the program ends.
    w.chkUsePlaylist->setChecked(false);
    w.lstPlaylist->entries()->append("last.ogg");
    // The answer is queued first, because cmdExit_Click asks before it ends the program.
    fixture.dialogs.answer(MsgResult::Yes);
    w.cmdExit_Click();
    QCOMPARE(fixture.endCalls, 1);
    // A plain QCOMPARE, with no waiting: the postponed save must have been carried out within the
    // click itself.
    QCOMPARE(saved(), (SavedPlaylist{{"two\nlines.ogg", "last.ogg"}, false}));
    QVERIFY(f.told.isEmpty());
}

// A held Insert appends one entry per key repeat. Were each append to write the whole file, the
// 100,000th would write 100,000 entries and the whole run would take hours; written together, it takes
// seconds (the bound only catches that).
void TestPlaylistStore::heldInsertStaysLinear()
{
    StoreFixture f;
    WindowFixture fixture;
    fixture.storeTarget("h", "1");
    fixture.playlistStore = &f.store;
    frmMain &w = fixture.create();
    w.lstFiles->entries()->setListText("an entry of the remote list.ogg");
    w.lstFiles->setListIndex(0);
    constexpr int kAppends = 100000;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kAppends; ++i) {
        // The first press is not a repeat; those after it are marked as auto-repeat, as a held key
        // sends them.
        QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier, QString(), i > 0);
        QApplication::sendEvent(w.lstFiles, &insert);
        if (i % 500 == 0)
            QCoreApplication::processEvents(); // the key repeat's pace lets the saves run meanwhile
    }
    fixture.dialogs.answer(MsgResult::Yes);
    w.cmdExit_Click();
    // Read after Exit, so the last write counts towards the time as well.
    const qint64 ms = clock.elapsed();
    qInfo("%d appends one by one, then Exit: %lld ms", kAppends, ms);
    QVERIFY2(ms < 60000, qPrintable(QString::number(ms)));
    const SavedPlaylist last = PlaylistStore(f.path()).load();
    QCOMPARE(last.entries.size(), kAppends);
    QCOMPARE(last.entries.last(), QByteArray("an entry of the remote list.ogg"));
}

void TestPlaylistStore::windowRestoresAtStartUp()
{
    StoreFixture f;
    const SavedPlaylist last{{"first.ogg", "line\nfeed.ogg", QByteArray("nul\0byte", 8), "Caf\xc3\xa9.ogg"}, true};
    // Must come before create(), since the window reads the playlist while it starts.
    QVERIFY(f.store.save(last));

    WindowFixture fixture;
    fixture.storeTarget("h", "1");
    fixture.playlistStore = &f.store;
    frmMain &w = fixture.create();
    QCOMPARE(entriesOf(w.lstPlaylist), last.entries);
    QVERIFY(w.chkUsePlaylist->isChecked());
    QCOMPARE(w.lstFiles->ListCount(), 0);
    QCOMPARE(w.lstPlaylist->ListIndex(), -1);
    QVERIFY(f.told.isEmpty());
}

void TestPlaylistStore::windowWithUnreadableFileStartsEmpty_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The entry claims 9 bytes and has 3. In both rows the flags say ticked, so a box left
    // unticked shows that nothing is taken from a file that was refused.
    QTest::newRow("damaged") << QByteArray(sealed(header(1, 1, 1) + number(9) + "cut"));
    QTest::newRow("newer version") << sealed(header(2, 1, 1) + number(1) + "a");
}

void TestPlaylistStore::windowWithUnreadableFileStartsEmpty()
{
    QFETCH(QByteArray, bytes);
    StoreFixture f;
    QVERIFY(f.put(bytes));
    QVERIFY(writeFile(f.store.setAsidePath(), "set aside by an earlier run"));
    WindowFixture fixture;
    fixture.storeTarget("h", "1");
    fixture.playlistStore = &f.store;
    // Queued before create(), because the box appears during start-up.
    fixture.dialogs.answer(MsgResult::OK);
    frmMain &w = fixture.create();
    QCOMPARE(w.lstPlaylist->ListCount(), 0);
    QVERIFY(!w.chkUsePlaylist->isChecked());
    QCOMPARE(f.told.size(), 1);
    QCOMPARE(readAll(f.store.setAsidePath(1)), bytes);
    QCOMPARE(readAll(f.store.setAsidePath()), QByteArray("set aside by an earlier run"));
    QCOMPARE(w.Height(), frmMain::kShortHeight); // start-up went on

    // One box, which the user sees, saying what happened and where the file is.
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    const ScriptedDialogs::Box box = fixture.dialogs.shown.first();
    QVERIFY(!box.input);
    QCOMPARE(box.buttons, MsgButtons::OK);
    QCOMPARE(box.icon, MsgIcon::Critical);
    QCOMPARE(box.title, QStringLiteral("Playlist"));
    QVERIFY2(box.prompt.startsWith("The saved playlist " + f.path() + " cannot be read"), qPrintable(box.prompt));
    QVERIFY(box.prompt.contains("kept as " + f.store.setAsidePath(1)));
    QVERIFY(fixture.dialogs.problems.isEmpty());

    w.lstPlaylist->entries()->append("fresh.ogg");
    // With the unreadable file moved out of the way, the usual name is free again and the next
    // change is saved there.
    QTRY_COMPARE(PlaylistStore(f.path()).load(), (SavedPlaylist{{"fresh.ogg"}, false}));
}

// Makes the application object that the widgets and the event loop need, then runs the slots. The
// moc output is included below it because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestPlaylistStore)
#include "tst_playliststore.moc"
