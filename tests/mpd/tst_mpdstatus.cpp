// The window's reader of a player's MPD face against Debian's real music daemon, with mpc as the
// observer that nobody here wrote: what it reads, how it follows changes made elsewhere, the commands
// it sends, and that it tries once and gives up quietly where there is no face.
#include "FakeRemote.h"
#include "MpdServer.h"

#include "mpd/MpdStatus.h"

#include <QtTest>

namespace {

// The last track carries no title, artist or album, so a case can check that a song without tags
// is still known by its file. At 30 seconds each, a seek to 15 or 20 leaves enough song for the
// checks that follow.
const QList<MpdServer::Track> kTracks{
    {"one.ogg", "Song One", "The Band", "Tests", 30},
    {"two.ogg", "Song Two", "The Band", "Tests", 30},
    {"plain.ogg", "", "", "", 30},
};

bool waitFor(const std::function<bool()> &condition, int ms = 5000)
{
    return FakeRemote::waitUntil(condition, ms);
}

} // namespace

// Qt Test calls init() before each test function and again before each row of its _data table, so
// a row never sees the volume, random mode or song that the row before it left behind.
class TestMpdStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readsWhatPlays();
    void followsChangesMadeElsewhere_data();
    void followsChangesMadeElsewhere();
    void commands_data();
    void commands();
    void seekFromElsewhereIsAJump();
    void noFace_data();
    void noFace();
    void serverGoneIsFaceDown();

private:
    // One server serves all the cases. It is built in initTestCase(), and init() puts its queue
    // and options back.
    std::unique_ptr<MpdServer> m_mpd;
};

void TestMpdStatus::initTestCase()
{
    m_mpd = std::make_unique<MpdServer>(kTracks);
    QVERIFY2(m_mpd->isRunning(), qPrintable(m_mpd->error()));
}

// Every case starts from the same queue: the three songs, the first playing at its start.
void TestMpdStatus::init()
{
    // serverGoneIsFaceDown() stops the shared server, so whichever case runs after it needs the
    // server started again.
    if (!m_mpd->isRunning())
        QVERIFY(m_mpd->start());
    bool ok = false;
    m_mpd->mpc({"-q", "clear"}, &ok);
    QVERIFY(ok);
    m_mpd->mpc({"-q", "add", "one.ogg"});
    m_mpd->mpc({"-q", "add", "two.ogg"});
    m_mpd->mpc({"-q", "add", "plain.ogg"});
    // The random rows leave this mode on, and "next" could then pick something other than the
    // second song.
    m_mpd->mpc({"-q", "random", "off"});
    // The cases later wait for 30, 45 or 20. Starting from 50 means that none of those waits can
    // be met by the old value.
    m_mpd->mpc({"-q", "volume", "50"});
    // mpc counts queue places from 1, so this is one.ogg. Checking this command also catches an
    // empty queue, where there would be nothing to play.
    m_mpd->mpc({"-q", "play", "1"}, &ok);
    QVERIFY(ok);
}

void TestMpdStatus::readsWhatPlays()
{
    MpdStatus face;
    face.setConfiguredPort(m_mpd->port());
    // The spy has to exist before start(), or an early signal would go unrecorded and the wait
    // below would time out.
    QSignalSpy up(&face, &MpdStatus::upChanged);
    face.start(FakeRemote::host());
    QVERIFY(up.wait());
    QCOMPARE(up.first().first().toBool(), true);
    QVERIFY(face.isUp());
    QVERIFY(face.version().startsWith("0."));
    QCOMPARE(int(face.status().state), int(mpd::PlayState::Playing));
    QCOMPARE(face.status().volume, 50);
    QCOMPARE(face.status().duration, 30.0);
    QCOMPARE(face.song().title, QStringLiteral("Song One"));
    QCOMPARE(face.song().artist, QStringLiteral("The Band"));
    QCOMPARE(face.song().album, QStringLiteral("Tests"));
    QCOMPARE(face.song().file, QStringLiteral("one.ogg"));

    // Between two statuses the clock moves on its own; nothing is asked of the player meanwhile (once
    // the song's start has settled: the decoder reports the stream's format a moment after "play").
    FakeRemote::pause(700);
    const double first = face.elapsed();
    // The spy starts only after the settling pause. If it stays empty while elapsed() grows by
    // about 1.5 seconds, the position was worked out locally and not brought by a new status.
    QSignalSpy changed(&face, &MpdStatus::changed);
    FakeRemote::pause(1500);
    const double later = face.elapsed();
    QVERIFY2(later - first > 1.2 && later - first < 1.8, qPrintable(QStringLiteral("%1 -> %2").arg(first).arg(later)));
    QCOMPARE(changed.size(), 0);
    QVERIFY(qAbs(m_mpd->elapsed() - later) <= 1.5);
}

void TestMpdStatus::followsChangesMadeElsewhere_data()
{
    QTest::addColumn<QStringList>("mpc");
    // This text is a key into the table of conditions in the test. A key with no entry there
    // yields an empty std::function, which throws when called, so new rows need a matching entry.
    QTest::addColumn<QString>("check");
    QTest::newRow("volume") << QStringList{"volume", "30"} << "volume 30";
    QTest::newRow("pause") << QStringList{"pause"} << "paused";
    QTest::newRow("stop") << QStringList{"stop"} << "stopped";
    QTest::newRow("random") << QStringList{"random", "on"} << "random";
    QTest::newRow("next song") << QStringList{"next"} << "song two";
    QTest::newRow("a song with no tags") << QStringList{"play", "3"} << "plain";
}

// Another client's change reaches the reader through its idle, at once.
void TestMpdStatus::followsChangesMadeElsewhere()
{
    QFETCH(QStringList, mpc);
    QFETCH(QString, check);

    MpdStatus face;
    face.setConfiguredPort(m_mpd->port());
    face.start(FakeRemote::host());
    // The face must be up before mpc changes anything. Otherwise the first status could already
    // hold the change, and the row would pass without following it.
    QVERIFY(waitFor([&] { return face.isUp(); }));
    QSignalSpy changed(&face, &MpdStatus::changed);
    bool ok = false;
    m_mpd->mpc(QStringList{"-q"} + mpc, &ok);
    QVERIFY(ok);
    // Only the row's own condition is ever called. "stopped" also expects a negative elapsed(),
    // which is how the reader says that there is no position, and "song two" expects the clock to
    // have begun again near zero.
    const QHash<QString, std::function<bool()>> checks{
        {"volume 30", [&] { return face.status().volume == 30; }},
        {"paused", [&] { return face.status().state == mpd::PlayState::Paused; }},
        {"stopped", [&] { return face.status().state == mpd::PlayState::Stopped && face.elapsed() < 0; }},
        {"random", [&] { return face.status().random; }},
        {"song two", [&] { return face.song().title == "Song Two" && face.elapsed() < 2; }},
        {"plain", [&] { return face.song().file == "plain.ogg" && face.song().title.isEmpty(); }},
    };
    QVERIFY(waitFor(checks.value(check), 2000));
    QVERIFY(changed.size() >= 1);
}

void TestMpdStatus::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("seek") << "seek";
    QTest::newRow("volume") << "volume";
    QTest::newRow("random") << "random";
    QTest::newRow("two at once") << "two";
}

// Commands end the idle first; the player does them and the reader sees the outcome.
void TestMpdStatus::commands()
{
    QFETCH(QString, command);

    MpdStatus face;
    face.setConfiguredPort(m_mpd->port());
    face.start(FakeRemote::host());
    QVERIFY(waitFor([&] { return face.isUp(); }));
    QSignalSpy seeked(&face, &MpdStatus::seeked);
    if (command == "seek") {
        face.seek(20);
        // The song began at about 0, so playing on for the two seconds allowed could not reach
        // 19.5. Only the seek can satisfy this.
        QVERIFY(waitFor([&] { return face.elapsed() >= 19.5; }, 2000));
        // The reader's own seek is reported as a jump too, and just once, not once for the command
        // and again for the status that follows.
        QVERIFY(seeked.size() == 1);
        QVERIFY(qAbs(m_mpd->elapsed() - 20) <= 1.5);
    } else if (command == "volume") {
        face.setVolume(45);
        QVERIFY(waitFor([&] { return face.status().volume == 45; }, 2000));
        QVERIFY(m_mpd->mpc({}).contains("volume: 45%"));
    } else if (command == "random") {
        face.setRandom(true);
        QVERIFY(waitFor([&] { return face.status().random; }, 2000));
        QVERIFY(m_mpd->mpc({}).contains("random: on"));
    } else {
        // The second command is given with no wait for the outcome of the first, and both must
        // take effect.
        face.setVolume(20);
        face.setRandom(true);
        QVERIFY(waitFor([&] { return face.status().volume == 20 && face.status().random; }, 2000));
        QVERIFY(m_mpd->mpc({}).contains("volume: 20%"));
    }
    QVERIFY(face.isUp());
}

void TestMpdStatus::seekFromElsewhereIsAJump()
{
    MpdStatus face;
    face.setConfiguredPort(m_mpd->port());
    face.start(FakeRemote::host());
    QVERIFY(waitFor([&] { return face.isUp(); }));
    QSignalSpy seeked(&face, &MpdStatus::seeked);
    m_mpd->mpc({"-q", "seek", "15"});
    QVERIFY(seeked.wait(2000));
    // The signal carries the new position in seconds. The margin allows for playback going on
    // between the seek and the report.
    QVERIFY(qAbs(seeked.first().first().toDouble() - 15) < 1.5);
    // Pausing and playing on is no jump.
    m_mpd->mpc({"-q", "pause"});
    // The pause gives the paused state time to reach the reader before playing resumes, so that
    // both changes are really followed. The count must stay at the one jump made above.
    FakeRemote::pause(300);
    m_mpd->mpc({"-q", "play"});
    FakeRemote::pause(500);
    QCOMPARE(seeked.size(), 1);
}

void TestMpdStatus::noFace_data()
{
    QTest::addColumn<QString>("peer");
    QTest::newRow("a Quillory-wire player: silent, then given up") << "silent";
    QTest::newRow("something else greets") << "http";
    QTest::newRow("refused") << "refused";
    QTest::newRow("turned off") << "off";
}

// No face: one attempt at most, nothing sent, and the reader stays down.
void TestMpdStatus::noFace()
{
    QFETCH(QString, peer);

    FakeRemote other;
    QVERIFY(other.isListening());
    // The number comes from a listener that really ran, so in the "refused" row it is a valid port
    // that has just been closed.
    quint16 port = other.port();
    if (peer == "refused")
        other.stopListening();
    MpdStatus face;
    // Port 0 turns the face off. The listener stays open in that row, so a client count of zero
    // proves that no attempt was made, not that one failed.
    face.setConfiguredPort(peer == "off" ? 0 : port);
    QSignalSpy up(&face, &MpdStatus::upChanged);
    face.start(FakeRemote::host());
    if (peer == "silent" || peer == "http") {
        QVERIFY(other.waitForClient());
        if (peer == "http")
            other.send("HTTP/1.0 200 OK\r\n\r\n");
        // The silent peer is dropped only when the greeting wait runs out, so the limit is that
        // wait plus two seconds.
        QVERIFY(other.waitForClientGone(MpdStatus::kGreetingWaitMs + 2000));
        QCOMPARE(other.received(), QByteArray());
    }
    // Where no connection is expected there is no event to wait for, so a longer pause gives an
    // unwanted attempt time to show. In the other rows the connection has already ended, and the
    // pause would reveal a second try.
    FakeRemote::pause(peer == "refused" || peer == "off" ? 300 : 100);
    QCOMPARE(other.clientCount(), peer == "silent" || peer == "http" ? 1 : 0);
    QVERIFY(!face.isUp());
    QCOMPARE(up.size(), 0);
}

void TestMpdStatus::serverGoneIsFaceDown()
{
    MpdStatus face;
    face.setConfiguredPort(m_mpd->port());
    face.start(FakeRemote::host());
    QVERIFY(waitFor([&] { return face.isUp(); }));
    // Made after the face is up, so the first signal recorded is the one for going down.
    QSignalSpy up(&face, &MpdStatus::upChanged);
    m_mpd->stop();
    QVERIFY(up.wait());
    QCOMPARE(up.first().first().toBool(), false);
    QVERIFY(!face.isUp());
    QCOMPARE(face.elapsed(), -1.0);
}

QTEST_GUILESS_MAIN(TestMpdStatus)
#include "tst_mpdstatus.moc"
