// The window and the desktop's media controls with a player that has an MPD face (Debian's real mpd,
// observed and driven with mpc), and with one that has none (a fake remote that speaks only the
// Quillory wire): what is shown and read by assistive technology, seeking from the bar, the volume
// level, and what playerctl, a desktop client nobody here wrote, reads and sets over MPRIS.
#include "FakeRemote.h"
#include "MpdServer.h"
#include "RemoteWindow.h"

#include "app/mpris/Mpris2.h"
#include "mpd/MpdStatus.h"
#include "ui/PictureButton.h"
#include "ui/PlayerStateView.h"
#include "ui/TrackProgress.h"

#include <QAccessible>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QAccessibleValueInterface>
#include <QLabel>
#include <QProcess>

namespace {

const QList<MpdServer::Track> kTracks{
    {"one.ogg", "Song One", "The Band", "Tests", 40},
    {"two.ogg", "Song Two", "", "", 40},
};

// Runs playerctl against our player while the window's side answers in this thread.
QByteArray playerctl(const QStringList &arguments, bool *ok = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=quillory")} + arguments);
    const bool done = p.waitForStarted() && FakeRemote::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000);
    if (ok)
        *ok = done && p.exitCode() == 0;
    return p.readAllStandardOutput().trimmed();
}

double accessibleValue(QWidget *w)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a && a->valueInterface() ? a->valueInterface()->currentValue().toDouble() : -1;
}

} // namespace

// A window whose Quillory wire goes to a fake remote and whose MPD face is the given port.
struct FaceWindow
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    Mpris2 mpris{rw.window, QDBusConnection::sessionBus()};

    explicit FaceWindow(const QString &mpdPort)
        : rw([mpdPort](WindowFixture &f) { f.settings.values.insert("Settings/MpdPort", mpdPort); })
    {
    }
    MpdStatus &face() { return *w.stateView->mpd(); }
    bool connect()
    {
        return rw.connect() && rw.sendList({"one.ogg", "two.ogg"});
    }
};

class TestMpdWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void windowShowsWhatPlays();
    void clickOnTheBarSeeks();
    void volumeLevelShows();
    void pausedLooksPaused();
    void mprisProperties_data();
    void mprisProperties();
    void playerctlReadsAndSets_data();
    void playerctlReadsAndSets();
    void noFace_data();
    void noFace();

private:
    std::unique_ptr<MpdServer> m_mpd;
};

void TestMpdWindow::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    m_mpd = std::make_unique<MpdServer>(kTracks);
    QVERIFY2(m_mpd->isRunning(), qPrintable(m_mpd->error()));
}

void TestMpdWindow::init()
{
    bool ok = false;
    m_mpd->mpc({"-q", "clear"}, &ok);
    QVERIFY(ok);
    m_mpd->mpc({"-q", "add", "one.ogg"});
    m_mpd->mpc({"-q", "add", "two.ogg"});
    m_mpd->mpc({"-q", "volume", "50"});
    m_mpd->mpc({"-q", "play", "1"}, &ok);
    QVERIFY(ok);
}

void TestMpdWindow::windowShowsWhatPlays()
{
    FaceWindow fw(m_mpd->portText());
    QVERIFY(!fw.w.stateView->progress()->isVisible());
    fw.w.show();
    QVERIFY(fw.connect());
    TrackProgress *bar = fw.w.stateView->progress();
    QLabel *time = fw.w.stateView->timeLabel();
    QTRY_VERIFY(fw.face().isUp());
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 40);
    QTRY_COMPARE(fw.w.lblTrack->text(), QString::fromUtf8("The Band \xe2\x80\x93 Song One"));
    QVERIFY(time->isVisible());
    QVERIFY2(time->text().endsWith(" / 0:40"), qPrintable(time->text()));

    // Moving, as a screen reader reads it: the slider's value and its description.
    const double first = accessibleValue(bar);
    QTRY_VERIFY_WITH_TIMEOUT(accessibleValue(bar) >= first + 2, 4000);
    QVERIFY(qAbs(accessibleValue(bar) - m_mpd->elapsed()) <= 1.5);
    QVERIFY2(bar->accessibleDescription().startsWith("Playing, 0:0"), qPrintable(bar->accessibleDescription()));
    QVERIFY(time->text().startsWith(mpd::formatTime(accessibleValue(bar))));

    // A song with only a title shows the title.
    m_mpd->mpc({"-q", "next"});
    QTRY_COMPARE(fw.w.lblTrack->text(), QStringLiteral("Song Two"));
}

void TestMpdWindow::clickOnTheBarSeeks()
{
    FaceWindow fw(m_mpd->portText());
    fw.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fw.w));
    QVERIFY(fw.connect());
    TrackProgress *bar = fw.w.stateView->progress();
    QTRY_VERIFY(bar->isVisible());
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint((bar->width() - 1) * 3 / 4, bar->height() / 2));
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(m_mpd->elapsed() - 30) <= 1.5, 3000);
    QTRY_VERIFY(qAbs(bar->value() - 30) <= 1.5);

    // A drag seeks once, where it is let go.
    QSignalSpy asked(bar, &TrackProgress::seekRequested);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseMove(bar, QPoint(bar->width() / 2, 2));
    QTest::mouseMove(bar, QPoint(bar->width() / 4, 2));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 4, 2));
    QCOMPARE(asked.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(m_mpd->elapsed() - 10) <= 1.5, 3000);
}

void TestMpdWindow::volumeLevelShows()
{
    FaceWindow fw(m_mpd->portText());
    fw.w.show();
    QVERIFY(fw.connect());
    QTRY_VERIFY(fw.face().isUp());
    QLabel *time = fw.w.stateView->timeLabel();
    QVERIFY(fw.w.cmdUp->toolTip().contains("50%"));
    m_mpd->mpc({"-q", "volume", "30"});
    QTRY_COMPARE(time->text(), QStringLiteral("Vol 30%"));
    QVERIFY(fw.w.cmdUp->toolTip().contains("30%"));
    QVERIFY(fw.w.cmdDown->toolTip().contains("30%"));
    QCOMPARE(fw.w.cmdUp->accessibleDescription(), QStringLiteral("Volume 30%"));
    // For a moment only; then the time again.
    QTRY_VERIFY_WITH_TIMEOUT(time->text().contains(" / "), PlayerStateView::kVolumeShownMs + 1500);
}

void TestMpdWindow::pausedLooksPaused()
{
    FaceWindow fw(m_mpd->portText());
    fw.w.show();
    QVERIFY(fw.connect());
    QTRY_VERIFY(fw.face().isUp());
    QVERIFY(!fw.w.lblTrack->font().italic());
    m_mpd->mpc({"-q", "pause"});
    QTRY_VERIFY(fw.w.lblTrack->font().italic());
    TrackProgress *bar = fw.w.stateView->progress();
    QVERIFY(bar->accessibleDescription().startsWith("Paused"));
    QVERIFY(fw.w.stateView->timeLabel()->text().startsWith(QString::fromUtf8("\xe2\x80\x96 ")));
    const int at = bar->value();
    FakeRemote::pause(1500);
    QCOMPARE(bar->value(), at);
    m_mpd->mpc({"-q", "play"});
    QTRY_VERIFY(!fw.w.lblTrack->font().italic());
}

void TestMpdWindow::mprisProperties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected"); // invalid: checked by the row's own rule
    QTest::newRow("PlaybackStatus from the player") << "PlaybackStatus" << QVariant("Playing");
    QTest::newRow("CanSeek") << "CanSeek" << QVariant(true);
    QTest::newRow("CanControl") << "CanControl" << QVariant(true);
    QTest::newRow("Volume") << "Volume" << QVariant(0.5);
    QTest::newRow("Shuffle follows random mode") << "Shuffle" << QVariant(false);
    QTest::newRow("Rate") << "Rate" << QVariant(1.0);
    QTest::newRow("Position moves with the player") << "Position" << QVariant();
}

// What GNOME's and KDE's media widgets read, as the bus carries it.
void TestMpdWindow::mprisProperties()
{
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    FaceWindow fw(m_mpd->portText());
    QVERIFY(fw.connect());
    QTRY_VERIFY(fw.face().isUp());
    bool ok = false;
    if (name == "Position") {
        const double at = playerctl({"position"}, &ok).toDouble();
        QVERIFY(ok);
        QVERIFY2(qAbs(at - m_mpd->elapsed()) <= 1.5, qPrintable(QString::number(at)));
        return;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(fw.mpris.serviceName(), Mpris2::kObjectPath,
                                                    "org.freedesktop.DBus.Properties", "Get");
    m.setArguments({QStringLiteral("org.mpris.MediaPlayer2.Player"), name});
    QDBusPendingCall pending = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop").asyncCall(m);
    QVERIFY(FakeRemote::waitUntil([&] { return pending.isFinished(); }));
    const QVariant got = pending.reply().arguments().value(0).value<QDBusVariant>().variant();
    QCOMPARE(got, expected);
}

void TestMpdWindow::playerctlReadsAndSets_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("check");
    QTest::newRow("status") << QStringList{"status"} << "Playing";
    QTest::newRow("length") << QStringList{"metadata", "mpris:length"} << "40000000";
    QTest::newRow("artist") << QStringList{"metadata", "xesam:artist"} << "The Band";
    QTest::newRow("title") << QStringList{"metadata", "xesam:title"} << "Song One";
    QTest::newRow("album") << QStringList{"metadata", "xesam:album"} << "Tests";
    QTest::newRow("url") << QStringList{"metadata", "xesam:url"} << "one.ogg";
    QTest::newRow("sets the volume") << QStringList{"volume", "0.3"} << "=volume: 30%";
    QTest::newRow("sets the position") << QStringList{"position", "12"} << "=elapsed 12";
    QTest::newRow("seeks by an offset") << QStringList{"position", "20+"} << "=elapsed 20";
}

// playerctl reads what plays and drives it: what it sets is checked with mpc.
void TestMpdWindow::playerctlReadsAndSets()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, check);
    FaceWindow fw(m_mpd->portText());
    QVERIFY(fw.connect());
    QTRY_VERIFY(fw.face().isUp());
    // The first status may still be on its way to the desktop.
    FakeRemote::waitUntil([&] { return !fw.mpris.hasUntoldChanges(); }, 1000);
    bool ok = false;
    const QByteArray out = playerctl(arguments, &ok);
    QVERIFY2(ok, out.constData());
    if (!check.startsWith('=')) {
        QCOMPARE(QString::fromUtf8(out), check);
        return;
    }
    const QString want = check.mid(1);
    if (want.startsWith("elapsed ")) {
        const double at = want.mid(8).toDouble();
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(m_mpd->elapsed() - at) <= 1.5, 3000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_mpd->mpc({}).contains(want.toUtf8()), 3000);
    }
}

void TestMpdWindow::noFace_data()
{
    QTest::addColumn<QString>("mpdPort");
    QTest::newRow("turned off") << "0";
    QTest::newRow("a port that refuses") << "refused";
}

// Without a face the window is as it always was, and the desktop is told only what is known.
void TestMpdWindow::noFace()
{
    QFETCH(QString, mpdPort);
    QString port = mpdPort;
    if (port == "refused") {
        FakeRemote gone;
        port = gone.portText();
    }
    FaceWindow fw(port);
    QVERIFY(fw.connect());
    fw.w.lstFiles->setListIndex(0);
    fw.w.lstFiles_DblClick();
    QVERIFY(fw.rw.remote.waitForReceived("01one.ogg"));
    fw.rw.remote.clearReceived();
    QVERIFY(fw.rw.send({"CODE_11Plain title"}));
    FakeRemote::pause(300);
    QVERIFY(!fw.face().isUp());
    QVERIFY(!fw.w.stateView->progress()->isVisible());
    QCOMPARE(fw.w.lblTrack->text(), QStringLiteral("Plain title"));
    FakeRemote::waitUntil([&] { return !fw.mpris.hasUntoldChanges(); }, 1000);

    bool ok = false;
    QCOMPARE(playerctl({"metadata", "mpris:length"}, &ok), QByteArray());
    QCOMPARE(playerctl({"metadata", "xesam:title"}, &ok), QByteArray("Plain title"));
    QVERIFY(!fw.mpris.canSeek());
    // The clock runs from the title, at Rate 1.0 ...
    const double a = playerctl({"position"}, &ok).toDouble();
    FakeRemote::pause(1000);
    const double b = playerctl({"position"}, &ok).toDouble();
    QVERIFY2(b - a > 0.8 && b - a < 1.5, qPrintable(QStringLiteral("%1 -> %2").arg(a).arg(b)));
    // ... and stands while paused.
    fw.w.cmdPause_Click();
    QVERIFY(fw.rw.remote.waitForReceived("03"));
    const double c = playerctl({"position"}, &ok).toDouble();
    FakeRemote::pause(700);
    QCOMPARE(playerctl({"position"}, &ok).toDouble(), c);
    // Volume is read-only at what was last known: a write changes nothing and sends nothing.
    fw.rw.remote.clearReceived();
    playerctl({"volume", "0.2"}, &ok);
    FakeRemote::pause(200);
    QCOMPARE(fw.mpris.volume(), 1.0);
    QCOMPARE(fw.rw.remote.received(), QByteArray());
    // Seeking is refused quietly.
    playerctl({"position", "5"}, &ok);
    FakeRemote::pause(200);
    QCOMPARE(playerctl({"position"}, &ok).toDouble(), c);
}

QTEST_MAIN(TestMpdWindow)
#include "tst_mpdwindow.moc"
