// Connecting, disconnecting, a close by the remote side and failures, as the user sees them.
#include "RemoteWindow.h"

#include "ui/PictureButton.h"

#include <QLabel>

// Calls the window's Connect handler directly and checks what follows: socket state, transport
// buttons, track label, mouse pointer and boxes. Each test builds its own window and fixture, so
// nothing carries over from one to the next. Boxes are scripted: the answer is queued before the
// step that opens the box, and the record of shown boxes is then read for count and wording. A
// slot ending in _data supplies the rows that its namesake fetches, one run per row.
class TestLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void connectAsksForTheListAndEnablesTransport();
    void connectClickWhileConnectedDisconnectsQuietly();
    void connectClickWhileConnectingAbandonsTheAttempt();
    void refusedConnectionThenOnePressConnects();
    void refusedAtTheCall_data();
    void refusedAtTheCall();
    void remoteClose_data();
    void remoteClose();
    void connectClickEndsTheHourglass();
};

void TestLifecycle::connectAsksForTheListAndEnablesTransport()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(allTransport(w, false));
    w.cmdConnect_Click();
    QCOMPARE(w.MousePointer(), int(frmMain::vbDefault));
    // The call only starts the attempt, so the check is "not closed" rather than one particular
    // state.
    QVERIFY(w.Winsock->State() != Winsock::sckClosed);
    QVERIFY(allTransport(w, false)); // not before the connection is up
    QVERIFY(rw.remote.waitForClient());
    QVERIFY(rw.remote.waitForReceived("00"));
    // Polled, because the remote having its client does not mean that the window has handled its
    // own connected event yet.
    QVERIFY(FakeRemote::waitUntil([&] { return allTransport(w, true); }));
    QCOMPARE(w.Winsock->State(), int(Winsock::sckConnected));
    QVERIFY(rw.fixture.dialogs.shown.isEmpty());
}

void TestLifecycle::connectClickWhileConnectedDisconnectsQuietly()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.send({"CODE_11Last title"}));
    // The title must be on screen before the disconnect, or the later check that it stays would
    // prove nothing.
    QTRY_COMPARE(w.lblTrack->text(), QStringLiteral("Last title"));

    w.cmdConnect_Click();
    QCOMPARE(w.Winsock->State(), int(Winsock::sckClosed));
    QVERIFY(allTransport(w, false));
    QVERIFY(rw.remote.waitForClientGone());
    // Gives a late box time to appear; checked at once, the empty list could pass too early.
    FakeRemote::pause(100);
    QVERIFY(rw.fixture.dialogs.shown.isEmpty());
    QCOMPARE(w.lblTrack->text(), QStringLiteral("Last title"));
    QCOMPARE(rw.remote.received(), QByteArray()); // nothing sent on the way out
}

void TestLifecycle::connectClickWhileConnectingAbandonsTheAttempt()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    // With handshakes blocked the attempt stays pending, so the second click meets a connection
    // that is neither closed nor up.
    QVERIFY(rw.remote.blockHandshakes());
    w.cmdConnect_Click();
    FakeRemote::pause(100);
    QVERIFY(w.Winsock->State() != Winsock::sckClosed);
    QVERIFY(w.Winsock->State() != Winsock::sckConnected);
    w.cmdConnect_Click();
    QCOMPARE(w.Winsock->State(), int(Winsock::sckClosed));
    QVERIFY(allTransport(w, false));
    FakeRemote::pause(100);
    QVERIFY(rw.fixture.dialogs.shown.isEmpty());
}

void TestLifecycle::refusedConnectionThenOnePressConnects()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    rw.remote.stopListening();
    // Queued before the click, since the box opens as soon as the refusal arrives.
    rw.fixture.dialogs.answer(MsgResult::OK);
    w.cmdConnect_Click();
    QTRY_COMPARE(rw.fixture.dialogs.shown.size(), 1);
    const auto box = rw.fixture.dialogs.shown.first();
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, MsgIcon::Critical);
    QCOMPARE(box.buttons, MsgButtons::OK);
    const QStringList lines = box.prompt.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("An error has occurred:"));
    QCOMPARE(lines[1], QStringLiteral("Error: 10061"));
    QVERIFY(lines[2].startsWith(QStringLiteral("Description: ")));
    // The description's wording is left free; it only has to be there after its prefix.
    QVERIFY(lines[2].size() > QStringLiteral("Description: ").size());
    // After a refusal the socket stays in its error state, while the connection state already
    // reads NotConnected. The next press therefore starts from sckError, not sckClosed.
    QCOMPARE(w.Winsock->State(), int(Winsock::sckError));
    QCOMPARE(w.connectionState()->state(), ConnectionState::NotConnected);

    // One press closes the failed connection and connects: with the player back, it is up.
    QVERIFY(rw.remote.listenAgain());
    w.cmdConnect_Click();
    QVERIFY(w.Winsock->State() != Winsock::sckClosed);
    QVERIFY(rw.remote.waitForClient());
    QVERIFY(rw.remote.waitForReceived("00"));
    QTRY_VERIFY(allTransport(w, true));
    // The record accumulates, so 1 means that the second press added no box.
    QCOMPARE(rw.fixture.dialogs.shown.size(), 1);
}

void TestLifecycle::refusedAtTheCall_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::newRow("port not a number") << "127.0.0.1" << "7433x";
    QTest::newRow("empty port") << "127.0.0.1" << "";
    // All digits, but above 65535, the highest TCP port, so a digits-only check would let it
    // through.
    QTest::newRow("port out of range") << "127.0.0.1" << "70000";
    QTest::newRow("empty address") << "" << "7433";
}

void TestLifecycle::refusedAtTheCall()
{
    QFETCH(QString, ip);
    QFETCH(QString, port);
    WindowFixture fixture;
    fixture.storeTarget(ip, port);
    frmMain &w = fixture.create();
    fixture.dialogs.answer(MsgResult::OK);
    w.cmdConnect_Click();
    QTRY_COMPARE(fixture.dialogs.shown.size(), 1);
    const auto box = fixture.dialogs.shown.first();
    QCOMPARE(box.title, QStringLiteral("Error"));
    QVERIFY(box.prompt.startsWith(QStringLiteral("An error has occurred:\r\nError: ")));
    // Unlike a refusal by the remote, which ends in sckError, a target rejected at the call leaves
    // the socket closed.
    QCOMPARE(w.Winsock->State(), int(Winsock::sckClosed));
    QCOMPARE(w.MousePointer(), int(frmMain::vbDefault));
}

void TestLifecycle::remoteClose_data()
{
    QTest::addColumn<MsgResult>("answer");
    QTest::newRow("Yes reconnects") << MsgResult::Yes;
    QTest::newRow("No stays closed") << MsgResult::No;
}

void TestLifecycle::remoteClose()
{
    QFETCH(MsgResult, answer);
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QString labelDuringQuestion;
    // Read while the box is being shown, because the answer changes the label: after No it is
    // ">>NOT CONNECTED".
    rw.fixture.dialogs.onShow = [&](const ScriptedDialogs::Box &) { labelDuringQuestion = w.lblTrack->text(); };
    rw.fixture.dialogs.answer(answer);
    rw.remote.closeClient();
    QTRY_COMPARE(rw.fixture.dialogs.shown.size(), 1);
    const auto box = rw.fixture.dialogs.shown.first();
    QCOMPARE(box.prompt, QStringLiteral("The connection has been closed.  Would you like to try to reconnect?"));
    QCOMPARE(box.title, QStringLiteral("Connection closed"));
    QCOMPARE(box.buttons, MsgButtons::YesNo);
    QCOMPARE(box.icon, MsgIcon::None);
    // The title area says that the connection is being tried again while the question is open, and the
    // buttons that need a connection are off until it is back.
    QCOMPARE(labelDuringQuestion, QStringLiteral(">>RECONNECTING"));
    QVERIFY(allTransport(w, false));

    if (answer == MsgResult::Yes) {
        QVERIFY(rw.remote.waitForClient());
        QVERIFY(rw.remote.waitForReceived("00"));
        QTRY_VERIFY(allTransport(w, true));
        QCOMPARE(w.lblTrack->text(), QString());
    } else {
        QCOMPARE(w.Winsock->State(), int(Winsock::sckClosed));
        QCOMPARE(w.connectionState()->state(), ConnectionState::NotConnected);
        QCOMPARE(w.lblTrack->text(), QStringLiteral(">>NOT CONNECTED"));
        FakeRemote::pause(1500); // past the first try's wait
        // The count covers every connection so far: 1 is the original, and a retry would have made
        // it 2.
        QCOMPARE(rw.remote.clientCount(), 1);
    }
    QCOMPARE(rw.fixture.dialogs.shown.size(), 1);
}

void TestLifecycle::connectClickEndsTheHourglass()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    // The test sends no reply to the refresh, so the hourglass is still up when the Connect click,
    // here a disconnect, has to clear it.
    w.cmdRefresh_Click();
    QCOMPARE(w.MousePointer(), int(frmMain::vbHourglass));
    w.cmdConnect_Click();
    QCOMPARE(w.MousePointer(), int(frmMain::vbDefault));
}

QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
