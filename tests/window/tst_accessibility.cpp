// What a screen reader hears from the Randomize and Connect buttons: on or off, as random mode and the
// connection are, and that nothing on screen changes with it.
#include "RemoteWindow.h"

#include "ui/PictureButton.h"

#include <QAccessible>
#include <QImage>
#include <QLabel>

namespace {

// "" when the button is not checkable, else "on" or "off", as assistive technology reads it.
QString heard(PictureButton *button)
{
    // Qt keeps the interface in its own cache, so the pointer is borrowed and must not be deleted
    // here.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
    if (!iface)
        return QStringLiteral("no interface");
    // The state is a snapshot of the moment of the call, so a test calls this function again after
    // each change instead of keeping an old result.
    const QAccessible::State state = iface->state();
    if (!state.checkable)
        return QString();
    return state.checked ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

// The tests build a window of their own each, so random mode or a connection left on by one cannot
// reach the next.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void randomModeIsHeard();
    void stateLeavesTheFaceAsItIs();
    void openConnectionIsHeard();
    void connectionClosedByTheRemoteSide_data();
    void connectionClosedByTheRemoteSide();
    void connectionThatFails();
};

// Turns random mode on and off by four routes: mouse, Space key, accessible action and remote
// message. After each it compares what is heard, and for the first three blnRandom too, so the two
// cannot drift apart.
void TestAccessibility::randomModeIsHeard()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QCOMPARE(heard(w.cmdRandomize), QStringLiteral("off"));
    QCOMPARE(QAccessible::queryAccessibleInterface(w.cmdRandomize)->text(QAccessible::Name), QStringLiteral("Random mode"));
    QVERIFY(rw.connect());

    // The click comes after connecting because a disabled button ignores QTest's mouse and key
    // events.
    QTest::mouseClick(w.cmdRandomize, Qt::LeftButton);
    QVERIFY(w.blnRandom);
    QCOMPARE(heard(w.cmdRandomize), QStringLiteral("on"));
    // The face is checked with the state here, as a click must change both.
    QCOMPARE(w.cmdRandomize->shownPicture(), QStringLiteral("randomize_2.gif"));
    w.cmdRandomize->setFocus();
    QTest::keyClick(w.cmdRandomize, Qt::Key_Space);
    QVERIFY(!w.blnRandom);
    QCOMPARE(heard(w.cmdRandomize), QStringLiteral("off"));

    // A screen reader's own action is the click: random mode and what is heard go together.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w.cmdRandomize);
    // The toggle action has to be listed first, and it is then run by the same name. It stands for
    // a click, so each run flips the mode once: off to on, then on to off.
    QCOMPARE(iface->actionInterface()->actionNames().first(), QAccessibleActionInterface::toggleAction());
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(w.blnRandom);
    QCOMPARE(heard(w.cmdRandomize), QStringLiteral("on"));
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!w.blnRandom);
    QCOMPARE(heard(w.cmdRandomize), QStringLiteral("off"));

    // The remote side's random-mode message is heard the same way.
    QVERIFY(rw.send({"CODE_131", "CODE_11on"}));
    // The arrival CODE_131 is CODE_13 with the flag 1, and the title "on" comes after it. Once the
    // label reads "on", the flag has been handled too, and the next check cannot run too early.
    QTRY_COMPARE(w.lblTrack->text(), QStringLiteral("on"));
    QCOMPARE(heard(w.cmdRandomize), QStringLiteral("on"));
    QVERIFY(rw.send({"CODE_130", "CODE_11off"}));
    QTRY_COMPARE(w.lblTrack->text(), QStringLiteral("off"));
    QCOMPARE(heard(w.cmdRandomize), QStringLiteral("off"));

    // Buttons that stand for no state say nothing of one.
    QCOMPARE(heard(w.cmdPlay), QString());
}

// Grabs each button before and after the state is set and compares the images. No connection is
// made, so the stored target only has to exist.
void TestAccessibility::stateLeavesTheFaceAsItIs()
{
    WindowFixture fixture;
    fixture.storeTarget("h", "1");
    frmMain &w = fixture.create();
    for (PictureButton *b : {w.cmdConnect, w.cmdRandomize}) {
        // Enabled before the first grab, so that both pictures show the button in the same
        // condition and only the state differs between them.
        b->setEnabled(true);
        const QImage off = b->grab().toImage();
        b->setOnOffState(true);
        QCOMPARE(b->grab().toImage(), off);
        b->setOnOffState(false);
    }
}

// Follows one button through an attempt, an open connection, a disconnect and a connection started
// from the settings.
void TestAccessibility::openConnectionIsHeard()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QCOMPARE(heard(w.cmdConnect), QStringLiteral("off"));
    QTest::mouseClick(w.cmdConnect, Qt::LeftButton);
    QCOMPARE(heard(w.cmdConnect), QStringLiteral("off")); // only under way
    QVERIFY(rw.remote.waitForClient());
    QTRY_COMPARE(w.Winsock->State(), int(Winsock::sckConnected));
    // Checked without waiting: the state must already be heard as on by the time the socket reads
    // connected.
    QCOMPARE(heard(w.cmdConnect), QStringLiteral("on"));

    // The face follows the click as always, not the state.
    QCOMPARE(w.cmdConnect->shownPicture(), QStringLiteral("connect_1.gif"));

    // Disconnecting from the keyboard.
    w.cmdConnect->setFocus();
    // The key must close the connection before keyClick returns, as the two checks after it do not
    // wait.
    QTest::keyClick(w.cmdConnect, Qt::Key_Return);
    QCOMPARE(w.Winsock->State(), int(Winsock::sckClosed));
    QCOMPARE(heard(w.cmdConnect), QStringLiteral("off"));

    // Settings, answered "connect now", connect too.
    rw.fixture.dialogs.answer(MsgResult::No);
    // Both answers are lined up before the click that leads to the questions.
    rw.fixture.dialogs.answer(MsgResult::Yes);
    QTest::mouseClick(w.cmdSettings, Qt::LeftButton);
    QVERIFY(rw.remote.waitForClient());
    // Waits, because the remote side can see the new client before the window learns that it is
    // connected.
    QTRY_COMPARE(heard(w.cmdConnect), QStringLiteral("on"));
}

void TestAccessibility::connectionClosedByTheRemoteSide_data()
{
    QTest::addColumn<MsgResult>("answer");
    QTest::newRow("reconnect") << MsgResult::Yes;
    QTest::newRow("stay closed") << MsgResult::No;
}

// Listens at two moments, while the question is up and after the answer has been acted on. With
// Yes the second moment is "on" again, so only the first shows that the closed connection was
// heard.
void TestAccessibility::connectionClosedByTheRemoteSide()
{
    QFETCH(MsgResult, answer);
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QCOMPARE(heard(w.cmdConnect), QStringLiteral("on"));
    QString duringQuestion;
    // Runs when the box is shown and stores what is heard at that moment. The test itself gets
    // control back too late to look.
    rw.fixture.dialogs.onShow = [&](const ScriptedDialogs::Box &) { duringQuestion = heard(w.cmdConnect); };
    rw.fixture.dialogs.answer(answer);
    rw.remote.closeClient();
    QTRY_COMPARE(rw.fixture.dialogs.shown.size(), 1);
    // The button must already be off when the question appears, whichever answer follows.
    QCOMPARE(duringQuestion, QStringLiteral("off"));
    if (answer == MsgResult::Yes) {
        QVERIFY(rw.remote.waitForClient());
        QTRY_COMPARE(heard(w.cmdConnect), QStringLiteral("on"));
    } else {
        QCOMPARE(heard(w.cmdConnect), QStringLiteral("off"));
    }
}

void TestAccessibility::connectionThatFails()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QString duringError;
    rw.fixture.dialogs.onShow = [&](const ScriptedDialogs::Box &) { duringError = heard(w.cmdConnect); };
    rw.fixture.dialogs.answer(MsgResult::OK);
    rw.remote.resetClient();
    QTRY_COMPARE(rw.fixture.dialogs.shown.size(), 1);
    // A reset is a connection lost like a close: the question whether to go on trying.
    QCOMPARE(rw.fixture.dialogs.shown.first().title, QStringLiteral("Connection closed"));
    QCOMPARE(duringError, QStringLiteral("off"));
    QCOMPARE(heard(w.cmdConnect), QStringLiteral("off"));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
