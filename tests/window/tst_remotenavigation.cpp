// Next, Back, random picks and the end of a track, as they reach the remote player.
#include "RemoteWindow.h"

#include "ui/PictureButton.h"

#include <QCheckBox>
#include <QLabel>

// Play commands reach the remote as 01 and the entry's name, one after the other with nothing
// between them, so a single expected string such as 01a01b shows both the tracks and their order.
class TestRemoteNavigation : public QObject
{
    Q_OBJECT

private slots:
    void trackEndsWalkTheListForever();
    void trackEndsWalkThePlaylistAndLeaveTheRemoteList();
    void titleAndTrackEndInOneArrivalShowTheTitleAndMoveOn();
    void nextAndBack_data();
    void nextAndBack();
    void randomPicks_data();
    void randomPicks();
    void randomModeFromTheRemoteSideOverridesLocal();
    void nextWhileClosedDoesNothing();
    void emptyActiveListSendsNothing();
    void doubleClickSendsTheEntryUnchanged();
    void randomizeTwiceChangesNothing();
};

void TestRemoteNavigation::trackEndsWalkTheListForever()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"a", "b", "c"}));
    // A fresh list has nothing selected, so the index goes from -1 to 0, 1, 2 and wraps to 0: one
    // play command for each track's end.
    QVERIFY(rw.send({"CODE_12", "CODE_12", "CODE_12", "CODE_12"}));
    QVERIFY(rw.remote.waitForReceived("01a01b01c01a"));
    QCOMPARE(w.lstFiles->ListIndex(), 0);
    // No mouse release follows a track's end: Next's face comes back to rest by itself.
    QTRY_COMPARE(w.cmdNext->shownPicture(), QStringLiteral("next_1.gif"));
}

void TestRemoteNavigation::trackEndsWalkThePlaylistAndLeaveTheRemoteList()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"a", "b", "c"}));
    w.lstFiles->setListIndex(1);
    for (const char *e : {"p1", "p2"})
        w.lstPlaylist->entries()->append(e);
    w.chkUsePlaylist->setChecked(true);
    // Three ends over two entries: p1, p2, then p1 again, which leaves index 0 selected.
    QVERIFY(rw.send({"CODE_12", "CODE_12", "CODE_12"}));
    QVERIFY(rw.remote.waitForReceived("01p101p201p1"));
    QCOMPARE(w.lstFiles->ListIndex(), 1);
    QCOMPARE(w.lstPlaylist->ListIndex(), 0);
}

// What a lossy link does: a lost segment is sent again together with the next, so the title and the
// track's end reach the window as one arrival.
void TestRemoteNavigation::titleAndTrackEndInOneArrivalShowTheTitleAndMoveOn()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"t04", "t05", "t06"}));
    w.lstFiles->setListIndex(1);
    // One string with both messages in it. The title has to lose its CODE_12 tail, and that tail
    // has to move the selection from 1 to 2, which plays t06.
    QVERIFY(rw.send({"CODE_11t05CODE_12"}));
    QVERIFY(rw.remote.waitForReceived("01t06"));
    QCOMPARE(w.lblTrack->text(), QStringLiteral("t05"));
    QCOMPARE(w.lstFiles->ListIndex(), 2);
}

void TestRemoteNavigation::nextAndBack_data()
{
    QTest::addColumn<bool>("usePlaylist");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("next");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("selectedAfter");

    QTest::newRow("next from the last wraps to the first") << false << 2 << true << QByteArray("01a") << 0;
    QTest::newRow("next with nothing selected plays the first") << false << -1 << true << QByteArray("01a") << 0;
    QTest::newRow("back from the first wraps to the last") << false << 0 << false << QByteArray("01c") << 2;
    QTest::newRow("back from the third plays the second") << false << 2 << false << QByteArray("01b") << 1;
    // Plain wrapping arithmetic would give (-1 - 1 + 3) % 3 = 1, the second entry. With nothing
    // selected, Back has to act as it does from index 0 and go to index 2.
    QTest::newRow("back with nothing selected plays the last") << false << -1 << false << QByteArray("01c") << 2;
    QTest::newRow("playlist: next") << true << 0 << true << QByteArray("01y") << 1;
    QTest::newRow("playlist: back wraps") << true << 0 << false << QByteArray("01y") << 1;
}

void TestRemoteNavigation::nextAndBack()
{
    QFETCH(bool, usePlaylist);
    QFETCH(int, selected);
    QFETCH(bool, next);
    QFETCH(QByteArray, sent);
    QFETCH(int, selectedAfter);

    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"a", "b", "c"}));
    w.lstPlaylist->entries()->append("x");
    w.lstPlaylist->entries()->append("y");
    w.chkUsePlaylist->setChecked(usePlaylist);
    // The checkbox decides which list Next and Back work on; the other one gets a selection of its
    // own at 1, which must survive the click.
    ListBox *active = usePlaylist ? w.lstPlaylist : w.lstFiles;
    ListBox *other = usePlaylist ? w.lstFiles : w.lstPlaylist;
    active->setListIndex(selected);
    other->setListIndex(1);
    next ? w.cmdNext_Click() : w.cmdBack_Click();
    QVERIFY(rw.remote.waitForReceived(sent));
    QCOMPARE(active->ListIndex(), selectedAfter);
    QCOMPARE(other->ListIndex(), 1);
}

void TestRemoteNavigation::randomPicks_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<QList<double>>("draws");
    QTest::addColumn<QByteArray>("sent");

    // The expected index is the draw times the count, rounded down: 0.3 * 2 = 0.6 gives 0, 0.5 * 2
    // = 1 gives 1, 0.9 * 2 = 1.8 gives 1.
    QTest::newRow("two entries: below a half, a half, above")
        << 2 << QList<double>{0.3, 0.5, 0.9} << QByteArray("01e001e101e1");
    QTest::newRow("three entries, each a third") << 3 << QList<double>{0.1, 0.4, 0.7} << QByteArray("01e001e101e2");
    QTest::newRow("the selected entry can come again") << 1 << QList<double>{0.2, 0.8} << QByteArray("01e001e0");
}

void TestRemoteNavigation::randomPicks()
{
    QFETCH(int, entries);
    QFETCH(QList<double>, draws);
    QFETCH(QByteArray, sent);

    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QList<QByteArray> names;
    for (int i = 0; i < entries; ++i)
        names << "e" + QByteArray::number(i);
    QVERIFY(rw.sendList(names));
    w.cmdRandomize_Click();
    QVERIFY(w.blnRandom);
    // The picks take these numbers in order, one each, in place of real random ones, so they must
    // be set before the first click.
    rw.fixture.draws = draws;
    // Next and Back take turns, because in random mode both pick by a draw and neither steps from
    // the current entry.
    for (int i = 0; i < draws.size(); ++i)
        (i % 2 == 0) ? w.cmdNext_Click() : w.cmdBack_Click();
    QVERIFY(rw.remote.waitForReceived(sent));
}

void TestRemoteNavigation::randomModeFromTheRemoteSideOverridesLocal()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"a", "b", "c"}));
    w.cmdRandomize_Click();
    // The flag turns the mode off before the track's end is handled, so the move is a step from -1
    // to 0 and plays a, not a random entry.
    QVERIFY(rw.send({"CODE_13false", "CODE_12"}));
    QVERIFY(rw.remote.waitForReceived("01a"));
    QVERIFY(!w.blnRandom);
    QCOMPARE(w.cmdRandomize->shownPicture(), QStringLiteral("randomize_1.gif"));
}

void TestRemoteNavigation::nextWhileClosedDoesNothing()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"a", "b"}));
    w.lstFiles->setListIndex(0);
    w.cmdConnect_Click(); // disconnect
    QStringList faces;
    connect(w.cmdNext, &PictureButton::pictureShown, this, [&](const QString &f) { faces << f; });
    w.cmdNext_Click();
    // Nothing is expected to happen, so there is nothing to wait for; a pause gives a stray signal
    // or dialogue time to show up.
    FakeRemote::pause(100);
    QVERIFY(faces.isEmpty());
    QCOMPARE(w.lstFiles->ListIndex(), 0);
    QVERIFY(rw.fixture.dialogs.shown.isEmpty());
}

void TestRemoteNavigation::emptyActiveListSendsNothing()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    // Ticked with no entries in the playlist: the active list has a count of 0, where neither
    // wrapping nor scaling a draw has a valid index to give. Both ways are tried below.
    w.chkUsePlaylist->setChecked(true);
    w.cmdNext_Click();
    w.cmdBack_Click();
    w.cmdRandomize_Click();
    w.cmdNext_Click();
    w.cmdBack_Click();
    w.cmdPlay_Click(); // marks the end of what was sent
    QVERIFY(rw.remote.waitForReceived("02"));
    QVERIFY(rw.fixture.dialogs.shown.isEmpty());
}

void TestRemoteNavigation::doubleClickSendsTheEntryUnchanged()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    const QByteArray name = "Artist - Song (Live, 1999) [remaster] 'x' & \"y\" 100%.ogg";
    QVERIFY(rw.sendList({"first", name}));
    // visualRect gives a usable spot only once the list is laid out, so sizing, showing and
    // waiting for the window come before the click.
    w.setHeight(frmMain::kTallHeight);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QPoint at = w.lstFiles->visualRect(w.lstFiles->entries()->index(1)).center();
    // The click goes to the viewport, since visualRect counts from its corner and item views take
    // their mouse events there.
    QTest::mouseDClick(w.lstFiles->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(rw.remote.waitForReceived("01" + name));
    // Drops the first play command so that the next wait deals with the playlist's command alone.
    rw.remote.clearReceived();
    // The playlist's double-click sends its own entry, ticked box or not.
    w.lstPlaylist->entries()->append("from playlist");
    w.lstPlaylist->setListIndex(0);
    w.lstPlaylist_DblClick();
    QVERIFY(rw.remote.waitForReceived("01from playlist"));
}

void TestRemoteNavigation::randomizeTwiceChangesNothing()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    w.cmdRandomize_Click();
    QCOMPARE(w.cmdRandomize->shownPicture(), QStringLiteral("randomize_2.gif"));
    w.cmdRandomize_Click();
    QVERIFY(!w.blnRandom);
    QCOMPARE(w.cmdRandomize->shownPicture(), QStringLiteral("randomize_1.gif"));
    // Play after the two toggles still sends its usual 02.
    w.cmdPlay_Click();
    QVERIFY(rw.remote.waitForReceived("02"));
}

QTEST_MAIN(TestRemoteNavigation)
#include "tst_remotenavigation.moc"
