// What each remembered player speaks (the Players section's Kind): told to the connection before it
// dials, so that a player known to speak the wire is not kept waiting for a greeting and a known
// music daemon is given its time to greet, and written once a connection has learned it. The peers
// are a fake player of the wire and Debian's real mpd.
#include "FakeRemote.h"
#include "MpdServer.h"
#include "WindowFixture.h"

#include "connection/RememberedPlayers.h"
#include "connection/Winsock.h"
#include "discovery/DnsSdBrowser.h"
#include "ui/ListBox.h"
#include "ui/frmChooser.h"

#include <QDBusConnection>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

// A window whose stored target is remembered as one nameless player of the given Kind ("" for none,
// as in files written before players had kinds). The window remembers players only beside a
// browser; with no avahi-daemon here it finds nothing, which is all the same to these tests.
struct KindWindow
{
    DnsSdBrowser browser{QDBusConnection::systemBus()};
    WindowFixture fixture;
    frmMain *w = nullptr;

    KindWindow(const QString &port, const QString &kind)
    {
        browser.start();
        fixture.storeTarget(FakeRemote::host(), port);
        fixture.settings.values.insert("Settings/MpdPort", "0"); // no view of what plays: one connection only
        fixture.settings.values.insert("Players/size", "1");
        fixture.settings.values.insert("Players/1/Name", QString());
        fixture.settings.values.insert("Players/1/IP", FakeRemote::host());
        fixture.settings.values.insert("Players/1/Port", port);
        fixture.settings.values.insert("Players/1/Host", QString());
        if (!kind.isEmpty())
            fixture.settings.values.insert("Players/1/Kind", kind);
        fixture.browser = &browser;
        w = &fixture.create();
    }
    QString storedKind() const { return fixture.settings.values.value("Players/1/Kind"); }
};

} // namespace

class TestPlayerKinds : public QObject
{
    Q_OBJECT

private slots:
    void knownWireIsNotProbed();
    void knownDaemonIsGivenTimeToGreet();
    void forgottenPlayerIsAskedAgain();
    void learnedKindIsRemembered_data();
    void learnedKindIsRemembered();
};

// A player remembered as speaking the wire is the window's at once: even a greeting that looks like
// a music daemon's does not turn it into one.
void TestPlayerKinds::knownWireIsNotProbed()
{
    FakeRemote remote;
    QVERIFY(remote.isListening());
    KindWindow kw(remote.portText(), QStringLiteral("wire"));
    kw.w->cmdConnect_Click();
    QVERIFY(remote.waitForClient());
    QVERIFY(remote.send("OK MPD 0.23.5\n"));
    QVERIFY(remote.waitForReceived("00"));
    QVERIFY(!kw.w->Winsock->playerSpeaksMpd());
    FakeRemote::pause(100);
    QCOMPARE(remote.clientCount(), 1); // no second connection, as a music daemon's link would make
    QCOMPARE(kw.storedKind(), QStringLiteral("wire"));
}

// A player remembered as a music daemon that says nothing hears nothing for longer than an unknown
// player would, and is then taken for what it turned out to be: a player of the wire.
void TestPlayerKinds::knownDaemonIsGivenTimeToGreet()
{
    FakeRemote remote;
    QVERIFY(remote.isListening());
    KindWindow kw(remote.portText(), QStringLiteral("mpd"));
    kw.w->cmdConnect_Click();
    QVERIFY(remote.waitForClient());
    FakeRemote::pause(800); // twice the wait an unknown player gets
    QCOMPARE(remote.received(), QByteArray());
    QVERIFY(remote.waitForReceived("00"));
    QVERIFY(!kw.w->Winsock->playerSpeaksMpd());
    QVERIFY(FakeRemote::waitUntil([&] { return kw.storedKind() == QLatin1String("wire"); }));
}

// A player forgotten in the chooser is asked what it speaks at the next connection: a music daemon
// that has taken the address of a wire player is heard as one.
void TestPlayerKinds::forgottenPlayerIsAskedAgain()
{
    FakeRemote remote;
    QVERIFY(remote.isListening());
    KindWindow kw(remote.portText(), QStringLiteral("wire"));
    QObject::connect(kw.w, &frmMain::chooserShown, kw.w, [](frmChooser *chooser) {
        QTimer::singleShot(0, chooser, [chooser] {
            chooser->lstPlayers->setCurrentRow(0);
            QTest::keyClick(chooser->lstPlayers, Qt::Key_Delete);
            chooser->cmdCancel->click();
        });
    }, Qt::SingleShotConnection);
    kw.w->playerSwitch();
    QVERIFY(RememberedPlayers(kw.fixture.settings).players().isEmpty());

    kw.w->cmdConnect_Click();
    QVERIFY(remote.waitForClient());
    QVERIFY(remote.send("OK MPD 0.23.5\n"));
    QVERIFY(remote.waitForClient()); // the music daemon's link dials a connection of its own
}

void TestPlayerKinds::learnedKindIsRemembered_data()
{
    QTest::addColumn<bool>("daemon"); // the peer: a real music daemon, else a silent player of the wire
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("a wire player of unknown kind is remembered as wire") << false << "" << "wire";
    QTest::newRow("a music daemon of unknown kind is remembered as mpd") << true << "" << "mpd";
    QTest::newRow("a kind that is no kind is learned again") << true << "speaker" << "mpd";
}

void TestPlayerKinds::learnedKindIsRemembered()
{
    QFETCH(bool, daemon);
    QFETCH(QString, before);
    QFETCH(QString, after);

    std::unique_ptr<MpdServer> mpd;
    std::unique_ptr<FakeRemote> remote;
    QString port;
    if (daemon) {
        mpd = std::make_unique<MpdServer>(QList<MpdServer::Track>{{"a.ogg", "A", "Tones", "", 2}});
        QVERIFY2(mpd->isRunning(), qPrintable(mpd->error()));
        port = mpd->portText();
    } else {
        remote = std::make_unique<FakeRemote>();
        QVERIFY(remote->isListening());
        port = remote->portText();
    }
    KindWindow kw(port, before);
    QCOMPARE(RememberedPlayers(kw.fixture.settings).players().value(0).kind, PlayerKind::Unknown);
    kw.w->cmdConnect_Click();
    if (daemon)
        QVERIFY(FakeRemote::waitUntil([&] { return kw.w->lstFiles->ListCount() == 1; }, 10000));
    else
        QVERIFY(remote->waitForClient() && remote->waitForReceived("00"));
    QCOMPARE(kw.w->Winsock->playerSpeaksMpd(), daemon);
    QVERIFY(FakeRemote::waitUntil([&] { return kw.storedKind() == after; }));
    QCOMPARE(RememberedPlayers(kw.fixture.settings).players().size(), 1);
}

QTEST_MAIN(TestPlayerKinds)
#include "tst_playerkinds.moc"
