// The MPD face's parts on their own: request lines split as clients write them, the queue's
// choice of what follows in each play mode, and the option that places the face.
#include "mpdack.h"
#include "mpdtokenizer.h"
#include "playeroptions.h"
#include "playqueue.h"

#include <QTemporaryDir>
#include <QTest>

using Tokens = QList<QByteArray>;
using Positions = QList<qsizetype>;

// Qt Test calls each private slot as a test, except those ending in _data, which fill the table
// for the slot of the same name; that slot then runs once per row.
class TestMpdParts : public QObject
{
    Q_OBJECT

private slots:
    void tokenize_data();
    void tokenize();
    void ackLine();
    void followOn_data();
    void followOn();
    void randomRoundPlaysEachSongOnce();
    void editsKeepIdsAndTellChanges();
    void mpdListenOption_data();
    void mpdListenOption();
};

void TestMpdParts::tokenize_data()
{
    // QFETCH finds a column by its name and type, so both must match here and in the test slot.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Tokens>("tokens");
    QTest::addColumn<int>("error"); // the ACK's number, 0 for none

    QTest::newRow("bare command") << QByteArray("status") << Tokens{"status"} << 0;
    QTest::newRow("unquoted argument, as some clients send play") << QByteArray("play 3") << Tokens{"play", "3"} << 0;
    QTest::newRow("quoted argument with a blank") << QByteArray("add \"a b/c d.ogg\"") << Tokens{"add", "a b/c d.ogg"} << 0;
    QTest::newRow("escaped quote and backslash") << QByteArray(R"(add "say \"hi\" \\ there")")
                                                 << Tokens{"add", R"(say "hi" \ there)"} << 0;
    QTest::newRow("tabs and repeated blanks") << QByteArray("seek\t 1   \"20\"") << Tokens{"seek", "1", "20"} << 0;
    // An empty pair of quotes still counts as an argument, so two tokens come back, the second of
    // length zero.
    QTest::newRow("empty quoted argument") << QByteArray("lsinfo \"\"") << Tokens{"lsinfo", ""} << 0;
    // Each \xe9 escape ends because the next character, t or a dot, is no hex digit; a letter from
    // a to f there would be taken into the escape.
    QTest::newRow("bytes that are no UTF-8 stay as they are") << QByteArray("add \"\xe9t\xe9.ogg\"")
                                                               << Tokens{"add", "\xe9t\xe9.ogg"} << 0;
    // Rows that expect an error leave the tokens empty, as the call throws and there is no list to
    // compare.
    QTest::newRow("open quote") << QByteArray("add \"a.ogg") << Tokens{} << int(MpdAck::Arg);
    QTest::newRow("text glued to a closing quote") << QByteArray("add \"a\"b") << Tokens{} << int(MpdAck::Arg);
    QTest::newRow("a name that is no word") << QByteArray("st@tus") << Tokens{} << int(MpdAck::Unknown);
    QTest::newRow("a quoted name") << QByteArray("\"status\"") << Tokens{} << int(MpdAck::Unknown);
}

void TestMpdParts::tokenize()
{
    QFETCH(QByteArray, line);
    QFETCH(Tokens, tokens);
    QFETCH(int, error);
    try {
        const Tokens got = tokenizeMpdLine(line);
        // Reached only when nothing was thrown, so a row that expects an error fails here with its
        // nonzero number.
        QCOMPARE(error, 0);
        QCOMPARE(got, tokens);
    } catch (const MpdAck &ack) {
        QCOMPARE(int(ack.code), error);
    }
}

// In the expected line, 50 is the code of NoExist, 2 the number passed in and the braces hold the
// command; the line feed in the reason becomes a blank, which leaves only the one that ends the
// answer.
void TestMpdParts::ackLine()
{
    // A reason that holds a line feed (a file name) must not end the answer early.
    QCOMPARE(formatAck({MpdAck::NoExist, "Cannot play a\nb.ogg"}, 2, "play"),
             QByteArray("ACK [50@2] {play} Cannot play a b.ogg\n"));
}

// Each row: the queue's size, the current song, the modes, and what follows at a track end,
// with "next" and "previous".
void TestMpdParts::followOn_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<int>("single");
    QTest::addColumn<int>("followOn");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("previous");

    // The column carries the mode as an int, and the test casts it back to the enum.
    const int off = int(PlayQueue::Single::Off);
    const int on = int(PlayQueue::Single::On);
    const int oneshot = int(PlayQueue::Single::Oneshot);
    // Positions count from 0 and -1 means none: with song 1 of three current, 2 follows, next
    // gives 2 and previous gives 0.
    QTest::newRow("in the middle") << 3 << 1 << false << off << 2 << 2 << 0;
    QTest::newRow("the last song: the remote-control clients choose") << 3 << 2 << false << off << -1 << -1 << 1;
    QTest::newRow("the last song with repeat goes round") << 3 << 2 << true << off << 0 << 0 << 1;
    QTest::newRow("the first song with repeat, previous goes round") << 3 << 0 << true << off << 1 << 1 << 2;
    // Single holds back only the automatic advance: followOn gives -1 while next still gives 2.
    QTest::newRow("single stops after the song, next still moves") << 3 << 1 << false << on << -1 << 2 << 0;
    QTest::newRow("single with repeat plays the song again") << 3 << 1 << true << on << 1 << 2 << 0;
    QTest::newRow("oneshot stops like single") << 3 << 0 << false << oneshot << -1 << 1 << -1;
    // Repeat has no place to go round from without a current song, so all three answers are -1.
    QTest::newRow("no current song: nothing follows") << 3 << -1 << true << off << -1 << -1 << -1;
    QTest::newRow("one song with repeat") << 1 << 0 << true << off << 0 << 0 << 0;
}

void TestMpdParts::followOn()
{
    QFETCH(int, size);
    QFETCH(int, current);
    QFETCH(bool, repeat);
    QFETCH(int, single);
    QFETCH(int, followOn);
    QFETCH(int, next);
    QFETCH(int, previous);

    PlayQueue queue;
    QList<int> ids;
    for (int i = 0; i < size; ++i)
        ids.append(queue.add("song" + QByteArray::number(i)));
    // The table names a position but the queue takes an id, hence the list of ids; -1 leaves the
    // new queue without a current song.
    if (current >= 0)
        queue.setCurrentId(ids.at(current));
    queue.setRepeat(repeat);
    queue.setSingle(PlayQueue::Single(single));
    QCOMPARE(queue.followOn(), qsizetype(followOn));
    QCOMPARE(queue.next(), qsizetype(next));
    QCOMPARE(queue.previous(), qsizetype(previous));
}

// Random mode: a round from the current song plays every song once, a song added meanwhile too,
// and without repeat it ends.
void TestMpdParts::randomRoundPlaysEachSongOnce()
{
    PlayQueue queue;
    queue.seed(7);
    for (int i = 0; i < 8; ++i)
        queue.add("song" + QByteArray::number(i));
    // Made current before random is switched on, song 3 opens the round and so already counts as
    // played.
    queue.setCurrentId(queue.at(3).id);
    queue.setRandom(true);
    QSet<qsizetype> played{3};
    bool added = false;
    // A position met twice fails the test, so the loop cannot run on for ever even if followOn
    // never gave -1.
    for (qsizetype next; (next = queue.followOn()) >= 0;) {
        QVERIFY2(!played.contains(next), qPrintable(QString::number(next)));
        played.insert(next);
        // followOn only tells what comes next; the round moves on when that song is made current.
        queue.setCurrentId(queue.at(next).id);
        if (!added) {
            // The late song goes in after the first step and lands at the end, so the positions
            // already noted still name the same songs.
            queue.add("late");
            added = true;
        }
    }
    // Eight songs at the start and the late one make nine.
    QCOMPARE(played.size(), 9);
    queue.setRepeat(true);
    QVERIFY(queue.followOn() >= 0);
}

void TestMpdParts::editsKeepIdsAndTellChanges()
{
    PlayQueue queue;
    const int a = queue.add("a");
    const int b = queue.add("b");
    const int c = queue.add("c");
    const int d = queue.add("d");
    queue.setCurrentId(c);
    const quint32 before = queue.version();

    // The range is first and one past the last, then the target: a b c d becomes d a b c. Every
    // position now holds another song, so all four are told as changed, and the current song c
    // goes from 2 to 3.
    queue.move(3, 4, 0); // d first
    QCOMPARE(queue.positionOf(d), 0);
    QCOMPARE(queue.positionOf(a), 1);
    QCOMPARE(queue.current(), 3);
    QCOMPARE(queue.changedSince(before), (Positions{0, 1, 2, 3}));

    const quint32 moved = queue.version();
    // d a b c becomes d b c: positions 1 and 2 hold new songs, 0 is untouched, and the vanished
    // position 3 is not listed.
    queue.remove(1, 2); // a
    QCOMPARE(queue.changedSince(moved), (Positions{1, 2}));
    QCOMPARE(queue.positionOf(a), -1);
    QCOMPARE(queue.positionOf(b), 1);
    QCOMPARE(queue.current(), 2);

    queue.remove(2, 3); // the current song
    // Removing the current song passes the role to no neighbour, so nothing follows either.
    QCOMPARE(queue.current(), -1);
    QCOMPARE(queue.followOn(), -1);

    const int e = queue.add("e", 0);
    QCOMPARE(queue.positionOf(e), 0);
    QVERIFY(e > d); // ids are never reused
    queue.clear();
    QCOMPARE(queue.size(), 0);
    // Clearing does not start the version over, so a number noted earlier stays comparable.
    QVERIFY(queue.version() > moved);
}

void TestMpdParts::mpdListenOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("listen"); // PlayerSettings::MpdListen, -1 for an error
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");

    using Listen = PlayerSettings::MpdListen;
    QTest::newRow("not given: beside the other port") << QStringList{} << int(Listen::Default) << QString() << 0;
    QTest::newRow("address and port") << QStringList{"--mpd-listen", "0.0.0.0:6601"} << int(Listen::Given) << "0.0.0.0"
                                      << 6601;
    // The brackets keep the address's colons apart from the one before the port, and are not part
    // of the parsed address.
    QTest::newRow("IPv6 in brackets") << QStringList{"--mpd-listen", "[::1]:6600"} << int(Listen::Given) << "::1" << 6600;
    QTest::newRow("none") << QStringList{"--mpd-listen", "none"} << int(Listen::Off) << QString() << 0;
    QTest::newRow("a port alone") << QStringList{"--mpd-listen", "6600"} << -1 << QString() << 0;
    // Ports end at 65535.
    QTest::newRow("a port too big") << QStringList{"--mpd-listen", "127.0.0.1:70000"} << -1 << QString() << 0;
}

void TestMpdParts::mpdListenOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, listen);
    QFETCH(QString, address);
    QFETCH(int, port);

    QTemporaryDir folder;
    // The list is laid out like a command line: program name, the option under test, then an
    // existing folder.
    const ParsedOptions parsed = parsePlayerOptions(QStringList{"quillory-player"} + arguments + QStringList{folder.path()});
    // In error rows the address and port columns go unused; the message must begin with the
    // option's name.
    if (listen < 0) {
        QVERIFY(!parsed.options);
        QVERIFY2(parsed.message.startsWith(u"--mpd-listen"), qPrintable(parsed.message));
        return;
    }
    QVERIFY2(parsed.options, qPrintable(parsed.message));
    const PlayerSettings &settings = parsed.options->settings;
    QCOMPARE(int(settings.mpdListen), listen);
    // Rows without an address, the default and none, check only the mode and the port.
    if (!address.isEmpty())
        QCOMPARE(settings.mpdAddress, QHostAddress(address));
    QCOMPARE(int(settings.mpdPort), port);
}

QTEST_GUILESS_MAIN(TestMpdParts)
#include "tst_mpdparts.moc"
