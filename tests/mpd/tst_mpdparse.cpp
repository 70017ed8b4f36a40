// Reading a player's MPD answers: status, song, idle and greeting, the names the window shows, and the
// clock between two statuses.
#include "mpd/MpdParse.h"

#include <QtTest>

using namespace mpd;

// QTest carries a PlayerStatus through a data table as a meta-type, and the macro that registers
// one must stand at global scope, which is why the name is spelled out in full despite the using
// line.
Q_DECLARE_METATYPE(mpd::PlayerStatus)
Q_DECLARE_METATYPE(mpd::Song)

namespace {

// Takes every field that statusAnswer compares, so a row cannot leave one out unnoticed. In
// volume, elapsed, duration and songId, -1 stands for unknown.
PlayerStatus status(PlayState state, int volume, bool random, double elapsed, double duration, int songId)
{
    PlayerStatus s;
    s.state = state;
    s.volume = volume;
    s.random = random;
    s.elapsed = elapsed;
    s.duration = duration;
    s.songId = songId;
    return s;
}

} // namespace

// The parsers are called directly on bytes written in the rows, so no daemon is needed. QTest
// pairs a test with its table by name (greeting with greeting_data): rename both together, or the
// test finds no data to fetch.
class TestMpdParse : public QObject
{
    Q_OBJECT

private slots:
    void statusAnswer_data();
    void statusAnswer();
    void songAnswer_data();
    void songAnswer();
    void changed();
    void greeting_data();
    void greeting();
    void displayTitle_data();
    void displayTitle();
    void formatTime_data();
    void formatTime();
    void elapsedBetweenStatuses_data();
    void elapsedBetweenStatuses();
};

void TestMpdParse::statusAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<PlayerStatus>("expected");

    // The answer gives the place twice, as 7 in time and 7.250 in elapsed, and the finer one must
    // win. The id expected is 2 from songid, not 1 from song or 3 from nextsongid.
    QTest::newRow("playing, as mpd 0.23 writes it")
        << QByteArray("volume: 40\nrepeat: 0\nrandom: 1\nsingle: 0\nconsume: 0\nplaylist: 4\nplaylistlength: 3\n"
                      "mixrampdb: 0\nstate: play\nsong: 1\nsongid: 2\ntime: 7:30\nelapsed: 7.250\nbitrate: 112\n"
                      "duration: 30.000\naudio: 44100:24:1\nnextsong: 2\nnextsongid: 3\n")
        << status(PlayState::Playing, 40, true, 7.25, 30, 2);
    // The fields come in another order here, and volume 0 is a real volume that must not turn into
    // the unknown -1.
    QTest::newRow("paused") << QByteArray("state: pause\nelapsed: 3.5\nduration: 10\nsongid: 1\nvolume: 0\n")
                            << status(PlayState::Paused, 0, false, 3.5, 10, 1);
    // The elapsed and duration sent with a stopped state are dropped, so both come out as -1,
    // while the volume of 55 is kept.
    QTest::newRow("stopped keeps no place") << QByteArray("volume: 55\nstate: stop\nelapsed: 3.5\nduration: 10\n")
                                            << status(PlayState::Stopped, 55, false, -1, -1, -1);
    QTest::newRow("no mixer: the volume is unknown") << QByteArray("volume: -1\nstate: stop\n")
                                                     << status(PlayState::Stopped, -1, false, -1, -1, -1);
    // 250 is not cut down to 100: a value outside the range says nothing about the real volume.
    QTest::newRow("a volume out of range is unknown") << QByteArray("volume: 250\nstate: stop\n")
                                                      << status(PlayState::Stopped, -1, false, -1, -1, -1);
    // With no elapsed or duration line, time is split at its colon: 12:200 gives a place of 12 and
    // a length of 200.
    QTest::newRow("only the old time field") << QByteArray("state: play\ntime: 12:200\nsongid: 5\n")
                                             << status(PlayState::Playing, -1, false, 12, 200, 5);
    QTest::newRow("a stream of no known length") << QByteArray("state: play\nelapsed: 99.1\nsongid: 5\n")
                                                 << status(PlayState::Playing, -1, false, 99.1, -1, 5);
    // Number readers commonly accept "nan", so it has to be turned away explicitly. An unreadable
    // place while playing counts as 0; the other unreadable values become -1.
    QTest::newRow("junk values are not numbers")
        << QByteArray("state: play\nelapsed: abc\nduration: nan\nvolume: x\nsongid: y\n")
        << status(PlayState::Playing, -1, false, 0, -1, -1);
    // Skipped are a line with no colon, one with an empty name and an empty one. The state line
    // ends in a carriage return, which must go before "pause" is recognised.
    QTest::newRow("lines of other forms are skipped") << QByteArray("garbage\n: x\nstate: pause\r\n\n")
                                                      << status(PlayState::Paused, -1, false, -1, -1, -1);
    QTest::newRow("an unknown state") << QByteArray("state: dancing\n") << status(PlayState::Unknown, -1, false, -1, -1, -1);
}

void TestMpdParse::statusAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(PlayerStatus, expected);
    const PlayerStatus got = parseStatus(answer);
    QCOMPARE(int(got.state), int(expected.state));
    QCOMPARE(got.volume, expected.volume);
    QCOMPARE(got.random, expected.random);
    // QCOMPARE allows doubles a tiny relative difference, but against an expected 0 the match must
    // be exact.
    QCOMPARE(got.elapsed, expected.elapsed);
    QCOMPARE(got.duration, expected.duration);
    QCOMPARE(got.songId, expected.songId);
}

void TestMpdParse::songAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("album");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("id");

    // The id comes from Id (1), not from Pos (0), and the colons inside the Last-Modified value
    // must not upset the split.
    QTest::newRow("all tags")
        << QByteArray("file: dir/one.ogg\nLast-Modified: 2026-12-19T00:14:00Z\nFormat: 44100:f:1\nArtist: The Band\n"
                      "Album: Tests\nTitle: Song One\nTime: 30\nduration: 30.000\nPos: 0\nId: 1\n")
        << "dir/one.ogg" << "Song One" << "The Band" << "Tests" << 30.0 << 1;
    // Only the first colon separates name from value, so Title gives "Intro: Part 1 " with its
    // last space. Trimming values as a whole would break this row.
    QTest::newRow("a value keeps its colons and spaces") << QByteArray("file: a.ogg\nTitle: Intro: Part 1 \n")
                                                         << "a.ogg" << "Intro: Part 1 " << "" << "" << -1.0 << -1;
    QTest::newRow("UTF-8 tags") << QByteArray("file: x.ogg\nArtist: Bj\xc3\xb6rk\n")
                                << "x.ogg" << "" << QString::fromUtf8("Bj\xc3\xb6rk") << "" << -1.0 << -1;
    // Time stands in for a missing duration line, as time does in a status.
    QTest::newRow("only the old Time field") << QByteArray("file: x.ogg\nTime: 61\n") << "x.ogg" << "" << "" << ""
                                             << 61.0 << -1;
    QTest::newRow("no song") << QByteArray() << "" << "" << "" << "" << -1.0 << -1;
}

void TestMpdParse::songAnswer()
{
    QFETCH(QByteArray, answer);
    const Song song = parseSong(answer);
    // QTEST fetches the expected value from the named column itself, so only the input needs a
    // QFETCH.
    QTEST(song.file, "file");
    QTEST(song.title, "title");
    QTEST(song.artist, "artist");
    QTEST(song.album, "album");
    QTEST(song.duration, "duration");
    QTEST(song.id, "id");
}

void TestMpdParse::changed()
{
    // The names keep the order of the lines. The extra parentheses stop the macro from splitting
    // the braced list at its comma.
    QCOMPARE(parseChanged("changed: player\nchanged: mixer\n"), (QStringList{"player", "mixer"}));
    // An empty answer gives an empty list, not a list holding one empty name.
    QCOMPARE(parseChanged(""), QStringList());
}

void TestMpdParse::greeting_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("version"); // null: not a greeting
    QTest::newRow("mpd") << QByteArray("OK MPD 0.23.5") << "0.23.5";
    QTest::newRow("with its line end") << QByteArray("OK MPD 0.23.0\n") << "0.23.0";
    // The greeting must open the line: the same words further in do not make the player an MPD
    // one.
    QTest::newRow("a Quillory-wire player's title") << QByteArray("CODE_11OK MPD 0.23") << QString();
    QTest::newRow("HTTP") << QByteArray("HTTP/1.1 400 Bad Request") << QString();
    QTest::newRow("no version") << QByteArray("OK MPD ") << QString();
    // A bad character refuses the whole line; the version is not cut back to 0.23.
    QTest::newRow("junk for a version") << QByteArray("OK MPD 0.23; rm") << QString();
    QTest::newRow("lower case") << QByteArray("ok mpd 0.23.0") << QString();
}

void TestMpdParse::greeting()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, version);
    const std::optional<QString> got = greetingVersion(line);
    // A null QString marks the rows that are no greeting, so those rows need QString(): an empty
    // but non-null string would count as an expected version.
    QCOMPARE(got.has_value(), !version.isNull());
    if (got)
        QCOMPARE(*got, version);
}

void TestMpdParse::displayTitle_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("shown");
    QTest::newRow("artist and title") << "d/a.ogg" << "Song" << "Band" << QString::fromUtf8("Band \xe2\x80\x93 Song");
    QTest::newRow("title only") << "d/a.ogg" << "Song" << "" << "Song";
    // An artist without a title is not shown at all; the name after the last slash is, so
    // d/e/a.ogg gives a.ogg.
    QTest::newRow("artist only: the file name") << "d/e/a.ogg" << "" << "Band" << "a.ogg";
    QTest::newRow("no tags, no folder") << "a.ogg" << "" << "" << "a.ogg";
    QTest::newRow("no song") << "" << "" << "" << "";
}

void TestMpdParse::displayTitle()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    Song song;
    song.file = file;
    song.title = title;
    song.artist = artist;
    // The qualifier is needed: inside the class, the test's own displayTitle hides the function of
    // that name. The same goes for formatTime below.
    QTEST(mpd::displayTitle(song), "shown");
}

void TestMpdParse::formatTime_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0:00";
    // Rounding would show 1:00 before the minute is over.
    QTest::newRow("a fraction is cut, not rounded up") << 59.9 << "0:59";
    QTest::newRow("minutes") << 725.0 << "12:05";
    // 3723 is 3600 + 2 * 60 + 3. Once there are hours, the minutes are padded to two digits.
    QTest::newRow("hours") << 3723.0 << "1:02:03";
    QTest::newRow("unknown") << -1.0 << "-:--";
}

void TestMpdParse::formatTime()
{
    QFETCH(double, seconds);
    QTEST(mpd::formatTime(seconds), "text");
}

void TestMpdParse::elapsedBetweenStatuses_data()
{
    QTest::addColumn<PlayerStatus>("at");
    QTest::addColumn<qint64>("sinceMs");
    QTest::addColumn<double>("elapsed");
    // 10 s plus 2500 ms gives 12.5.
    QTest::newRow("playing moves with the clock") << status(PlayState::Playing, 50, false, 10, 30, 1) << qint64(2500) << 12.5;
    QTest::newRow("paused stands still") << status(PlayState::Paused, 50, false, 10, 30, 1) << qint64(2500) << 10.0;
    // 29 + 5 would be 34, so the length of 30 caps it. The next row has the same numbers with an
    // unknown length, where -1 must not act as a cap.
    QTest::newRow("never past the end") << status(PlayState::Playing, 50, false, 29, 30, 1) << qint64(5000) << 30.0;
    QTest::newRow("no length: goes on") << status(PlayState::Playing, 50, false, 29, -1, 1) << qint64(5000) << 34.0;
    QTest::newRow("stopped has no place") << status(PlayState::Stopped, 50, false, -1, -1, -1) << qint64(5000) << -1.0;
    // Taking -500 ms at its word would give 9.5 and move the shown time backwards; it counts as 0
    // ms.
    QTest::newRow("a clock gone back counts as none") << status(PlayState::Playing, 50, false, 10, 30, 1) << qint64(-500) << 10.0;
}

void TestMpdParse::elapsedBetweenStatuses()
{
    QFETCH(PlayerStatus, at);
    QFETCH(qint64, sinceMs);
    QTEST(elapsedAt(at, sinceMs), "elapsed");
}

// No widgets are used, so the test runs on a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestMpdParse)
#include "tst_mpdparse.moc"
