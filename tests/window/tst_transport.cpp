// The transport buttons send their commands, nothing appended; Stop does nothing while closed.
#include "RemoteWindow.h"

#include "ui/PictureButton.h"

// Clicks the transport buttons and checks the two-byte command that reaches the fake remote, the
// pictures shown and the mouse pointer. The table test uses real mouse clicks in a visible window,
// while the others call the click handlers directly. Two tests cover a window that is not
// connected: one never connects, the other is held in the middle of connecting.
class TestTransport : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void repeatedClicksSendAgain();
    void stopWhileClosedDoesNothing();
    void refusedSendIsReported();
};

void TestTransport::commands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("active");
    QTest::newRow("refresh") << "cmdRefresh" << QByteArray("00") << "refresh_2.gif";
    QTest::newRow("play") << "cmdPlay" << QByteArray("02") << "play_2.gif";
    QTest::newRow("pause") << "cmdPause" << QByteArray("03") << "pause_2.gif";
    QTest::newRow("stop") << "cmdStop" << QByteArray("04") << "stop_2.gif";
    QTest::newRow("up") << "cmdUp" << QByteArray("05") << "up_2.gif";
    QTest::newRow("down") << "cmdDown" << QByteArray("06") << "down_2.gif";
}

void TestTransport::commands()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, sent);
    QFETCH(QString, active);

    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setHeight(frmMain::kTallHeight);
    auto *b = w.findChild<PictureButton *>(button);
    QVERIFY(b && b->isEnabled());
    QStringList faces;
    connect(b, &PictureButton::pictureShown, this, [&](const QString &f) { faces << f; });
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(rw.remote.waitForReceived(sent));
    // A real click presses and releases, so the button shows its active face and then its rest
    // face; the listener is attached before the click to catch both.
    QCOMPARE(faces, (QStringList{active, b->restPicture()}));
    // The hourglass stays up after Refresh, to which this test sends no list in reply; the other
    // commands leave the default pointer.
    QCOMPARE(w.MousePointer(), button == "cmdRefresh" ? int(frmMain::vbHourglass) : int(frmMain::vbDefault));
}

void TestTransport::repeatedClicksSendAgain()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    w.cmdPlay_Click();
    w.cmdPlay_Click();
    w.cmdPlay_Click();
    QVERIFY(rw.remote.waitForReceived("020202"));
}

void TestTransport::stopWhileClosedDoesNothing()
{
    WindowFixture fixture;
    fixture.storeTarget("127.0.0.1", "1");
    frmMain &w = fixture.create();
    QStringList faces;
    connect(w.cmdStop, &PictureButton::pictureShown, this, [&](const QString &f) { faces << f; });
    w.cmdStop_Click();
    FakeRemote::pause(50);
    QVERIFY(faces.isEmpty());
    QVERIFY(fixture.dialogs.shown.isEmpty());
}

// Play while a reconnection is still under way: the send is refused and explained, nothing ends.
void TestTransport::refusedSendIsReported()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    // Must come before the connect click, so that the attempt is still unfinished when Play is
    // clicked.
    QVERIFY(rw.remote.blockHandshakes());
    w.cmdConnect_Click();
    rw.fixture.dialogs.answer(MsgResult::OK);
    w.cmdPlay_Click();
    // Keeps processing events until the one expected box has been shown, which also makes the
    // first() calls below valid.
    QTRY_COMPARE(rw.fixture.dialogs.shown.size(), 1);
    QCOMPARE(rw.fixture.dialogs.shown.first().title, QStringLiteral("Error"));
    QVERIFY(rw.fixture.dialogs.shown.first().prompt.contains(QStringLiteral("Error: 40006")));
}

QTEST_MAIN(TestTransport)
#include "tst_transport.moc"
