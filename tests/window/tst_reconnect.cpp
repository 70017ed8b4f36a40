// A connection that ends without the user asking comes back by itself, and the window says at all
// times what the connection is: on the Connect button's mark, to a screen reader, and in the title
// area while it shows no title. Over real loopback sockets, with a fake player that goes away and comes
// back on the same port.
#include "RemoteWindow.h"

#include "connection/ConnectionState.h"
#include "ui/Dialogs.h"
#include "ui/PictureButton.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

int errorBoxes(const ScriptedDialogs &dialogs)
{
    int count = 0;
    for (const auto &box : dialogs.shown)
        count += box.title == QStringLiteral("Error");
    return count;
}

// The waits of the tests that stand for long absences: a fortieth of the real ones, so that 40 s of
// absence take 1 s.
constexpr int kScale = 40;

// What a screen reader is told about a control.
QString described(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Description) : QString();
}

} // namespace

class TestReconnect : public QObject
{
    Q_OBJECT

private slots:
    void comesBackByItself_data();
    void comesBackByItself();
    void connectPressStopsTheTries();
    void theQuestionBlocksNoTryAndClosesWhenBack();
    void stateIsShown();
};

void TestReconnect::comesBackByItself_data()
{
    QTest::addColumn<int>("awayMs");  // how long the player is away, in real time
    QTest::addColumn<int>("scale");   // the waits are the real ones divided by this
    QTest::addColumn<bool>("reset");  // the connection is reset rather than closed
    QTest::addColumn<int>("fewestTries");
    QTest::addColumn<int>("mostTries");

    // Tries at about 1, 3, 7, 15 and 31 s after the loss, then every 30 s: five in 40 s, where a fixed
    // wait of 1 s would have made forty.
    QTest::newRow("player back at once, real waits") << 0 << 1 << false << 0 << 0;
    QTest::newRow("player back after 3 s") << 3000 << kScale << false << 0 << 3;
    QTest::newRow("player back after 40 s") << 40000 << kScale << false << 3 << 6;
    QTest::newRow("reset, player back after 3 s") << 3000 << kScale << true << 0 << 3;
}

void TestReconnect::comesBackByItself()
{
    QFETCH(int, awayMs);
    QFETCH(int, scale);
    QFETCH(bool, reset);
    QFETCH(int, fewestTries);
    QFETCH(int, mostTries);

    RemoteWindow rw([&](WindowFixture &f) {
        f.reconnectFirstMs = 1000 / scale;
        f.reconnectLongestMs = 30000 / scale;
    });
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"a", "b"}));
    rw.fixture.dialogs.answer(MsgResult::Yes); // go on trying

    if (awayMs > 0)
        rw.remote.stopListening();
    if (reset)
        rw.remote.resetClient();
    else
        rw.remote.closeClient();
    QTRY_COMPARE(w.connectionState()->state(), ConnectionState::Reconnecting);
    if (awayMs > 0) {
        FakeRemote::pause(awayMs / scale);
        const int tries = w.connectionState()->tries();
        QVERIFY2(tries >= fewestTries && tries <= mostTries, qPrintable(QString::number(tries)));
        QVERIFY(rw.remote.listenAgain());
    }
    // Back within the longest wait (and a little).
    QVERIFY(rw.remote.waitForClient(2 * 30000 / scale + 3000));
    QVERIFY(rw.remote.waitForReceived("00")); // the list is asked for again
    QTRY_COMPARE(w.connectionState()->state(), ConnectionState::Connected);
    QVERIFY(allTransport(w, true));
    QCOMPARE(w.lblTrack->text(), QString());
    QCOMPARE(rw.remote.clientCount(), 2);
    // One question for the loss, and no box for any failed try.
    QCOMPARE(rw.fixture.dialogs.shown.size(), 1);
    QCOMPARE(rw.fixture.dialogs.shown.first().title, QStringLiteral("Connection closed"));
    QCOMPARE(errorBoxes(rw.fixture.dialogs), 0);
    QVERIFY(rw.sendList({"c"}));
}

void TestReconnect::connectPressStopsTheTries()
{
    RemoteWindow rw([](WindowFixture &f) {
        f.reconnectFirstMs = 20;
        f.reconnectLongestMs = 40;
    });
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    rw.fixture.dialogs.answer(MsgResult::Yes);
    rw.remote.stopListening();
    rw.remote.closeClient();
    QTRY_COMPARE(w.connectionState()->state(), ConnectionState::Reconnecting);
    QTRY_VERIFY(w.connectionState()->tries() >= 2);

    w.cmdConnect_Click();
    QCOMPARE(w.connectionState()->state(), ConnectionState::NotConnected);
    QCOMPARE(w.Winsock->State(), int(Winsock::sckClosed));
    QVERIFY(rw.remote.listenAgain());
    FakeRemote::pause(300); // many waits
    QCOMPARE(rw.remote.clientCount(), 1);
    QCOMPARE(w.lblTrack->text(), QStringLiteral(">>NOT CONNECTED"));
    QVERIFY(allTransport(w, false));
    QCOMPARE(errorBoxes(rw.fixture.dialogs), 0);

    // The next press connects.
    QVERIFY(rw.connect());
}

// With the real boxes: the question stays open, unanswered, while the tries go on; the player comes
// back, the connection is up, and the question closes by itself. No second box ever opens.
void TestReconnect::theQuestionBlocksNoTryAndClosesWhenBack()
{
    QtDialogs dialogs;
    RemoteWindow rw([&](WindowFixture &f) {
        f.realDialogs = &dialogs;
        f.reconnectFirstMs = 1000 / kScale;
        f.reconnectLongestMs = 30000 / kScale;
    });
    frmMain &w = *rw.window;
    dialogs.setParent(&w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(rw.connect());

    QList<QPointer<QWidget>> boxes;
    QStringList texts;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (box && !boxes.contains(box)) {
            boxes << box;
            if (auto *message = qobject_cast<QMessageBox *>(box))
                texts << message->text();
        }
    });
    watch.start(5);

    // The box's own event loop runs the test from here on: the player comes back once three tries have
    // failed under the open box.
    bool triedUnderTheBox = false;
    QTimer back;
    connect(&back, &QTimer::timeout, this, [&] {
        if (w.connectionState()->tries() >= 3 && QApplication::activeModalWidget()) {
            triedUnderTheBox = true;
            back.stop();
            QVERIFY(rw.remote.listenAgain());
        }
    });
    back.start(5);

    // Were the box to hold up the connection's events, nothing would ever close it: after a while it is
    // closed here, and the test fails rather than hangs.
    bool closedByTheTest = false;
    QTimer::singleShot(8000, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            closedByTheTest = true;
            box->reject();
        }
    });
    bool lost = false;
    connect(w.connectionState(), &ConnectionState::stateChanged, this,
            [&](ConnectionState::State state) { lost = lost || state == ConnectionState::Reconnecting; });
    rw.remote.stopListening();
    rw.remote.closeClient();
    QTRY_VERIFY_WITH_TIMEOUT(lost && w.connectionState()->state() == ConnectionState::Connected
                                 && !QApplication::activeModalWidget(),
                             10000);
    QVERIFY(!closedByTheTest);
    QVERIFY(triedUnderTheBox);
    QVERIFY(rw.remote.waitForReceived("00"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(texts.first(), QStringLiteral("The connection has been closed.  Would you like to try to reconnect?"));
}

void TestReconnect::stateIsShown()
{
    RemoteWindow rw([](WindowFixture &f) {
        f.reconnectFirstMs = 50;
        f.reconnectLongestMs = 50;
    });
    frmMain &w = *rw.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    struct Seen
    {
        QString described;
        QString label;
        QImage face;
    };
    const auto look = [&] {
        QCoreApplication::processEvents();
        return Seen{described(w.cmdConnect), w.lblTrack->text(), w.cmdConnect->grab().toImage()};
    };
    // The mark's centre, in the face's top right corner.
    const auto markColour = [](const QImage &face) {
        const qreal ratio = face.devicePixelRatio();
        return QColor(face.pixel(qRound((face.width() / ratio - 7) * ratio), qRound(7 * ratio)));
    };

    const Seen notConnected = look();
    QCOMPARE(notConnected.described, QStringLiteral("Not connected"));
    QCOMPARE(notConnected.label, QString());

    QVERIFY(rw.remote.blockHandshakes());
    w.cmdConnect_Click();
    const Seen connecting = look();
    QCOMPARE(connecting.described, QStringLiteral("Connecting"));
    QCOMPARE(connecting.label, QStringLiteral(">>CONNECTING"));
    w.cmdConnect_Click();
    QCOMPARE(look().described, QStringLiteral("Not connected"));

    FakeRemote open;
    w.strTargetPort = open.portText();
    w.cmdConnect_Click();
    QVERIFY(open.waitForClient());
    QTRY_COMPARE(w.connectionState()->state(), ConnectionState::Connected);
    const Seen connected = look();
    QCOMPARE(connected.described, QStringLiteral("Connected"));
    QCOMPARE(connected.label, QString()); // ">>CONNECTING" is gone

    rw.fixture.dialogs.answer(MsgResult::Yes);
    open.stopListening();
    open.closeClient();
    QTRY_COMPARE(w.connectionState()->state(), ConnectionState::Reconnecting);
    const Seen reconnecting = look();
    QCOMPARE(reconnecting.described, QStringLiteral("Reconnecting"));
    QCOMPARE(reconnecting.label, QStringLiteral(">>RECONNECTING"));

    // The mark: grey, amber while trying, green when connected.
    QCOMPARE(markColour(notConnected.face), QColor(0x9a, 0x9a, 0x9a));
    QCOMPARE(markColour(connecting.face), QColor(0xf0, 0xb4, 0x28));
    QCOMPARE(markColour(connected.face), QColor(0x3c, 0xd0, 0x4a));
    QCOMPARE(markColour(reconnecting.face), QColor(0xf0, 0xb4, 0x28));
    QVERIFY(notConnected.face != connected.face);
    QVERIFY(connected.face != reconnecting.face);

    // A title shown stays shown whatever the connection does.
    QVERIFY(open.listenAgain());
    QVERIFY(open.waitForClient(3000));
    QTRY_COMPARE(w.connectionState()->state(), ConnectionState::Connected);
    QVERIFY(open.sendArrivals({"CODE_11Playing"}, [&] { return w.lblTrack->text() == "Playing"; }));
    w.cmdConnect_Click();
    QCOMPARE(look().described, QStringLiteral("Not connected"));
    QCOMPARE(w.lblTrack->text(), QStringLiteral("Playing"));
}

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
