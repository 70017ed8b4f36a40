// Media keys and the desktop's media controls, over a session bus of the test's own: the calls reach the
// window's handlers (what the fake remote player receives), the properties follow the window, changes
// are signalled, and the program runs on without a bus.
#include "RemoteWindow.h"

#include "app/mpris/Mpris2.h"
#include "ui/ClickLabel.h"
#include "ui/PictureButton.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDialog>
#include <QLabel>
#include <QProcess>

namespace {

// Plays the desktop against a window in the same process: calls leave by a second bus connection,
// cross the session bus and come back to the Mpris2 object beside the window. Both sides share one
// thread, so waiting has to keep the event loop turning, which call() does. MprisWindow builds the
// window, its fake remote player and Mpris2, while ChangeRecorder collects the change signals.
// Tests act on the window or the bus, call settle() where signals may still be on their way, then
// compare. Only program() starts the built program as a process of its own.
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The desktop's side: a connection of its own, so every call goes through the bus.
QDBusConnection desktop()
{
    // Qt hands back the connection already open under this name, so repeated calls share one. It
    // is separate from sessionBus(), which the window's side uses.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
}

// Calls and waits for the answer while the window's side runs in this same thread.
QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(Mpris2::kServiceName, Mpris2::kObjectPath, interface, method);
    message.setArguments(arguments);
    // A blocking call would stop the event loop that Mpris2 needs to answer, and both sides would
    // wait for each other. If the wait ends without an answer, reply() has the type
    // InvalidMessage, which matches neither a reply nor an error.
    QDBusPendingCall pending = desktop().asyncCall(message);
    FakeRemote::waitUntil([&] { return pending.isFinished(); });
    return pending.reply();
}

// Strips the wrappers D-Bus puts round a value. For PlaybackStatus, a QDBusVariant holding
// "Stopped" becomes the plain string; for Metadata, the variant holds a QDBusArgument, which the
// second pass turns into a map. A value without a wrapper comes back as it is.
QVariant unwrap(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return unwrap(value.value<QDBusVariant>().variant());
    // The argument is read as a map from string to variant, the form that Metadata has.
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value;
}

// Reads one property as a desktop would, with Get on the standard properties interface. An error
// reply gives an invalid QVariant, which toString() turns into an empty string and toBool() into
// false.
QVariant busProperty(const QString &interface, const QString &name)
{
    const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return unwrap(reply.arguments().constFirst());
}

// The window's side under test, so that settle() can wait for changes it has not told yet.
const Mpris2 *g_mpris = nullptr;

} // namespace

// Records the PropertiesChanged signals that the desktop receives.
class ChangeRecorder : public QObject
{
    Q_OBJECT

public:
    // The empty service name accepts the signal from whichever connection sends it on this object
    // path, so an instance name would be heard too. Signals sent before this point are missed, so
    // tests create the recorder ahead of the changes they count.
    ChangeRecorder()
    {
        desktop().connect(QString(), Mpris2::kObjectPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                          SLOT(changed(QString, QVariantMap, QStringList)));
    }
    // The desktop connection outlives the recorder, so the subscription is taken off with the same
    // arguments that made it.
    ~ChangeRecorder() override
    {
        desktop().disconnect(QString(), Mpris2::kObjectPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                             SLOT(changed(QString, QVariantMap, QStringList)));
    }

    // One map for each signal, in order of arrival, with its values unwrapped. The underscore
    // keeps the name apart from Qt's signals macro.
    QList<QVariantMap> signals_;
    // Collected rather than checked on the spot, since a failed QCOMPARE inside the slot would
    // return from the slot alone. Tests compare this list with an empty one at their end.
    QStringList problems;

    // Lets every change already made reach the desktop: the window's side answers a call only after
    // what it had queued before, and sends its signals ahead of the answer.
    static void settle()
    {
        // Mpris2 may hold changes back for a while, so first wait, for up to two seconds, until it
        // has told them. Without an MprisWindow there is nothing to wait for.
        FakeRemote::waitUntil([] { return !g_mpris || !g_mpris->hasUntoldChanges(); }, 2000);
        // The value is thrown away; the round trip is what counts. The bus keeps the order of
        // messages from one sender, so signals sent before this answer arrive before it.
        busProperty(kRoot, QStringLiteral("Identity"));
        // Runs the slot for signals that have arrived but are still queued as events.
        QCoreApplication::processEvents();
    }

    // Searches from the newest signal back, because a signal need not carry each property: after
    // one with CanPlay and a later one with PlaybackStatus alone, CanPlay is still found in the
    // first. An invalid QVariant means the desktop was never told.
    QVariant last(const QString &name) const
    {
        for (auto it = signals_.crbegin(); it != signals_.crend(); ++it)
            if (it->contains(name))
                return it->value(name);
        return {};
    }

public slots:
    // The parameter types must match the text in SLOT above, as the connection is made by that
    // string at run time.
    void changed(const QString &interface, const QVariantMap &properties, const QStringList &invalidated)
    {
        if (interface != kPlayer)
            problems << QStringLiteral("interface %1").arg(interface);
        if (!invalidated.isEmpty())
            problems << QStringLiteral("invalidated %1").arg(invalidated.join(u' '));
        QVariantMap plain;
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            plain.insert(it.key(), unwrap(it.value()));
        signals_ << plain;
    }
};

// A window against a fake remote player, offered on the bus; the remote list holds a, b and c.
struct MprisWindow
{
    // The order of these members matters: the window exists before Mpris2 is given it, and Mpris2
    // is destroyed before the window.
    RemoteWindow rw;
    frmMain &w = *rw.window;
    Mpris2 mpris{rw.window, QDBusConnection::sessionBus()};

    // settle() reads this single pointer, so only one MprisWindow should exist at a time; a second
    // would take the first one's place.
    MprisWindow() { g_mpris = &mpris; }
    // Runs before the members are destroyed, so settle() cannot reach an Mpris2 that is gone.
    ~MprisWindow() { g_mpris = nullptr; }

    // Stops at the first step that fails. Forgetting what the window sent while connecting lets
    // tests compare the received bytes exactly; the comma makes the last operand true.
    bool connect() { return rw.connect() && rw.sendList({"a", "b", "c"}) && (rw.remote.clearReceived(), true); }
};

// Tests that need a window build their own, so playback state does not carry over. They do share
// the bus, and the service name has to be free again after each test, or the next Mpris2 would get
// an instance name.
class TestMpris : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void identity();
    void secondInstanceTakesAnInstanceName();
    void methods_data();
    void methods();
    void methodsWhenTheButtonCouldNotBeClicked_data();
    void methodsWhenTheButtonCouldNotBeClicked();
    void playbackStatus_data();
    void playbackStatus();
    void capabilitiesFollowTheButtons();
    void metadata_data();
    void metadata();
    void aFloodOfTitlesIsToldAFewTimesASecond();
    void raise_data();
    void raise();
    void program_data();
    void program();
};

void TestMpris::initTestCase()
{
    // A failure here keeps the other tests from running. dbus-run-session supplies a private bus,
    // on which no other running player owns the name.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    QVERIFY(desktop().isConnected());
}

void TestMpris::identity()
{
    MprisWindow mw;
    QCOMPARE(mw.mpris.serviceName(), Mpris2::kServiceName);
    // Asks the bus itself, so the name is confirmed from outside and not just by what Mpris2
    // reports.
    QVERIFY(desktop().interface()->isServiceRegistered(Mpris2::kServiceName));
    QCOMPARE(busProperty(kRoot, "Identity").toString(), QStringLiteral("Quillory"));
    QCOMPARE(busProperty(kRoot, "DesktopEntry").toString(), QStringLiteral(QUILLORY_APP_ID));
    QCOMPARE(busProperty(kRoot, "CanRaise").toBool(), true);
    QCOMPARE(busProperty(kRoot, "CanQuit").toBool(), false);
    QCOMPARE(busProperty(kPlayer, "CanSeek").toBool(), false);
}

// A second Quillory on the same desktop still gets media controls, under a name of its own.
void TestMpris::secondInstanceTakesAnInstanceName()
{
    MprisWindow first;
    WindowFixture fixture;
    // The bus sees one connection as one owner, so a clash over the name needs a second
    // connection. The fixture stands before this object and its window therefore outlives it.
    Mpris2 second(&fixture.create(), QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second"));
    QCOMPARE(first.mpris.serviceName(), Mpris2::kServiceName);
    // The process id makes the name unique: with id 4242 it ends in ".instance4242".
    QCOMPARE(second.serviceName(), Mpris2::kServiceName + ".instance" + QString::number(QCoreApplication::applicationPid()));
    QVERIFY(desktop().interface()->isServiceRegistered(second.serviceName()));
}

void TestMpris::methods_data()
{
    QTest::addColumn<QString>("before"); // a button clicked first
    QTest::addColumn<QString>("method");
    // All that the fake remote player may receive for the method; bytes caused by the button in
    // "before" are cleared first.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("button"); // shows its active face afterwards
    QTest::addColumn<int>("selected");   // in lstFiles afterwards

    QTest::newRow("Play clicks Play") << "" << "Play" << QByteArray("02") << "cmdPlay" << -1;
    QTest::newRow("Pause clicks Pause") << "" << "Pause" << QByteArray("03") << "cmdPause" << -1;
    QTest::newRow("Stop clicks Stop") << "" << "Stop" << QByteArray("04") << "cmdStop" << -1;
    // An entry is played as 01 followed by its text, so with a, b and c listed and none selected,
    // Next selects index 0 and sends 01a.
    QTest::newRow("Next plays the first entry") << "" << "Next" << QByteArray("01a") << "cmdNext" << 0;
    QTest::newRow("Next after the first") << "cmdNext" << "Next" << QByteArray("01b") << "cmdNext" << 1;
    // Next has selected a at index 0; Previous steps back past the start to c at index 2 and sends
    // 01c.
    QTest::newRow("Previous from the first wraps") << "cmdNext" << "Previous" << QByteArray("01c") << "cmdBack" << 2;
    QTest::newRow("PlayPause while stopped plays") << "" << "PlayPause" << QByteArray("02") << "cmdPlay" << -1;
    QTest::newRow("PlayPause while playing pauses") << "cmdPlay" << "PlayPause" << QByteArray("03") << "cmdPause" << -1;
    QTest::newRow("PlayPause while paused plays") << "cmdPause" << "PlayPause" << QByteArray("02") << "cmdPlay" << -1;
    // An entry started by Next counts as playing, so PlayPause sends the pause code 03 and leaves
    // the selection at index 0.
    QTest::newRow("PlayPause after a played entry pauses") << "cmdNext" << "PlayPause" << QByteArray("03") << "cmdPause" << 0;
    QTest::newRow("PlayPause after Stop plays") << "cmdStop" << "PlayPause" << QByteArray("02") << "cmdPlay" << -1;
}

void TestMpris::methods()
{
    QFETCH(QString, before);
    QFETCH(QString, method);
    QFETCH(QByteArray, sent);
    QFETCH(QString, button);
    QFETCH(int, selected);

    MprisWindow mw;
    QVERIFY(mw.connect());
    if (!before.isEmpty()) {
        QTest::mouseClick(mw.w.findChild<PictureButton *>(before), Qt::LeftButton);
        // Wait for the first button's bytes before clearing, or they could arrive later and be
        // taken for the method's.
        QTRY_VERIFY(!mw.rw.remote.received().isEmpty());
        mw.rw.remote.clearReceived();
    }
    auto *b = mw.w.findChild<PictureButton *>(button);
    // The button in "before" can be the one watched here and still show its active face. Resting
    // it before the signal is connected means the first face recorded comes from the method.
    b->ShowPicture(b->restPicture());
    QStringList faces;
    connect(b, &PictureButton::pictureShown, this, [&](const QString &f) { faces << f; });

    const QDBusMessage reply = call(kPlayer, method);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QVERIFY(mw.rw.remote.waitForReceived(sent));
    // waitForReceived() has the expected bytes by now; the pause gives a second, unwanted send
    // time to show up in the exact comparison.
    FakeRemote::pause(50);
    QCOMPARE(mw.rw.remote.received(), sent);
    // The media key's button shows its active face briefly, then rests again by itself.
    QVERIFY(!faces.isEmpty());
    QCOMPARE(faces.first(), b->activePicture());
    QTRY_COMPARE(b->shownPicture(), b->restPicture());
    QCOMPARE(mw.w.lstFiles->ListIndex(), selected);
    // No message box may have come up on the way.
    QVERIFY(mw.rw.fixture.dialogs.shown.isEmpty());
}

void TestMpris::methodsWhenTheButtonCouldNotBeClicked_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("connected"); // else never connected: the buttons are disabled
    QTest::addColumn<bool>("refused");   // the interface has these answer with an error
    for (const char *method : {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"}) {
        // The split makes contains() compare whole words. Searching the unsplit text would also
        // find Play inside PlayPause and expect an error from it.
        const bool refused = QByteArray("PlayPause Stop Next").split(' ').contains(method);
        QTest::addRow("%s while disabled", method) << QString::fromLatin1(method) << false << refused;
        QTest::addRow("%s under a modal box", method) << QString::fromLatin1(method) << true << refused;
    }
}

// A disabled button, or one under a box that waits for an answer, cannot be clicked; nor can its key
// reach the handler (a refused send would bring the error box).
void TestMpris::methodsWhenTheButtonCouldNotBeClicked()
{
    QFETCH(QString, method);
    QFETCH(bool, connected);
    QFETCH(bool, refused);

    MprisWindow mw;
    QDialog box;
    if (connected) {
        QVERIFY(mw.connect());
        // Modal but shown with show(), which returns at once; exec() would hold the test here
        // until the box was closed.
        box.setModal(true);
        box.show();
    }
    QStringList faces;
    for (PictureButton *b : mw.w.transportButtons())
        QObject::connect(b, &PictureButton::pictureShown, &box, [&faces](const QString &f) { faces << f; });

    // Play, Pause and Previous are answered normally although nothing happens; PlayPause, Stop and
    // Next answer with an error.
    QCOMPARE(call(kPlayer, method).type(), refused ? QDBusMessage::ErrorMessage : QDBusMessage::ReplyMessage);
    FakeRemote::pause(50);
    // Whichever answer came, nothing may have been sent, no button may have flashed its active
    // face and the list selection must be untouched.
    QCOMPARE(mw.rw.remote.received(), QByteArray());
    QCOMPARE(faces, QStringList());
    QCOMPARE(mw.w.lstFiles->ListIndex(), -1);
    QVERIFY(mw.rw.fixture.dialogs.shown.isEmpty());
}

void TestMpris::playbackStatus_data()
{
    // Names that playbackStatus() looks up in its table of clicks or handles one by one; a new
    // name has to be added there.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("status");

    QTest::newRow("stopped before connecting") << QStringList{} << "Stopped";
    QTest::newRow("stopped once connected") << QStringList{"connect"} << "Stopped";
    QTest::newRow("playing after play") << QStringList{"connect", "play"} << "Playing";
    QTest::newRow("playing after a double-clicked entry") << QStringList{"connect", "entry"} << "Playing";
    QTest::newRow("playing after a track end plays the next")
        << QStringList{"connect", "pause", "trackEnded"} << "Playing";
    QTest::newRow("paused after pause") << QStringList{"connect", "play", "pause"} << "Paused";
    QTest::newRow("stopped after stop") << QStringList{"connect", "play", "stop"} << "Stopped";
    QTest::newRow("volume keys leave it playing") << QStringList{"connect", "play", "up", "down"} << "Playing";
    QTest::newRow("refresh leaves it paused") << QStringList{"connect", "pause", "refresh"} << "Paused";
    QTest::newRow("a title leaves it paused") << QStringList{"connect", "pause", "title"} << "Paused";
    QTest::newRow("stopped when the remote side closes") << QStringList{"connect", "play", "remoteCloses"} << "Stopped";
    QTest::newRow("stopped when the remote side resets") << QStringList{"connect", "play", "remoteResets"} << "Stopped";
    QTest::newRow("stopped when the user disconnects") << QStringList{"connect", "play", "disconnect"} << "Stopped";
    // The first connection was left playing, so this row shows that its status is not carried into
    // the next.
    QTest::newRow("a new connection starts stopped")
        << QStringList{"connect", "play", "disconnect", "connect"} << "Stopped";
}

// What Quillory last asked of the remote player, as long as the connection is up.
void TestMpris::playbackStatus()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, status);

    MprisWindow mw;
    ChangeRecorder recorder;
    frmMain &w = mw.w;
    ScriptedDialogs &dialogs = mw.rw.fixture.dialogs;
    // Steps that are nothing but a click on one handler. "disconnect" uses cmdConnect_Click
    // because the same button serves both directions.
    const QHash<QString, void (frmMain::*)()> clicks{
        {"play", &frmMain::cmdPlay_Click},   {"pause", &frmMain::cmdPause_Click}, {"stop", &frmMain::cmdStop_Click},
        {"up", &frmMain::cmdUp_Click},       {"down", &frmMain::cmdDown_Click},   {"refresh", &frmMain::cmdRefresh_Click},
        {"disconnect", &frmMain::cmdConnect_Click},
    };
    for (const QString &step : steps) {
        // value() gives a null pointer for a name not in the table, which sends the step on to the
        // branches below.
        if (const auto click = clicks.value(step)) {
            (w.*click)();
        } else if (step == "connect") {
            QVERIFY(mw.connect());
        } else if (step == "entry") {
            // The double click plays the selected entry, so the selection comes first; index 1 is
            // b, hence 01b.
            w.lstFiles->setListIndex(1);
            w.lstFiles_DblClick();
            QVERIFY(mw.rw.remote.waitForReceived("01b"));
        } else if (step == "trackEnded") {
            QVERIFY(mw.rw.send({"CODE_12"}));
            // Holds the bytes since connecting: 03 from the pause step, then 01a for the entry the
            // window starts when told that the track ended. The step therefore fits only directly
            // after connect and pause.
            QVERIFY(mw.rw.remote.waitForReceived("0301a"));
        } else if (step == "title") {
            QVERIFY(mw.rw.send({"CODE_11Song"}));
        } else if (step == "remoteCloses") {
            // The answer is laid ready before the connection closes, since the window asks as soon
            // as it notices.
            dialogs.answer(MsgResult::No);
            mw.rw.remote.closeClient();
            QTRY_COMPARE(dialogs.shown.size(), 1);
        } else if (step == "remoteResets") {
            dialogs.answer(MsgResult::OK);
            mw.rw.remote.resetClient();
            QTRY_COMPARE(dialogs.shown.size(), 1);
        } else {
            // Catches a misspelt step, which would otherwise be skipped without a word.
            QFAIL(qPrintable("no such step: " + step));
        }
    }
    ChangeRecorder::settle();
    QCOMPARE(busProperty(kPlayer, "PlaybackStatus").toString(), status);
    // The desktop heard of the same status, or of none when it never left Stopped.
    const QVariant told = recorder.last("PlaybackStatus");
    // A status never signalled leaves told invalid, and the desktop would then still assume
    // Stopped.
    QCOMPARE(told.isValid() ? told.toString() : QStringLiteral("Stopped"), status);
    QCOMPARE(recorder.problems, QStringList());
}

// Can… are true exactly while the transport buttons could be clicked, and each change reaches the
// desktop once, although nine buttons change. CanControl stays true: the desktop may always ask.
void TestMpris::capabilitiesFollowTheButtons()
{
    MprisWindow mw;
    ChangeRecorder recorder;
    const QStringList names{"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious"};
    for (const QString &name : names)
        QCOMPARE(busProperty(kPlayer, name).toBool(), false);
    QCOMPARE(busProperty(kPlayer, "CanControl").toBool(), true);

    QVERIFY(mw.connect());
    ChangeRecorder::settle();
    // The four capabilities change together on connecting and must arrive as one signal.
    QCOMPARE(recorder.signals_.size(), 1);
    // A QVariantMap keeps its keys sorted, so the expected names are in alphabetical order rather
    // than that of the list above.
    QCOMPARE(recorder.signals_.first().keys(), (QStringList{"CanGoNext", "CanGoPrevious", "CanPause", "CanPlay"}));
    for (const QString &name : names) {
        QCOMPARE(recorder.signals_.first().value(name).toBool(), true);
        QCOMPARE(busProperty(kPlayer, name).toBool(), true);
    }

    // Nothing changed: nothing told.
    mw.w.cmdUp_Click();
    ChangeRecorder::settle();
    // Still the one signal from connecting: the volume key changes no property that is told.
    QCOMPARE(recorder.signals_.size(), 1);

    mw.w.cmdPlay_Click();
    ChangeRecorder::settle();
    mw.w.cmdConnect_Click(); // disconnects
    ChangeRecorder::settle();
    QCOMPARE(recorder.signals_.size(), 3);
    // Compares the whole map, so the signal for Play may carry nothing besides the status.
    QCOMPARE(recorder.signals_.at(1), (QVariantMap{{"PlaybackStatus", "Playing"}}));
    // Disconnecting changes the status and all four capabilities, again within a single signal.
    const QVariantMap off = recorder.signals_.at(2);
    QCOMPARE(off.value("PlaybackStatus").toString(), QStringLiteral("Stopped"));
    for (const QString &name : names) {
        QCOMPARE(off.value(name).toBool(), false);
        QCOMPARE(busProperty(kPlayer, name).toBool(), false);
    }
    QCOMPARE(busProperty(kPlayer, "CanControl").toBool(), true);

    // A modal box takes them away while it is up, and gives them back.
    mw.w.cmdConnect_Click();
    QVERIFY(mw.rw.remote.waitForClient());
    // The client being accepted on the remote side does not yet mean the window has handled its
    // own connection, so wait for the button too.
    QTRY_VERIFY(mw.w.cmdPlay->isEnabled());
    ChangeRecorder::settle();
    QCOMPARE(busProperty(kPlayer, "CanPlay").toBool(), true);
    {
        // Its parent is the window, but the enclosing block ends its life: leaving the block
        // destroys the box and so ends the modal state.
        QDialog box(&mw.w);
        box.setModal(true);
        box.show();
        QTRY_VERIFY(QApplication::activeModalWidget());
        ChangeRecorder::settle();
        for (const QString &name : names)
            QCOMPARE(busProperty(kPlayer, name).toBool(), false);
    }
    QTRY_VERIFY(!QApplication::activeModalWidget());
    ChangeRecorder::settle();
    for (const QString &name : names)
        QCOMPARE(busProperty(kPlayer, name).toBool(), true);
    QCOMPARE(recorder.problems, QStringList());
}

void TestMpris::metadata_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<QString>("title"); // null: whatever lblTrack shows

    QTest::newRow("no title yet") << QList<QByteArray>{} << QString();
    QTest::newRow("a title") << QList<QByteArray>{"CODE_11Song"} << "Song";
    QTest::newRow("the latest of two") << QList<QByteArray>{"CODE_11One", "CODE_11Two"} << "Two";
    // metadata() expects as many track ids as titles, so sending One twice must give two ids.
    QTest::newRow("the same title again is a new track") << QList<QByteArray>{"CODE_11One", "CODE_11One"} << "One";
    QTest::newRow("markup stays text") << QList<QByteArray>{"CODE_11<b>Bold</b>"} << "<b>Bold</b>";
    // Mixes single bytes above ASCII with a two-byte UTF-8 sequence. The null title leaves the
    // decoding to the window and asks only that the bus shows the same text as lblTrack.
    QTest::newRow("as lblTrack shows it") << QList<QByteArray>{"CODE_11Caf\xe9 \xc3\xa9t\xe9"} << QString();
    QTest::newRow("other messages leave it") << QList<QByteArray>{"CODE_11Song", "CODE_131", "START", "x\r\nEND"}
                                             << "Song";
}

// The last title the remote player reported, each under a track id of its own.
void TestMpris::metadata()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QString, title);

    MprisWindow mw;
    QVERIFY(mw.connect());
    ChangeRecorder recorder;
    QSet<QString> trackIds;
    for (const QByteArray &arrival : arrivals) {
        QVERIFY(mw.rw.send({arrival}));
        // Settling after each arrival gets each title told separately; titles in quick succession
        // could share a signal and their ids would be missed.
        ChangeRecorder::settle();
        const QVariantMap told = recorder.last("Metadata").toMap();
        if (arrival.startsWith("CODE_11"))
            trackIds << told.value("mpris:trackid").value<QDBusObjectPath>().path();
    }

    const QVariantMap metadata = busProperty(kPlayer, "Metadata").toMap();
    if (arrivals.isEmpty()) {
        QCOMPARE(metadata, QVariantMap());
        QCOMPARE(recorder.signals_.size(), 0);
        return;
    }
    QCOMPARE(metadata.value("xesam:title").toString(), mw.w.lblTrack->text());
    if (!title.isNull())
        QCOMPARE(metadata.value("xesam:title").toString(), title);
    // The id must travel as a D-Bus object path; a plain string with the same text would fail
    // here.
    QCOMPARE(metadata.value("mpris:trackid").userType(), qMetaTypeId<QDBusObjectPath>());
    const QString trackId = metadata.value("mpris:trackid").value<QDBusObjectPath>().path();
    QVERIFY2(trackId.startsWith("/org/quillory/"), qPrintable(trackId));
    QCOMPARE(recorder.last("Metadata").toMap().value("xesam:title"), metadata.value("xesam:title"));
    const int titles = int(std::count_if(arrivals.cbegin(), arrivals.cend(), [](const QByteArray &a) { return a.startsWith("CODE_11"); }));
    // A set drops duplicates, so equal sizes prove the ids distinct. With One sent twice, titles
    // is 2 and a reused id would leave the set at 1.
    QCOMPARE(trackIds.size(), titles);
    QVERIFY(trackIds.contains(trackId));
}

// A hostile player's flood of titles reaches the desktop as a few signals, the last with the last title.
void TestMpris::aFloodOfTitlesIsToldAFewTimesASecond()
{
    MprisWindow mw;
    QVERIFY(mw.connect());
    // Gets the changes from connecting out of the way before the recorder exists, so they do not
    // count towards the flood.
    ChangeRecorder::settle();
    ChangeRecorder recorder;
    QSignalSpy shown(&mw.w, &frmMain::trackTitleShown);
    constexpr int kTitles = 10000;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kTitles; ++i) {
        // Each title an arrival of its own: sent, then read by the window before the next goes.
        QVERIFY(mw.rw.remote.send("CODE_11Title " + QByteArray::number(i)));
        // Title number i is through once the spy holds i + 1 entries, so the loop goes on while
        // the size is i or less.
        while (!FakeRemote::hasReadEverything(mw.w.Winsock) || shown.size() <= i)
            QCoreApplication::processEvents();
    }
    const qint64 floodMs = clock.elapsed();
    ChangeRecorder::settle();
    QCOMPARE(shown.size(), kTitles);
    const qint64 told = recorder.signals_.size();
    qInfo("%d titles in %lld ms: %lld change signals", kTitles, floodMs, told);
    // At most one signal for each gap, plus three to spare for the edges, such as the last one
    // told after the clock was read. If the gap were 200 ms, a flood of 1000 ms would allow 5 + 3
    // = 8 signals.
    QVERIFY2(told <= floodMs / Mpris2::kMinPublishGapMs + 3, qPrintable(QString::number(told)));
    // Holding signals back must not lose the end of the flood: the desktop's last signal carries
    // title 9999, and so does the property when read.
    QCOMPARE(recorder.last("Metadata").toMap().value("xesam:title").toString(), QStringLiteral("Title %1").arg(kTitles - 1));
    QCOMPARE(busProperty(kPlayer, "Metadata").toMap().value("xesam:title").toString(),
             QStringLiteral("Title %1").arg(kTitles - 1));
    QCOMPARE(recorder.problems, QStringList());
}

void TestMpris::raise_data()
{
    QTest::addColumn<bool>("folded");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("hidden") << false << true;
    QTest::newRow("folded") << true << false;
    QTest::newRow("folded and hidden") << true << true;
}

void TestMpris::raise()
{
    QFETCH(bool, folded);
    QFETCH(bool, hidden);

    MprisWindow mw;
    frmMain &w = mw.w;
    w.show();
    // The window must really be on screen first, or hiding and folding would not start from a
    // known state.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (folded)
        w.lblHide_Click();
    if (hidden)
        w.hide();
    QCOMPARE(call(kRoot, "Raise").type(), QDBusMessage::ReplyMessage);
    QVERIFY(w.isVisible());
    // Whatever the row did, Raise must end with the window visible, unfolded to its full width and
    // against the right edge of the screen.
    QCOMPARE(w.Width(), int(frmMain::kUnfoldedWidth));
    QCOMPARE(w.lblHide->text(), QStringLiteral(">>"));
    QCOMPARE(w.Left(), w.ScreenWidth() - w.Width());
}

void TestMpris::program_data()
{
    QTest::addColumn<bool>("bus");
    QTest::newRow("owns the name") << true;
    QTest::newRow("no session bus: one line, runs on") << false;
}

// The real program: on the session bus while it runs, and without one as it always was.
void TestMpris::program()
{
    QFETCH(bool, bus);

    QTemporaryDir home;
    QDir(home.path()).mkpath("config/Quillory");
    QFile conf(home.filePath("config/Quillory/Quillory.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // A stored target on this machine. The port is not expected to have a listener, and the status
    // checked below is Stopped.
    conf.write("[Settings]\nIP=127.0.0.1\nPort=1\n");
    // Closing writes out what is still buffered, so the program finds the complete file when it
    // starts.
    conf.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_DATA_HOME", home.filePath("data")); // the playlist kept between runs
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Points to a socket that does not exist. With the variable merely removed, the D-Bus library
    // could look for a bus in other places.
    if (!bus)
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUILLORY_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    // Also runs when a check fails, so no program is left behind holding the service name.
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    if (bus) {
        // No window of the test's own exists in this function, so the name appearing shows that
        // the started program has taken it.
        QVERIFY(FakeRemote::waitUntil([] { return desktop().interface()->isServiceRegistered(Mpris2::kServiceName); },
                                      10000));
        QCOMPARE(busProperty(kRoot, "Identity").toString(), QStringLiteral("Quillory"));
        QCOMPARE(busProperty(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
        QCOMPARE(program.readAllStandardError(), QByteArray());
    } else {
        QByteArray err;
        // Each read empties the pipe, so the pieces are added up until a full line is there.
        QVERIFY(FakeRemote::waitUntil([&] { return (err += program.readAllStandardError()).contains('\n'); }, 10000));
        // Leaves time for a second line or an early exit, which the checks below would then
        // notice.
        FakeRemote::pause(300);
        err += program.readAllStandardError();
        QCOMPARE(program.state(), QProcess::Running);
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("quillory: no D-Bus session bus"), err.constData());
    }
}

// Creates a full widget application, since the windows under test live in this process.
QTEST_MAIN(TestMpris)
#include "tst_mpris.moc"
