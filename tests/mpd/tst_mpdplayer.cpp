// A music daemon as the player (Debian's real mpd, observed with mpc): the window's own handlers run
// over it unchanged, and the user's queue stays theirs. A player of the window's own wire hears
// nothing before its kind is known.
#include "DaemonWindow.h"

#include "ui/PictureButton.h"

#include <QLabel>
#include <QtTest>

namespace {

// The 3-second songs are there to end during a test, the 60-second ones to outlast it unless a
// test seeks. The songs under theirs/ have no artist, so the window shows their title alone, as in
// "Theirs B".
QList<MpdServer::Track> tracks()
{
    QList<MpdServer::Track> list;
    for (int i = 1; i <= 5; ++i)
        list.append({QStringLiteral("short/%1.ogg").arg(i), QStringLiteral("Short %1").arg(i), "Tones", "", 3});
    list.append({"long.ogg", "Long", "Tones", "", 60});
    list.append({"long2.ogg", "Long Two", "Tones", "", 60});
    list.append({"theirs/a.ogg", "Theirs A", "", "", 60});
    list.append({"theirs/b.ogg", "Theirs B", "", "", 60});
    list.append({"theirs/c.ogg", "Theirs C", "", "", 60});
    return list;
}

} // namespace

// Each test on the daemon opens a window of its own and checks the outcome mostly through mpc, a
// second client, so that it is the daemon's word that counts and not only the window's. The daemon
// is shared, and init() puts it back to a known state, so the tests do not depend on their order.
class TestMpdPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void remoteListIsTheServersFiles();
    void doubleClickPlaysThatFile();
    void transport_data();
    void transport();
    void theirQueueStays();
    void advanceWalksTheList();
    void anotherClientsNextIsNoTrackEnd();
    void nextBeforeTheEndReplacesWhatWasPlaced();
    void serverGoneIsAClose();
    void wirePlayerHearsNothingBeforeItsKindIsKnown();

private:
    std::unique_ptr<MpdServer> m_mpd;
};

void TestMpdPlayer::initTestCase()
{
    m_mpd = std::make_unique<MpdServer>(tracks());
    // A failure here makes QTest skip the tests, with the daemon's own error as the reason.
    QVERIFY2(m_mpd->isRunning(), qPrintable(m_mpd->error()));
}

void TestMpdPlayer::init()
{
    // serverGoneIsAClose leaves the daemon stopped, so whatever runs after it has to start it
    // again.
    if (!m_mpd->isRunning())
        QVERIFY(m_mpd->start());
    bool ok = false;
    m_mpd->mpc({"-q", "stop"});
    // Only this result is checked: songs left over in the queue would spoil the tests that compare
    // the whole playlist.
    m_mpd->mpc({"-q", "clear"}, &ok);
    QVERIFY(ok);
    // In single mode the daemon would stop after one song instead of going on to the next.
    m_mpd->mpc({"-q", "single", "off"});
    // The volume rows of transport() count from 50: one click up gives 60, one down gives 40.
    m_mpd->mpc({"-q", "volume", "50"});
}

void TestMpdPlayer::remoteListIsTheServersFiles()
{
    DaemonWindow dw(*m_mpd);
    QVERIFY(dw.connect());
    QVERIFY(dw.w->Winsock->playerSpeaksMpd());
    const QStringList listall = QString::fromUtf8(m_mpd->mpc({"listall"})).split(u'\n');
    // Comparing the lists whole checks the order as well as the names.
    QCOMPARE(dw.files(), listall);
    QCOMPARE(dw.w->MousePointer(), int(frmMain::vbDefault));
}

void TestMpdPlayer::doubleClickPlaysThatFile()
{
    DaemonWindow dw(*m_mpd);
    QVERIFY(dw.connect());
    dw.play("long.ogg");
    // The command reaches the daemon some time after the click, so its state is waited for and not
    // read once.
    QTRY_COMPARE(m_mpd->mpc({"current", "-f", "%file%"}), QByteArray("long.ogg"));
    QTRY_COMPARE(dw.w->lblTrack->text(), QString::fromUtf8("Tones \xe2\x80\x93 Long"));
    QVERIFY(m_mpd->mpc({}).contains("[playing]"));
}

void TestMpdPlayer::transport_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("status"); // in mpc's status afterwards
    QTest::newRow("Pause") << "cmdPause" << QByteArray("[paused]");
    // This text is in mpc's status before the click too, so it proves little by itself; the
    // further check for cmdStop in transport() is the one that shows playback ended.
    QTest::newRow("Stop") << "cmdStop" << QByteArray("volume: 50%");
    QTest::newRow("Volume up") << "cmdUp" << QByteArray("volume: 60%");
    QTest::newRow("Volume down") << "cmdDown" << QByteArray("volume: 40%");
}

void TestMpdPlayer::transport()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, status);
    DaemonWindow dw(*m_mpd);
    QVERIFY(dw.connect());
    dw.play("long.ogg");
    QTRY_VERIFY(m_mpd->mpc({}).contains("[playing]"));
    // The column holds the button's object name, by which findChild looks it up.
    QTest::mouseClick(dw.w->findChild<PictureButton *>(button), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_mpd->mpc({}).contains(status), 3000);
    if (button == "cmdStop")
        QTRY_VERIFY(!m_mpd->mpc({}).contains("[playing]"));
    // Play after Pause must take the song up again.
    if (button == "cmdPause") {
        QTest::mouseClick(dw.w->cmdPlay, Qt::LeftButton);
        QTRY_VERIFY(m_mpd->mpc({}).contains("[playing]"));
    }
}

// Songs another client queued are still queued after Quillory played, and what Quillory added goes
// once played.
void TestMpdPlayer::theirQueueStays()
{
    for (const char *f : {"theirs/a.ogg", "theirs/b.ogg", "theirs/c.ogg"})
        m_mpd->mpc({"-q", "add", f});
    DaemonWindow dw(*m_mpd);
    QVERIFY(dw.connect());
    dw.play("long.ogg");
    QTRY_COMPARE(m_mpd->mpc({"current", "-f", "%file%"}), QByteArray("long.ogg"));
    dw.play("long2.ogg");
    QTRY_COMPARE(m_mpd->mpc({"current", "-f", "%file%"}), QByteArray("long2.ogg"));
    // The second play makes long.ogg leave, and long2.ogg stands behind the three songs, which
    // keep their order. The removal may come after the song change, hence the wait.
    QTRY_COMPARE(m_mpd->mpc({"playlist", "-f", "%file%"}), QByteArray("theirs/a.ogg\ntheirs/b.ogg\ntheirs/c.ogg\nlong2.ogg"));
}

// Track ends walk the remote list in order, each song once, through the window's own Next.
void TestMpdPlayer::advanceWalksTheList()
{
    DaemonWindow dw(*m_mpd);
    QVERIFY(dw.connect());
    QStringList titles;
    // Connected before the first play, or the title of Short 1 could be missed.
    QObject::connect(dw.w, &frmMain::trackTitleShown, dw.w, [&titles](const QString &t) { titles << t; });
    dw.play("short/1.ogg");
    // Four titles take three track ends, about 9 s of music, so 20 s leaves room for a slow
    // machine.
    QTRY_VERIFY_WITH_TIMEOUT(titles.size() >= 4, 20000);
    QCOMPARE(titles.mid(0, 4), (QStringList{"Tones \u2013 Short 1", "Tones \u2013 Short 2", "Tones \u2013 Short 3",
                                            "Tones \u2013 Short 4"}));
}

// Another client's Next is not a track end: the new title shows, and Quillory plays nothing of its own.
void TestMpdPlayer::anotherClientsNextIsNoTrackEnd()
{
    for (const char *f : {"theirs/a.ogg", "theirs/b.ogg"})
        m_mpd->mpc({"-q", "add", f});
    // mpc counts queue places from 1, so this starts Theirs A.
    m_mpd->mpc({"-q", "play", "1"});
    DaemonWindow dw(*m_mpd);
    QVERIFY(dw.connect());
    // Watched only from here on, so that what the window sent while connecting is not counted.
    QSignalSpy sent(dw.w->Winsock, &Winsock::dataSent);
    m_mpd->mpc({"-q", "next"});
    QTRY_COMPARE(dw.w->lblTrack->text(), QStringLiteral("Theirs B"));
    // That nothing is sent cannot be waited for, so a wrong command gets half a second to show
    // itself.
    FakeRemote::pause(500);
    QCOMPARE(sent.size(), 0);
    QCOMPARE(m_mpd->mpc({"current", "-f", "%file%"}), QByteArray("theirs/b.ogg"));
}

// Near its end a song has the window's next entry placed after it; a Next pressed then plays the entry
// after that at once, and what was placed leaves the queue.
void TestMpdPlayer::nextBeforeTheEndReplacesWhatWasPlaced()
{
    DaemonWindow dw(*m_mpd);
    QVERIFY(dw.connect());
    const QStringList files = dw.files();
    const int at = int(files.indexOf("long.ogg"));
    // Two entries must follow long.ogg: the one that gets placed and the one that Next then plays.
    QVERIFY(at >= 0 && at + 2 < files.size());
    dw.play("long.ogg");
    QTRY_COMPARE(m_mpd->mpc({"current", "-f", "%file%"}), QByteArray("long.ogg"));
    // Two seconds before the end of the 60, near enough for the window to place its next entry.
    m_mpd->mpc({"-q", "seek", "0:58"});
    const QByteArray placed = files.at(at + 1).toUtf8();
    QTRY_COMPARE(m_mpd->mpc({"playlist", "-f", "%file%"}), "long.ogg\n" + placed);
    // Placing the entry must not start it: long.ogg is still the current song.
    QCOMPARE(m_mpd->mpc({"current", "-f", "%file%"}), QByteArray("long.ogg"));
    QTest::mouseClick(dw.w->cmdNext, Qt::LeftButton);
    // With long.ogg at place n in the list, n + 1 was placed and Next goes on to n + 2, neither
    // replaying nor skipping further.
    QTRY_COMPARE(m_mpd->mpc({"current", "-f", "%file%"}), files.at(at + 2).toUtf8());
    QTRY_VERIFY(!m_mpd->mpc({"playlist", "-f", "%file%"}).split('\n').contains(placed));
    QVERIFY(!m_mpd->mpc({"playlist", "-f", "%file%"}).split('\n').contains("long.ogg"));
}

void TestMpdPlayer::serverGoneIsAClose()
{
    DaemonWindow dw(*m_mpd);
    QVERIFY(dw.connect());
    // The answer is laid ready before the daemon stops, as the question comes up by itself while
    // the test waits. With No, the window ends up not connected and its Play button disabled.
    dw.fixture.dialogs.answer(MsgResult::No);
    m_mpd->stop();
    QTRY_COMPARE(dw.fixture.dialogs.shown.size(), 1);
    QCOMPARE(dw.fixture.dialogs.shown.first().title, QStringLiteral("Connection closed"));
    QCOMPARE(dw.w->lblTrack->text(), QStringLiteral(">>NOT CONNECTED"));
    QVERIFY(!dw.w->cmdPlay->isEnabled());
}

void TestMpdPlayer::wirePlayerHearsNothingBeforeItsKindIsKnown()
{
    FakeRemote remote;
    WindowFixture fixture;
    fixture.storeTarget(FakeRemote::host(), remote.portText());
    fixture.settings.values.insert("Settings/MpdPort", "0");
    frmMain &w = fixture.create();
    w.cmdConnect_Click();
    QVERIFY(remote.waitForClient());
    FakeRemote::pause(150);
    // After 150 ms of connection the window must still have sent nothing, since bytes of the wrong
    // protocol could confuse a player of the other kind.
    QCOMPARE(remote.received(), QByteArray());
    // The silence ends by itself: a player that sends no MPD greeting is then spoken to in the
    // window's own wire.
    QVERIFY(remote.waitForReceived("00"));
    QVERIFY(!w.Winsock->playerSpeaksMpd());
}

QTEST_MAIN(TestMpdPlayer)
#include "tst_mpdplayer.moc"
