#include "librarycache.h"
#include "mediacatalog.h"
#include "namecollation.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>

using Names = QList<QByteArray>;

namespace {

// A name of the file system that is not UTF-8: "café" in Latin-1.
const QByteArray latin1Name = "caf\xe9.ogg";

// The collation the list order follows, made here from QCollator on its own.
QCollator referenceCollator()
{
    // Takes the default locale, so it must be called after initTestCase() has set it. The braces
    // matter: with round brackets the line would declare a function.
    QCollator collator{QLocale()};
    // Digits in a row are compared as one number, so "Track 9" comes before "Track 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Names the collator holds equal are decided by their bytes, so only identical names give 0.
// "A.ogg" comes before "a.ogg" because 0x41 is below 0x61. Names whose bad bytes all decode to the
// same replacement character are told apart in the same way.
int referenceCompare(const QCollator &collator, const QByteArray &a, const QByteArray &b)
{
    const int collated = collator.compare(QFile::decodeName(a), QFile::decodeName(b));
    if (collated != 0)
        return collated < 0 ? -1 : 1;
    return a == b ? 0 : (a < b ? -1 : 1);
}

bool writeEmptyFile(const QByteArray &path)
{
    // By bytes, since a name that is not UTF-8 does not survive a trip through QString.
    FILE *handle = std::fopen(path.constData(), "w");
    return handle && std::fclose(handle) == 0;
}

// Sets every folder's time an hour back, as a library that has been left alone looks.
bool ageFolders(const QByteArray &root)
{
    const timeval anHourAgo{::time(nullptr) - 3600, 0};
    const timeval times[2] = {anHourAgo, anHourAgo};
    bool ok = ::utimes(root.constData(), times) == 0;
    // In the loop the call stands before `&& ok`, so one folder that fails does not keep the
    // others from being aged.
    QDir dir(QFile::decodeName(root));
    for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ok = ageFolders(root + '/' + QFile::encodeName(sub)) && ok;
    return ok;
}

// Sets the time of the folders changed in the last minutes back `secondsAgo`, as if the change
// had been made then; the others keep their times.
bool ageChangedFolders(const QByteArray &root, int secondsAgo)
{
    struct stat info{};
    if (::lstat(root.constData(), &info) != 0)
        return false;
    bool ok = true;
    if (info.st_mtime > ::time(nullptr) - 600) {
        const timeval then{::time(nullptr) - secondsAgo, 0};
        const timeval times[2] = {then, then};
        ok = ::utimes(root.constData(), times) == 0;
    }
    QDir dir(QFile::decodeName(root));
    for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
        ok = ageChangedFolders(root + '/' + QFile::encodeName(sub), secondsAgo) && ok;
    return ok;
}

} // namespace

// A media folder with links in and out of it, inside a scratch folder that also holds a
// file outside the media folder.
class TestMediaCatalog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void scanSkipsLinksThatLeave();
    void resolve_data();
    void resolve();
    void naturalOrder_data();
    void naturalOrder();
    void quickOrderMatchesTheCollator_data();
    void quickOrderMatchesTheCollator();
    void largeBlockInParts_data();
    void largeBlockInParts();
    void libraryNoticesChanges_data();
    void libraryNoticesChanges();
    void mergedListMatchesAWholeRead();
    void libraryKnowsTheNamesItListed();
    void rootThatGoesEmptiesTheList();
    void libraryKeepsWhatItRead_data();
    void libraryKeepsWhatItRead();
    void fallbackTitle_data();
    void fallbackTitle();

private:
    // A failed QVERIFY in this helper or the next leaves only the helper. The test is marked as
    // failed, but the caller runs on.
    void makeFile(const QString &relativePath);
    void makeLink(const QString &target, const QString &relativeLink);

    QTemporaryDir m_scratch;
    // The media folder's canonical path, in bytes, set by initTestCase().
    QByteArray m_root;
};

void TestMediaCatalog::makeFile(const QString &relativePath)
{
    const QString path = m_scratch.filePath(relativePath);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// `target` is stored in the link as given. The callers pass absolute paths, since a relative one
// would be looked up from the folder that holds the link.
void TestMediaCatalog::makeLink(const QString &target, const QString &relativeLink)
{
    QVERIFY(QFile::link(target, m_scratch.filePath(relativeLink)));
}

// Qt Test runs this once before the first test. The files have to exist before the links and
// before the last one, which is put into the "sub" folder made here.
void TestMediaCatalog::initTestCase()
{
    // The expected orders are English ones, whatever the locale the tests run in; another
    // language can be asked for, to check the order against the collator there.
    QLocale::setDefault(QLocale(qEnvironmentVariable("QUILLORY_TEST_COLLATION", QStringLiteral("en"))));
    QVERIFY(m_scratch.isValid());
    makeFile(QStringLiteral("outside.ogg"));
    makeFile(QStringLiteral("outside/other.ogg"));
    makeFile(QStringLiteral("media/song.ogg"));
    makeFile(QStringLiteral("media/sub/inner.flac"));
    // The four links cover a file and a folder, each both outside and inside the media folder.
    makeLink(m_scratch.filePath(QStringLiteral("outside.ogg")), QStringLiteral("media/link-out.ogg"));
    makeLink(m_scratch.filePath(QStringLiteral("media/song.ogg")), QStringLiteral("media/link-in.ogg"));
    makeLink(m_scratch.filePath(QStringLiteral("outside")), QStringLiteral("media/linked-folder"));
    makeLink(m_scratch.filePath(QStringLiteral("media/sub")), QStringLiteral("media/sub-again"));
    // The temporary folder may itself be reached through a link. With the canonical path, resolved
    // files can be compared as m_root plus a relative name.
    m_root = QFile::encodeName(QFileInfo(m_scratch.filePath(QStringLiteral("media"))).canonicalFilePath());
    QVERIFY(writeEmptyFile(m_root + "/sub/" + latin1Name));
}

// QTemporaryDir cannot remove a name that is not UTF-8 (it goes through QString); unlink by bytes.
void TestMediaCatalog::cleanupTestCase()
{
    ::unlink((m_root + "/sub/" + latin1Name).constData());
}

void TestMediaCatalog::scanSkipsLinksThatLeave()
{
    // The link to a file inside is listed under its own name. Linked folders are not entered, even
    // "sub-again", which leads back inside, so the files in "sub" appear once.
    const Names expected{"link-in.ogg", "song.ogg", "sub/" + latin1Name, "sub/inner.flac"};
    QCOMPARE(MediaCatalog::scan(m_root), expected);
}

void TestMediaCatalog::resolve_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expectedPath"); // relative to the media folder; empty when refused

    QTest::newRow("plain file") << QByteArray("song.ogg") << QByteArray("song.ogg");
    QTest::newRow("nested file") << QByteArray("sub/inner.flac") << QByteArray("sub/inner.flac");
    QTest::newRow("name that is not UTF-8") << "sub/" + latin1Name << "sub/" + latin1Name;
    // Here é is written in UTF-8, while the file on disk has the single Latin-1 byte. Treating
    // them as equal would open a file under a name it does not have.
    QTest::newRow("same name as UTF-8 is another file") << QByteArray("sub/caf\xc3\xa9.ogg") << QByteArray();
    // The path given back is that of the target, not that of the link.
    QTest::newRow("link inside plays its target") << QByteArray("link-in.ogg") << QByteArray("song.ogg");
    QTest::newRow("redundant parts") << QByteArray("./sub//inner.flac") << QByteArray("sub/inner.flac");
    QTest::newRow("dot-dot to the parent") << QByteArray("../outside.ogg") << QByteArray();
    // A ".." is refused even where the path would end up inside again.
    QTest::newRow("dot-dot that comes back in") << QByteArray("sub/../song.ogg") << QByteArray();
    QTest::newRow("absolute path") << QByteArray("/etc/passwd") << QByteArray();
    // An absolute path is refused for its form, although this file could be played under its
    // relative name.
    QTest::newRow("absolute path to a file inside") << m_root + "/song.ogg" << QByteArray();
    QTest::newRow("link that leads outside") << QByteArray("link-out.ogg") << QByteArray();
    // The name itself looks harmless: only following the folder link shows that the file lies
    // outside.
    QTest::newRow("file in a linked folder outside") << QByteArray("linked-folder/other.ogg") << QByteArray();
    QTest::newRow("missing file") << QByteArray("missing.ogg") << QByteArray();
    QTest::newRow("folder") << QByteArray("sub") << QByteArray();
    QTest::newRow("the media folder itself") << QByteArray(".") << QByteArray();
    QTest::newRow("empty name") << QByteArray() << QByteArray();
    // The length 10 keeps the NUL and the "x". System calls stop at a NUL and would find
    // "song.ogg", so the name has to be refused before it gets that far.
    QTest::newRow("NUL byte") << QByteArray("song.ogg\0x", 10) << QByteArray();
}

void TestMediaCatalog::resolve()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expectedPath);

    const MediaCatalog::Resolution resolution = MediaCatalog::resolve(m_root, name);
    // Exactly one of the two is filled: a path when the name is accepted, a reason when it is
    // refused.
    if (expectedPath.isEmpty()) {
        QCOMPARE(resolution.path, QByteArray());
        QVERIFY(!resolution.refusal.isEmpty());
    } else {
        QCOMPARE(resolution.path, m_root + '/' + expectedPath);
        QCOMPARE(resolution.refusal, QByteArray());
    }
}

void TestMediaCatalog::naturalOrder_data()
{
    QTest::addColumn<Names>("expected"); // the input is this, reversed and shuffled

    QTest::newRow("numbers by value") << Names{"Track 2.ogg", "Track 9.ogg", "Track 10.ogg", "Track 100.ogg"};
    QTest::newRow("case does not count") << Names{"apple.ogg", "Banana.ogg", "cherry.ogg", "Date.ogg"};
    QTest::newRow("case and numbers together") << Names{"track 2.ogg", "Track 10.ogg", "TRACK 11.ogg"};
    // "Track 01" and "Track 1" have the same value, so the bytes decide and "0" comes before "1".
    QTest::newRow("equal to the collation: bytes decide") << Names{"A.ogg", "a.ogg", "Track 01.ogg", "Track 1.ogg"};
    // "0.ogg" and "00.ogg" are equal by value; at the second byte "." (0x2e) is below "0" (0x30),
    // so the shorter one leads. "002" stands between 1 and 10 by its value.
    QTest::newRow("leading zeros count no more than their value") << Names{"0.ogg", "00.ogg", "1.ogg", "002.ogg", "10.ogg"};
    QTest::newRow("several numbers in a name") << Names{"CD1/Track 2.ogg", "CD1/Track 10.ogg", "CD2/Track 1.ogg", "CD10/Track 1.ogg"};
    // The second number is 2 to the power of 64, the first that no longer fits into 64 bits. An
    // unsigned 64-bit value would wrap to 0 and put it in front.
    QTest::newRow("numbers longer than 64 bits")
        << Names{"9999999999999999999.ogg", "18446744073709551616.ogg", "100000000000000000000000.ogg"};
    // An accent counts only when the letters are otherwise the same: "Éclair" follows "eclair",
    // but both precede "Ecole" because "l" comes before "o".
    QTest::newRow("accents after the plain letter, before the next")
        << Names{"Ängel.ogg", "ångström.ogg", "eclair.ogg", "Éclair.ogg", "Ecole.ogg", "Zebra.ogg"};
    QTest::newRow("other scripts after Latin") << Names{"zz.ogg", "Ωmega.ogg", "日本語のうた.ogg"};
    // Bytes that are not UTF-8 read as U+FFFD, which the collation puts after every letter.
    QTest::newRow("names that are not UTF-8 keep a stable place")
        << Names{"caf.ogg", "cafe.ogg", "caf\xe8.ogg", latin1Name, "d.ogg"};
    QTest::newRow("punctuation before digits before letters") << Names{" x.ogg", "_x.ogg", "(x).ogg", "1x.ogg", "x.ogg"};
}

void TestMediaCatalog::naturalOrder()
{
    QFETCH(Names, expected);
    // The environment can choose another language for this program, and then the orders written by
    // hand need not hold.
    if (QLocale().language() != QLocale::English)
        QSKIP("the expected orders are English ones");

    Names names = expected;
    // The list starts out of order on purpose, so that a sort that did nothing would be noticed.
    std::reverse(names.begin(), names.end());
    std::shuffle(names.begin(), names.end(), std::mt19937(42));
    MediaCatalog::sortNames(names);
    QCOMPARE(names, expected);
    // Comparing neighbours both ways checks that lessThan() agrees with sortNames() and is strict:
    // were two names held equal, the first check would fail.
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QVERIFY2(MediaCatalog::lessThan(expected[i - 1], expected[i]), expected[i - 1].constData());
        QVERIFY2(!MediaCatalog::lessThan(expected[i], expected[i - 1]), expected[i].constData());
    }
}

// The quick path for ASCII names must give exactly the collator's order, also where ASCII names
// meet others in one list. Random names from the characters that decide it, checked against QCollator.
void TestMediaCatalog::quickOrderMatchesTheCollator_data()
{
    QTest::addColumn<QByteArray>("alphabet");
    QTest::addColumn<QByteArrayList>("others"); // names that are not ASCII, mixed in

    // "ch" is one letter in Czech, after "h", and "aa" in Danish is "å", after "z".
    const QByteArray ascii("aAbBcChHzZ 0123456789_-.,()'!~/\t\x01\x7f");
    QTest::newRow("ASCII only") << ascii << QByteArrayList();
    // The last two entries are single bytes that are not valid UTF-8 on their own.
    QTest::newRow("ASCII with accents and bad bytes among them")
        << ascii << QByteArrayList{"\xc3\xa9", "\xc3\x89", "\xc3\xa4", "\xe6\x97\xa5", "\xe9", "\xff"};
}

void TestMediaCatalog::quickOrderMatchesTheCollator()
{
    QFETCH(QByteArray, alphabet);
    QFETCH(QByteArrayList, others);

    // A fixed seed, so a row that fails comes up again in the next run.
    QRandomGenerator random(7);
    // Adds 1 to 8 pieces to the prefix. When there are other names to mix in, about one piece in
    // eight is taken from them.
    auto randomName = [&](const QByteArray &prefix) {
        QByteArray name = prefix;
        const int length = 1 + random.bounded(8);
        for (int i = 0; i < length; ++i) {
            if (!others.isEmpty() && random.bounded(8) == 0)
                name += others[random.bounded(others.size())];
            else
                name += alphabet[random.bounded(alphabet.size())];
        }
        return name;
    };
    Names names;
    // Two names out of three begin with the first half of the name before them. The cut goes by
    // bytes, so it can also split a character and leave bytes that are not UTF-8.
    for (int i = 0; i < 3000; ++i) // shared beginnings, so that most comparisons go deep
        names.append(randomName(i % 3 == 0 || names.isEmpty() ? QByteArray() : names.last().first(names.last().size() / 2)));

    const QCollator collator = referenceCollator();
    // Both sorts start from the same list. Only identical names compare equal, so there is just
    // one right order and the rows can be compared one by one.
    Names expected = names;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const QByteArray &a, const QByteArray &b) { return referenceCompare(collator, a, b) < 0; });
    MediaCatalog::sortNames(names);
    for (qsizetype i = 0; i < names.size(); ++i)
        QVERIFY2(names[i] == expected[i], qPrintable(QStringLiteral("row %1: %2 where the collator has %3")
                                                          .arg(i)
                                                          .arg(QString::fromLatin1(names[i].toPercentEncoding()),
                                                               QString::fromLatin1(expected[i].toPercentEncoding()))));
}

void TestMediaCatalog::libraryNoticesChanges_data()
{
    using Change = std::function<bool(const QByteArray &root)>;
    QTest::addColumn<Change>("change");
    QTest::addColumn<Names>("expected");
    QTest::addColumn<int>("foldersRead"); // by the refresh after the change

    const Names before{"a.ogg", "sub/b.ogg", "sub/deeper/c.ogg"};
    QTest::newRow("nothing changed: no folder read") << Change([](const QByteArray &) { return true; }) << before << 0;
    QTest::newRow("a file's contents changed: no folder read") << Change([](const QByteArray &root) {
        QFile file(QFile::decodeName(root + "/a.ogg"));
        return file.open(QIODevice::WriteOnly) && file.write("sound") == 5;
    }) << before << 0;
    QTest::newRow("file added: its folder alone") << Change([](const QByteArray &root) { return writeEmptyFile(root + "/d.ogg"); })
                                << Names{"a.ogg", "d.ogg", "sub/b.ogg", "sub/deeper/c.ogg"} << 1;
    QTest::newRow("file added first in the list") << Change([](const QByteArray &root) { return writeEmptyFile(root + "/sub/deeper/0.ogg"); })
                                << Names{"a.ogg", "sub/b.ogg", "sub/deeper/0.ogg", "sub/deeper/c.ogg"} << 1;
    QTest::newRow("file added in a subfolder, not UTF-8")
        << Change([](const QByteArray &root) { return writeEmptyFile(root + "/sub/deeper/" + latin1Name); })
        << Names{"a.ogg", "sub/b.ogg", "sub/deeper/c.ogg", "sub/deeper/" + latin1Name} << 1;
    QTest::newRow("file removed") << Change([](const QByteArray &root) { return ::unlink((root + "/sub/b.ogg").constData()) == 0; })
                                  << Names{"a.ogg", "sub/deeper/c.ogg"} << 1;
    QTest::newRow("file renamed") << Change([](const QByteArray &root) {
        return ::rename((root + "/sub/deeper/c.ogg").constData(), (root + "/sub/deeper/e.ogg").constData()) == 0;
    }) << Names{"a.ogg", "sub/b.ogg", "sub/deeper/e.ogg"} << 1;
    QTest::newRow("new subfolder with a file: its parent and itself") << Change([](const QByteArray &root) {
        return ::mkdir((root + "/new").constData(), 0700) == 0 && writeEmptyFile(root + "/new/f.ogg");
    }) << Names{"a.ogg", "new/f.ogg", "sub/b.ogg", "sub/deeper/c.ogg"} << 2;
    QTest::newRow("subfolder removed: its parent alone") << Change([](const QByteArray &root) {
        return ::unlink((root + "/sub/deeper/c.ogg").constData()) == 0 && ::rmdir((root + "/sub/deeper").constData()) == 0;
    }) << Names{"a.ogg", "sub/b.ogg"} << 1;
    QTest::newRow("subfolder renamed") << Change([](const QByteArray &root) {
        return ::rename((root + "/sub").constData(), (root + "/moved").constData()) == 0;
    }) << Names{"a.ogg", "moved/b.ogg", "moved/deeper/c.ogg"} << 3;
    QTest::newRow("subfolder replaced by a link to it") << Change([](const QByteArray &root) {
        return ::rename((root + "/sub/deeper").constData(), (root + "/.hidden").constData()) == 0
               && ::symlink("../.hidden", (root + "/sub/deeper").constData()) == 0;
    }) << Names{"a.ogg", "sub/b.ogg"} << 2;
}

void TestMediaCatalog::libraryNoticesChanges()
{
    using Change = std::function<bool(const QByteArray &root)>;
    QFETCH(Change, change);
    QFETCH(Names, expected);
    QFETCH(int, foldersRead);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray root = QFile::encodeName(QFileInfo(scratch.path()).canonicalFilePath());
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("sub/deeper"))));
    for (const char *name : {"a.ogg", "sub/b.ogg", "sub/deeper/c.ogg"})
        QVERIFY(writeEmptyFile(root + '/' + name));
    QVERIFY(ageFolders(root));

    LibraryCache library(root);
    const LibraryCache::Update first = library.refresh();
    QCOMPARE(first.list->transfer(), "START" + MediaCatalog::listText({"a.ogg", "sub/b.ogg", "sub/deeper/c.ogg"}));
    QCOMPARE(first.foldersRead, 3);
    QVERIFY(change(root));
    QVERIFY(ageChangedFolders(root, 1800));
    const LibraryCache::Update update = library.refresh();
    QCOMPARE(update.list->transfer(), "START" + MediaCatalog::listText(expected));
    QCOMPARE(update.list->count(), expected.size());
    QCOMPARE(update.foldersRead, foldersRead);
    QCOMPARE(update.list == first.list, expected == Names({"a.ogg", "sub/b.ogg", "sub/deeper/c.ogg"}));
    QCOMPARE(update.names.has_value(), update.list != first.list);
    QCOMPARE(library.refresh().foldersRead, 0);
    ::unlink((root + "/sub/deeper/" + latin1Name).constData());
}

// Many changes in a row, each merged into the kept list, give the list a whole new read gives;
// each refresh reads only the folders it must.
void TestMediaCatalog::largeBlockInParts_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("accents"); // some names beyond ASCII, which take the collator's keys

    QTest::newRow("one part") << 1 << false;
    QTest::newRow("three parts") << 3 << false;
    QTest::newRow("three parts, some names beyond ASCII") << 3 << true;
}

// A block large enough to be sorted in parts, by keys much longer than the sixteen bytes compared
// at once, with names whose keys are the same ("Track 01", "track 1"): in the order one name
// against another gives.
void TestMediaCatalog::largeBlockInParts()
{
    QFETCH(int, threads);
    QFETCH(bool, accents);

    std::vector<QByteArray> names;
    for (int i = 0; i < 150000; ++i) {
        if (i % 1000 == 0) {
            names.push_back(QByteArray::number(i) + ".ogg"); // a key that ends within its first sixteen bytes
            continue;
        }
        QByteArray name = "Music Library/Collected Works/";
        name += (i % 7 ? "Artist " : "artist ") + QByteArray::number(i % 500) + '/';
        if (accents && i % 13 == 0)
            name += "\xc3\x89tude ";
        name += (i % 3 ? "Track " : "track ") + QByteArray(i % 11 ? "" : "0") + QByteArray::number(i / 500) + ".ogg";
        names.push_back(name);
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(21));
    NameBlock block;
    for (const QByteArray &name : names)
        block.add(name);

    const NameCollation &collation = NameCollation::instance();
    std::vector<quint32> expected(names.size());
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = quint32(i);
    std::sort(expected.begin(), expected.end(), [&](quint32 a, quint32 b) { return collation.lessThan(names[a], names[b]); });
    const std::vector<quint32> order = collation.orderOf(block, unsigned(threads));
    QCOMPARE(order.size(), expected.size());
    for (size_t i = 0; i < order.size(); ++i) {
        QVERIFY2(order[i] == expected[i], qPrintable(QStringLiteral("row %1: %2 where one against another gives %3")
                                                         .arg(i)
                                                         .arg(QString::fromUtf8(names[order[i]]),
                                                              QString::fromUtf8(names[expected[i]]))));
    }
}

void TestMediaCatalog::mergedListMatchesAWholeRead()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray root = QFile::encodeName(QFileInfo(scratch.path()).canonicalFilePath());
    const QList<QByteArray> folders{"", "Album 1", "Album 10", "Album 2", "Album 2/Disc 1", "\xc3\xa9t\xc3\xa9"};
    for (const QByteArray &folder : folders)
        QVERIFY(::mkdir((root + '/' + folder).constData(), 0700) == 0 || folder.isEmpty());
    std::mt19937 random(21);
    auto pick = [&](const QList<QByteArray> &from) { return from.at(qsizetype(random() % from.size())); };
    auto fileName = [&] {
        static const QList<QByteArray> stems{"Track ", "track ", "\xc3\x89te ", "Zed ", "a", "10 - "};
        return pick(stems) + QByteArray::number(int(random() % 40)) + ".ogg";
    };
    for (int i = 0; i < 60; ++i)
        QVERIFY(writeEmptyFile(root + '/' + pick(folders) + '/' + fileName()));
    QVERIFY(ageFolders(root));

    LibraryCache library(root);
    library.refresh();
    for (int round = 0; round < 12; ++round) {
        QSet<QByteArray> touched;
        Names removed;
        for (int change = 0; change < 1 + int(random() % 4); ++change) {
            const QByteArray folder = pick(folders);
            const Names present = MediaCatalog::scan(root + (folder.isEmpty() ? "" : '/' + folder));
            if (random() % 2 == 0 || present.isEmpty()) {
                QVERIFY(writeEmptyFile(root + '/' + folder + '/' + fileName()));
            } else {
                const QByteArray name = pick(present);
                if (name.contains('/'))
                    continue; // in a folder below; only direct files change here
                QVERIFY(::unlink((root + '/' + folder + '/' + name).constData()) == 0);
                removed.append((folder.isEmpty() ? QByteArray() : folder + '/') + name);
            }
            touched.insert(folder);
        }
        QVERIFY(ageChangedFolders(root, 3000 - round));
        const LibraryCache::Update update = library.refresh();
        const Names listed = MediaCatalog::scan(root);
        QCOMPARE(update.list->transfer(), "START" + MediaCatalog::listText(listed));
        QVERIFY2(update.foldersRead <= touched.size(), qPrintable(QString::number(update.foldersRead)));
        // The names for "01", merged with the list: each listed name found where a command follows it,
        // and a name gone no longer.
        if (update.names) {
            for (const QByteArray &name : listed)
                QCOMPARE(update.names->longestPrefixOf(name + "02"), name);
            for (const QByteArray &name : std::as_const(removed))
                QVERIFY2(listed.contains(name) || update.names->longestPrefixOf(name) != name, name.constData());
        }
    }
}

// The names for finding where a name in "01" ends follow each read. A folder just written to may
// change again within its clock's tick, so it is read again at the next refresh, and only it.
void TestMediaCatalog::libraryKnowsTheNamesItListed()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray root = QFile::encodeName(QFileInfo(scratch.path()).canonicalFilePath());
    QVERIFY(::mkdir((root + "/old").constData(), 0700) == 0);
    QVERIFY(writeEmptyFile(root + "/old/z.ogg"));
    QVERIFY(ageFolders(root));
    QVERIFY(writeEmptyFile(root + "/a.ogg"));
    QVERIFY(writeEmptyFile(root + "/a.ogg.ogg"));

    LibraryCache library(root);
    const LibraryCache::Update first = library.refresh();
    QVERIFY(first.names);
    QCOMPARE(first.names->longestPrefixOf("a.ogg.ogg02"), QByteArray("a.ogg.ogg"));
    QVERIFY(first.names->isStartOfLongerName("a.ogg."));
    const LibraryCache::Update again = library.refresh();
    QCOMPARE(again.foldersRead, 1); // the root changed a moment ago: not trusted yet; "old" is
    QCOMPARE(again.list, first.list);

    QVERIFY(writeEmptyFile(root + "/b.ogg"));
    QVERIFY(ageChangedFolders(root, 1800));
    const LibraryCache::Update added = library.refresh();
    QVERIFY(added.names);
    QCOMPARE(added.names->longestPrefixOf("b.ogg"), QByteArray("b.ogg"));
    QCOMPARE(added.names->longestPrefixOf("old/z.ogg"), QByteArray("old/z.ogg"));
    QCOMPARE(library.refresh().foldersRead, 0);
    QCOMPARE(library.foldersRead(), 2 + 1 + 1);
}

// A folder that cannot be read, or a root that goes, leaves an empty list rather than a stale one.
void TestMediaCatalog::rootThatGoesEmptiesTheList()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray root = QFile::encodeName(QFileInfo(scratch.path()).canonicalFilePath()) + "/media";
    QVERIFY(::mkdir(root.constData(), 0700) == 0);
    QVERIFY(writeEmptyFile(root + "/a.ogg"));
    LibraryCache library(root);
    QCOMPARE(library.refresh().list->count(), 1);
    QVERIFY(::rename(root.constData(), (root + "-gone").constData()) == 0);
    QCOMPARE(library.refresh().list->transfer(), QByteArray("START"));
    QVERIFY(::rename((root + "-gone").constData(), root.constData()) == 0);
    QCOMPARE(library.refresh().list->transfer(), "START" + MediaCatalog::listText({"a.ogg"}));
}

void TestMediaCatalog::libraryKeepsWhatItRead_data()
{
    QTest::addColumn<qint64>("subfolderAge"); // seconds before now; negative: in the future
    QTest::addColumn<int>("foldersRead");     // by the second and third refresh together

    // A time ahead of the clock never comes "within the moments of a read"; it must not turn the cache off.
    QTest::newRow("subfolder dated years ahead is read once") << qint64(-5 * 365 * 24 * 3600) << 0;
    QTest::newRow("folders left alone are read once") << qint64(3600) << 0;
    // Read again each time, alone, but the same list each time: the clients' queues share one copy.
    QTest::newRow("subfolder just written is read again") << qint64(0) << 2;
}

void TestMediaCatalog::libraryKeepsWhatItRead()
{
    QFETCH(qint64, subfolderAge);
    QFETCH(int, foldersRead);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray root = QFile::encodeName(QFileInfo(scratch.path()).canonicalFilePath());
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("sub"))));
    QVERIFY(writeEmptyFile(root + "/a.ogg"));
    QVERIFY(writeEmptyFile(root + "/sub/b.ogg"));
    QVERIFY(ageFolders(root));
    const timeval stamp{::time(nullptr) - subfolderAge, 0};
    const timeval times[2] = {stamp, stamp};
    QVERIFY(::utimes((root + "/sub").constData(), times) == 0);

    LibraryCache library(root);
    const LibraryCache::Update first = library.refresh();
    QCOMPARE(first.list->transfer(), "START" + MediaCatalog::listText({"a.ogg", "sub/b.ogg"}));
    const int second = library.refresh().foldersRead;
    const LibraryCache::Update third = library.refresh();
    QCOMPARE(second + third.foldersRead, foldersRead);
    QCOMPARE(third.list, first.list);
}

void TestMediaCatalog::fallbackTitle_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("title");

    QTest::newRow("folder and extension go") << QByteArray("Album/Song.ogg") << QByteArray("Song");
    QTest::newRow("only the last extension goes") << QByteArray("a.b.flac") << QByteArray("a.b");
    // The dot in the folder's name does not count, since the folder goes before the extension is
    // looked for.
    QTest::newRow("no extension") << QByteArray("dir.d/README") << QByteArray("README");
    // Cutting at this dot would leave an empty title.
    QTest::newRow("leading dot is no extension") << QByteArray(".ogg") << QByteArray(".ogg");
}

void TestMediaCatalog::fallbackTitle()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, title);
    QCOMPARE(MediaCatalog::fallbackTitle(name), title);
}

// Sets up a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestMediaCatalog)
#include "tst_mediacatalog.moc"
