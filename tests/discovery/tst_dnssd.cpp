// Real DNS-SD in a network of the test's own (run by in-avahi-netns.sh): real players announce
// themselves to a real avahi-daemon, avahi's own avahi-browse and our browser see them, and the real
// window's chooser lists them and connects.
#include "MpdServer.h"
#include "WindowFixture.h"
#include "playerharness.h"

#include "connection/RememberedPlayers.h"
#include "connection/Winsock.h"
#include "discovery/DnsSdAnnouncer.h"
#include "discovery/DnsSdBrowser.h"
#include "mpd/MpdStatus.h"
#include "ui/PlayerStateView.h"
#include "ui/ListBox.h"
#include "ui/PictureButton.h"
#include "ui/frmChooser.h"

#include <QDBusConnection>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <net/if.h>

namespace {

// A media folder of three files; the player lists them without playing them.
struct MediaFolder
{
    QTemporaryDir dir;
    MediaFolder()
    {
        for (const char *name : {"one.ogg", "two.ogg", "three.ogg"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            f.open(QIODevice::WriteOnly);
        }
    }
};

std::unique_ptr<PlayerProcess> startPlayer(const QString &folder, const QString &name)
{
    auto player = std::make_unique<PlayerProcess>();
    player->setAnnounce(true);
    if (!player->start(folder, {QStringLiteral("--name"), name}))
        return nullptr;
    return player;
}

bool hasLine(PlayerProcess &player, const QString &line, int timeoutMs = 10000)
{
    return player.waitForLine([&](const QString &l) { return l == line; }, 0, timeoutMs) >= 0;
}

int countLines(PlayerProcess &player, const QString &line)
{
    return int(player.lines().count(line));
}

// Runs a command of the test's namespace and gives its output.
QString run(const QString &command)
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Records of players of an earlier test can linger for a moment after they have gone, so tests wait
// for their own players by name and port rather than for a count.
bool finds(const DnsSdBrowser &browser, const QString &name, const PlayerProcess &player)
{
    const auto s = browser.service(name);
    return s && s->port == player.port();
}

QString rowOf(const QString &name, const PlayerProcess &player)
{
    return QStringLiteral("%1, 127.0.0.1:%2, online").arg(name).arg(player.port());
}

// A player that listens on a given address of the test's network (PlayerProcess listens on loopback).
struct AddressedPlayer
{
    QProcess process;
    QByteArray log;
    quint16 port = 0;

    bool start(const QString &folder, const QString &name, const QString &address)
    {
        process.setProgram(QStringLiteral(QUILLORY_PLAYER_PATH));
        process.setArguments({QStringLiteral("--listen"), address + QStringLiteral(":0"), QStringLiteral("--audio-sink"),
                              QStringLiteral("fakesink sync=true"), QStringLiteral("--name"), name, folder});
        process.start();
        const QByteArray prefix = "listening " + address.toUtf8() + ':';
        return waitUntil([&] {
            log += process.readAllStandardOutput();
            const qsizetype at = log.indexOf(prefix);
            const qsizetype end = at < 0 ? -1 : log.indexOf('\n', at);
            if (end < 0)
                return false;
            port = log.mid(at + prefix.size(), end - at - prefix.size()).toUShort();
            return true;
        }, 20000) && port != 0;
    }
    bool waitFor(const QByteArray &text)
    {
        return waitUntil([&] {
            log += process.readAllStandardOutput();
            return log.contains(text);
        }, 10000);
    }
    ~AddressedPlayer()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

// A music daemon's announcement as _mpd._tcp, made on loopback only, where the daemons of these tests
// listen.
std::unique_ptr<DnsSdAnnouncer> announceMusicDaemon(const QString &name, quint16 port)
{
    DnsSdAnnouncer::Service service;
    service.name = name;
    service.type = kMpdServiceType;
    service.port = port;
    service.interfaceIndex = int(::if_nametoindex("lo"));
    service.protocol = avahi::kProtoInet;
    auto announcer = std::make_unique<DnsSdAnnouncer>(QDBusConnection::systemBus(), service);
    announcer->start();
    return announcer;
}

bool daemonAnswers()
{
    return QProcess::execute(QStringLiteral("avahi-daemon"), {QStringLiteral("-c")}) == 0;
}

// The names in the chooser's rows, as the list shows them.
QStringList rowTexts(frmChooser *chooser)
{
    QStringList texts;
    for (int i = 0; i < chooser->lstPlayers->count(); ++i)
        texts << chooser->lstPlayers->item(i)->text();
    return texts;
}

int rowStartingWith(frmChooser *chooser, const QString &start)
{
    for (int i = 0; i < chooser->lstPlayers->count(); ++i) {
        if (chooser->lstPlayers->item(i)->text().startsWith(start))
            return i;
    }
    return -1;
}

// Drives a chooser once it is shown: `step` runs every few milliseconds in its event loop until it
// returns true (or the chooser is gone).
void drive(frmMain &window, std::function<bool(frmChooser *)> step)
{
    QObject::connect(&window, &frmMain::chooserShown, &window, [step](frmChooser *chooser) {
        auto *timer = new QTimer(chooser);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, chooser, [timer, chooser, step] {
            if (step(chooser))
                timer->stop();
        });
        timer->start();
    }, Qt::SingleShotConnection);
}

} // namespace

class TestDnsSd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void announcedAsOthersSeeIt();
    void sameNameIsRenamed();
    void stoppedPlayerGoes();
    void daemonRestart();
    void firstRunChooser_data();
    void firstRunChooser();
    void followedByName();
    void followedToNewAddress();
    void settingsChooserMarksOnline();
    void quickSwitch_data();
    void quickSwitch();
    void withoutDaemon();
    void musicDaemonIsAChoice();
    void mpdFaceIsOnePlayer();

private:
    MediaFolder m_media;
};

void TestDnsSd::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUILLORY_AVAHI_START"))
        QSKIP("needs the network of its own that in-avahi-netns.sh makes");
    QVERIFY(m_media.dir.isValid());
}

// Two players: each appears to our browser and to avahi-browse with its port, its TXT record and only
// on loopback, where it listens.
void TestDnsSd::announcedAsOthersSeeIt()
{
    DnsSdBrowser browser(QDBusConnection::systemBus());
    browser.start();
    auto kitchen = startPlayer(m_media.dir.path(), QStringLiteral("Kitchen"));
    QElapsedTimer clock;
    clock.start();
    auto office = startPlayer(m_media.dir.path(), QStringLiteral("Office \u00e9t\u00e9"));
    QVERIFY(kitchen && office);
    QVERIFY(waitUntil([&] { return finds(browser, QStringLiteral("Kitchen"), *kitchen)
                                         && finds(browser, QStringLiteral("Office \u00e9t\u00e9"), *office); },
                            10000));
    qInfo("both players found %lld ms after they listened", qint64(clock.elapsed()));
    QVERIFY(waitUntil([&] { return browser.services().size() == 2; }, 5000));
    QVERIFY(hasLine(*kitchen, QStringLiteral("announced Kitchen")));

    const QList<ResolvedService> found = browser.services();
    QCOMPARE(found.at(0).name, QStringLiteral("Kitchen"));
    QCOMPARE(found.at(0).port, kitchen->port());
    QCOMPARE(found.at(0).address, QStringLiteral("127.0.0.1"));
    // The MPD face's port, as its log gives it.
    const qsizetype mpdLine = kitchen->waitForLineStartingWith(QStringLiteral("mpd-listening 127.0.0.1:"));
    QVERIFY(mpdLine >= 0);
    const QString mpdPort = kitchen->lines().at(mpdLine).section(u':', -1);
    QCOMPARE(found.at(0).txt, (TxtRecord{{"mpd", mpdPort.toUtf8()}, {"v", "1"}}));
    QCOMPARE(found.at(0).mpdPort(), std::optional<quint16>(mpdPort.toUShort()));
    QCOMPARE(found.at(1).name, QStringLiteral("Office \u00e9t\u00e9"));
    QCOMPARE(found.at(1).port, office->port());

    // avahi's own client; -p escapes a space as \032 and other bytes as decimal escapes.
    const QStringList lines = run(QStringLiteral("avahi-browse -rtp _quillory._tcp")).split(u'\n');
    const QStringList resolved = lines.filter(QRegularExpression(QStringLiteral("^=;")));
    QStringList kitchenLines = resolved.filter(QStringLiteral(";Kitchen;"));
    QCOMPARE(kitchenLines.size(), 1);
    const QStringList fields = kitchenLines.first().split(u';');
    QCOMPARE(fields.value(1), QStringLiteral("lo")); // loopback only: where a client can connect
    QCOMPARE(fields.value(7), QStringLiteral("127.0.0.1"));
    QCOMPARE(fields.value(8), QString::number(kitchen->port()));
    QCOMPARE(fields.value(9), QStringLiteral("\"v=1\" \"mpd=%1\"").arg(mpdPort));
    QCOMPARE(resolved.filter(QString::number(office->port())).size(), 1);
}

void TestDnsSd::sameNameIsRenamed()
{
    DnsSdBrowser browser(QDBusConnection::systemBus());
    browser.start();
    auto first = startPlayer(m_media.dir.path(), QStringLiteral("Twin"));
    QVERIFY(first && hasLine(*first, QStringLiteral("announced Twin")));
    auto second = startPlayer(m_media.dir.path(), QStringLiteral("Twin"));
    QVERIFY(second);
    QVERIFY(hasLine(*second, QStringLiteral("renamed Twin to Twin #2: the name is taken on the network")));
    QVERIFY(hasLine(*second, QStringLiteral("announced Twin #2")));
    QVERIFY(waitUntil([&] { return finds(browser, QStringLiteral("Twin"), *first)
                                         && finds(browser, QStringLiteral("Twin #2"), *second); }, 10000));
}

void TestDnsSd::stoppedPlayerGoes()
{
    DnsSdBrowser browser(QDBusConnection::systemBus());
    browser.start();
    auto player = startPlayer(m_media.dir.path(), QStringLiteral("Brief"));
    QVERIFY(player);
    QVERIFY(waitUntil([&] { return finds(browser, QStringLiteral("Brief"), *player); }, 10000));
    QElapsedTimer clock;
    clock.start();
    player.reset();
    QVERIFY(waitUntil([&] { return !browser.service(QStringLiteral("Brief")); }, 5000));
    qInfo("the stopped player went from the browser after %lld ms", qint64(clock.elapsed()));
}

// The daemon stops and comes back: the browser loses and finds the player again, and the player
// announces itself again, saying each once in its log.
void TestDnsSd::daemonRestart()
{
    DnsSdBrowser browser(QDBusConnection::systemBus());
    browser.start();
    auto player = startPlayer(m_media.dir.path(), QStringLiteral("Phoenix"));
    QVERIFY(player);
    QVERIFY(waitUntil([&] { return finds(browser, QStringLiteral("Phoenix"), *player); }, 10000));

    QCOMPARE(QProcess::execute(QStringLiteral("avahi-daemon"), {QStringLiteral("-k")}), 0);
    QVERIFY(waitUntil([&] { return !browser.isBrowsing() && browser.services().isEmpty(); }, 5000));
    QCOMPARE(browser.unavailableReason(), QStringLiteral("avahi-daemon stopped"));
    QVERIFY(hasLine(*player, QStringLiteral("not announced: avahi-daemon stopped")));

    QCOMPARE(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), qEnvironmentVariable("QUILLORY_AVAHI_START")}), 0);
    QVERIFY(waitUntil(daemonAnswers, 10000));
    QVERIFY(waitUntil([&] { return finds(browser, QStringLiteral("Phoenix"), *player); }, 10000));
    QVERIFY(browser.isBrowsing());
    QVERIFY(waitUntil([&] { return countLines(*player, QStringLiteral("announced Phoenix")) == 2; }, 5000));
    QCOMPARE(countLines(*player, QStringLiteral("not announced: avahi-daemon stopped")), 1);
}

enum class Answer { Choose, Cancel, EnterAddress };
Q_DECLARE_METATYPE(Answer)

void TestDnsSd::firstRunChooser_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("choosing a player stores it and connects") << Answer::Choose;
    QTest::newRow("Cancel leaves everything not set and asks nothing") << Answer::Cancel;
    QTest::newRow("Enter an address leads to the prompts") << Answer::EnterAddress;
}

// At first run with players found by the time the window loads: the chooser lists them, more as they
// appear, and does what was answered.
void TestDnsSd::firstRunChooser()
{
    QFETCH(Answer, answer);

    DnsSdBrowser browser(QDBusConnection::systemBus());
    browser.start();
    auto kitchen = startPlayer(m_media.dir.path(), QStringLiteral("Kitchen"));
    auto office = startPlayer(m_media.dir.path(), QStringLiteral("Office"));
    QVERIFY(kitchen && office);
    QVERIFY(waitUntil([&] { return finds(browser, QStringLiteral("Kitchen"), *kitchen)
                                         && finds(browser, QStringLiteral("Office"), *office); }, 10000));

    WindowFixture f;
    f.browser = &browser;
    frmMain &w = f.create(false);
    std::unique_ptr<PlayerProcess> attic;
    qint64 atticMs = -1;
    QElapsedTimer clock;
    QStringList shownRows;
    drive(w, [&](frmChooser *chooser) {
        const QStringList rows = rowTexts(chooser);
        if (!rows.contains(rowOf(QStringLiteral("Kitchen"), *kitchen)) || !rows.contains(rowOf(QStringLiteral("Office"), *office)))
            return false;
        if (answer == Answer::Choose) {
            // One more that starts while the chooser is open is listed too.
            if (!attic) {
                attic = startPlayer(m_media.dir.path(), QStringLiteral("Attic"));
                clock.start();
                return false;
            }
            if (!attic || !rows.contains(rowOf(QStringLiteral("Attic"), *attic)))
                return false;
            atticMs = clock.elapsed();
            shownRows = rowTexts(chooser);
            chooser->lstPlayers->setCurrentRow(rowStartingWith(chooser, QStringLiteral("Office")));
            chooser->cmdChoose->click();
        } else if (answer == Answer::Cancel) {
            shownRows = rowTexts(chooser);
            chooser->cmdCancel->click();
        } else {
            shownRows = rowTexts(chooser);
            if (chooser->cmdEnter)
                chooser->cmdEnter->click();
        }
        return true;
    });
    if (answer == Answer::EnterAddress) {
        f.dialogs.type(QStringLiteral("127.0.0.1"));
        f.dialogs.type(QString::number(kitchen->port()));
    }
    w.Form_Load();
    QVERIFY2(f.dialogs.problems.isEmpty(), qPrintable(f.dialogs.problems.join(u'\n')));

    switch (answer) {
    case Answer::Choose:
        // The time DNS-SD takes: a player that listens is in the chooser within 2 s.
        qInfo("a player started while the chooser was open was listed %lld ms after it listened", atticMs);
        QVERIFY(atticMs < 2000);
        QVERIFY(f.dialogs.shown.isEmpty());
        QCOMPARE(f.settings.values.value("Settings/IP"), QStringLiteral("127.0.0.1"));
        QCOMPARE(f.settings.values.value("Settings/Port"), QString::number(office->port()));
        QVERIFY(waitUntil([&] { return w.lstFiles->ListCount() == 3; }, 10000));
        QCOMPARE(RememberedPlayers(f.settings).byName(QStringLiteral("Office"))->port, QString::number(office->port()));
        QCOMPARE(w.lblPlayer->text(), QStringLiteral("Office"));
        // The view of what plays is told the MPD face that the player announces.
        QCOMPARE(w.stateView->mpd()->port(), browser.service(QStringLiteral("Office"))->mpdPort().value_or(0));
        QVERIFY(w.stateView->mpd()->port() != 0);
        QVERIFY(w.accessibleName().contains(QStringLiteral("Office")));
        break;
    case Answer::Cancel:
        QVERIFY(f.dialogs.shown.isEmpty());
        QVERIFY(!f.settings.values.contains("Settings/IP"));
        QVERIFY(!f.settings.values.contains("Settings/Port"));
        QCOMPARE(w.strTargetIP, QStringLiteral("not set"));
        QCOMPARE(w.Winsock->State(), Winsock::sckClosed);
        break;
    case Answer::EnterAddress:
        QCOMPARE(f.dialogs.shown.size(), 2);
        QCOMPARE(f.dialogs.shown.at(0).prompt, QStringLiteral("Please enter the target machine's IP Address:"));
        QCOMPARE(w.strTargetPort, QString::number(kitchen->port()));
        QCOMPARE(w.Winsock->State(), Winsock::sckClosed);
        break;
    }
}

// The stored target restarts on a new port under the same name: the window follows it there, and
// connects to it with the Connect button as always.
void TestDnsSd::followedByName()
{
    DnsSdBrowser browser(QDBusConnection::systemBus());
    browser.start();
    auto player = startPlayer(m_media.dir.path(), QStringLiteral("Roamer"));
    QVERIFY(player);
    WindowFixture f;
    f.browser = &browser;
    f.storeTarget(QStringLiteral("127.0.0.1"), QString::number(player->port()));
    frmMain &w = f.create();
    w.cmdConnect_Click();
    QVERIFY(waitUntil([&] { return w.lstFiles->ListCount() == 3; }, 10000));
    QVERIFY(waitUntil([&] { return RememberedPlayers(f.settings).byName(QStringLiteral("Roamer")).has_value(); },
                            10000));
    QVERIFY(waitUntil([&] { return w.lblPlayer->text() == QLatin1String("Roamer"); }, 5000));

    player.reset();
    QVERIFY(waitUntil([&] { return w.Winsock->State() != Winsock::sckConnected; }, 5000));
    f.dialogs.answer(MsgResult::No); // the reconnect question, if it comes
    player = startPlayer(m_media.dir.path(), QStringLiteral("Roamer"));
    QVERIFY(player);
    const QString port = QString::number(player->port());
    QVERIFY(waitUntil([&] { return w.strTargetPort == port; }, 10000));
    QCOMPARE(f.settings.values.value("Settings/Port"), port);
    QCOMPARE(RememberedPlayers(f.settings).byName(QStringLiteral("Roamer"))->port, port);
    if (w.Winsock->State() != Winsock::sckClosed)
        w.cmdConnect_Click();
    w.cmdConnect_Click();
    QVERIFY(player->waitForLineStartingWith(QStringLiteral("list-sent ")) >= 0);
}

// A player on the network side of the test's veth pair comes back at the other end's address, as after
// a new DHCP lease: it is announced only on the interface that holds its address, and the window
// follows it there by name.
void TestDnsSd::followedToNewAddress()
{
    DnsSdBrowser browser(QDBusConnection::systemBus());
    browser.start();
    auto player = std::make_unique<AddressedPlayer>();
    QVERIFY(player->start(m_media.dir.path(), QStringLiteral("Lodger"), QStringLiteral("10.77.0.1")));
    QVERIFY(player->waitFor("announced Lodger"));
    QVERIFY(waitUntil([&] {
        const auto s = browser.service(QStringLiteral("Lodger"));
        return s && s->port == player->port && s->address == QLatin1String("10.77.0.1");
    }, 10000));
    const QStringList seen = run(QStringLiteral("avahi-browse -rtp _quillory._tcp")).split(u'\n').filter(
        QRegularExpression(QStringLiteral("^=;.*;Lodger;")));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().section(u';', 1, 1), QStringLiteral("qdnssd0")); // only where 10.77.0.1 is

    WindowFixture f;
    f.browser = &browser;
    f.storeTarget(QStringLiteral("10.77.0.1"), QString::number(player->port));
    frmMain &w = f.create();
    w.cmdConnect_Click();
    QVERIFY(player->waitFor("list-sent "));
    QVERIFY(waitUntil([&] { return RememberedPlayers(f.settings).byName(QStringLiteral("Lodger")).has_value(); },
                            10000));

    player.reset();
    QVERIFY(waitUntil([&] { return w.Winsock->State() != Winsock::sckConnected; }, 5000));
    player = std::make_unique<AddressedPlayer>();
    QVERIFY(player->start(m_media.dir.path(), QStringLiteral("Lodger"), QStringLiteral("10.77.0.2")));
    QVERIFY(waitUntil([&] { return w.strTargetIP == QLatin1String("10.77.0.2"); }, 10000));
    QCOMPARE(w.strTargetPort, QString::number(player->port));
    QCOMPARE(f.settings.values.value("Settings/IP"), QStringLiteral("10.77.0.2"));
    QCOMPARE(RememberedPlayers(f.settings).byName(QStringLiteral("Lodger"))->ip, QStringLiteral("10.77.0.2"));
    if (w.Winsock->State() != Winsock::sckConnected) {
        if (w.Winsock->State() != Winsock::sckClosed)
            w.cmdConnect_Click();
        w.cmdConnect_Click();
    }
    QVERIFY(player->waitFor("list-sent "));
}

// From Settings: the remembered players and the found ones, each marked online or not; a remembered
// one forgotten with Delete; the chosen one connected to after the one open is closed.
void TestDnsSd::settingsChooserMarksOnline()
{
    DnsSdBrowser browser(QDBusConnection::systemBus());
    browser.start();
    auto here = startPlayer(m_media.dir.path(), QStringLiteral("Here"));
    auto first = startPlayer(m_media.dir.path(), QStringLiteral("First"));
    QVERIFY(here && first);
    QVERIFY(waitUntil([&] { return finds(browser, QStringLiteral("Here"), *here)
                                         && finds(browser, QStringLiteral("First"), *first); }, 10000));

    WindowFixture f;
    f.browser = &browser;
    f.storeTarget(QStringLiteral("127.0.0.1"), QString::number(first->port()));
    RememberedPlayers(f.settings).remember({QStringLiteral("Gone"), QStringLiteral("10.77.0.9"), QStringLiteral("7433")});
    frmMain &w = f.create();
    w.cmdConnect_Click();
    QVERIFY(waitUntil([&] { return w.lstFiles->ListCount() == 3; }, 10000));

    QStringList before;
    QStringList afterForget;
    QString accessible;
    const QStringList expected{rowOf(QStringLiteral("First"), *first), rowOf(QStringLiteral("Here"), *here),
                               QStringLiteral("Gone, 10.77.0.9:7433, not online")};
    QElapsedTimer clock;
    clock.start();
    drive(w, [&](frmChooser *chooser) {
        before = rowTexts(chooser);
        if (before != expected && clock.elapsed() < 5000)
            return false; // players of earlier tests may linger a moment
        const int gone = rowStartingWith(chooser, QStringLiteral("Gone"));
        if (gone < 0) {
            chooser->cmdCancel->click(); // the comparison below shows what was listed
            return true;
        }
        accessible = chooser->lstPlayers->item(gone)->data(Qt::AccessibleTextRole).toString();
        chooser->lstPlayers->setCurrentRow(gone);
        QTest::keyClick(chooser->lstPlayers, Qt::Key_Delete);
        afterForget = rowTexts(chooser);
        chooser->lstPlayers->setCurrentRow(rowStartingWith(chooser, QStringLiteral("Here")));
        QTest::keyClick(chooser->lstPlayers, Qt::Key_Return);
        return true;
    });
    f.dialogs.answer(MsgResult::Yes); // "Do you want to edit the connection settings?"
    w.cmdSettings_Click();
    QVERIFY2(f.dialogs.problems.isEmpty(), qPrintable(f.dialogs.problems.join(u'\n')));

    QCOMPARE(before, expected);
    QCOMPARE(accessible, QStringLiteral("Gone, 10.77.0.9:7433, not online"));
    QCOMPARE(afterForget.size(), 2);
    QVERIFY(!RememberedPlayers(f.settings).byName(QStringLiteral("Gone")));
    QCOMPARE(w.strTargetPort, QString::number(here->port()));
    QVERIFY(here->waitForLineStartingWith(QStringLiteral("list-sent ")) >= 0);
    QVERIFY(waitUntil([&] { return w.lblPlayer->text() == QLatin1String("Here"); }, 5000));
}

void TestDnsSd::quickSwitch_data()
{
    QTest::addColumn<bool>("byKey"); // Ctrl+K, else Connect's context menu
    QTest::newRow("Connect's context menu") << false;
    QTest::newRow("Ctrl+K") << true;
}

// The quick switch lists the found players and, on a choice, leaves the player connected to for the
// chosen one, asking nothing.
void TestDnsSd::quickSwitch()
{
    QFETCH(bool, byKey);

    DnsSdBrowser browser(QDBusConnection::systemBus());
    browser.start();
    auto from = startPlayer(m_media.dir.path(), QStringLiteral("From"));
    auto to = startPlayer(m_media.dir.path(), QStringLiteral("To"));
    QVERIFY(from && to);
    QVERIFY(waitUntil([&] { return finds(browser, QStringLiteral("From"), *from)
                                         && finds(browser, QStringLiteral("To"), *to); }, 10000));
    WindowFixture f;
    f.browser = &browser;
    f.storeTarget(QStringLiteral("127.0.0.1"), QString::number(from->port()));
    frmMain &w = f.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.cmdConnect_Click();
    QVERIFY(from->waitForLineStartingWith(QStringLiteral("list-sent ")) >= 0);
    QVERIFY(waitUntil([&] { return w.lblPlayer->text() == QLatin1String("From"); }, 5000));

    QStringList rows;
    bool shown = false;
    bool switchTypes = false;
    drive(w, [&](frmChooser *chooser) {
        shown = true;
        rows = rowTexts(chooser);
        const int row = rowStartingWith(chooser, QStringLiteral("To,"));
        if (row < 0)
            return false;
        switchTypes = chooser->cmdEnter != nullptr; // a switch is between players; typing is Settings' job
        chooser->lstPlayers->setCurrentRow(row);
        chooser->cmdChoose->click();
        return true;
    });
    if (byKey) {
        QTest::keyClick(&w, Qt::Key_K, Qt::ControlModifier);
    } else {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), w.cmdConnect->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(w.cmdConnect, &menu);
    }
    QVERIFY(shown);
    QVERIFY(!switchTypes);
    QVERIFY2(rows.contains(rowOf(QStringLiteral("To"), *to)), qPrintable(rows.join(u'|')));
    QVERIFY(f.dialogs.shown.isEmpty());
    QCOMPARE(w.strTargetPort, QString::number(to->port()));
    QVERIFY(from->waitForLineStartingWith(QStringLiteral("client-disconnected ")) >= 0);
    QVERIFY(to->waitForLineStartingWith(QStringLiteral("list-sent ")) >= 0);
    QVERIFY(waitUntil([&] { return w.lblPlayer->text() == QLatin1String("To"); }, 5000));
    QVERIFY(w.accessibleName().endsWith(QLatin1String("To")));
    QVERIFY(w.lblPlayer->isVisible());
    w.grab().save(QStringLiteral("dnssd-player-name.png")); // the name in the skin's title area
}

// No avahi-daemon on the bus: the player says so once and serves; the window's first run asks as it
// always has, without waiting; Settings' chooser offers the remembered players and says why in one line.
void TestDnsSd::withoutDaemon()
{
    if (daemonAnswers())
        QSKIP("an avahi-daemon runs here; run with in-avahi-netns.sh --no-avahi");
    auto player = startPlayer(m_media.dir.path(), QStringLiteral("Alone"));
    QVERIFY(player);
    QVERIFY(hasLine(*player, QStringLiteral("not announced: no avahi-daemon on the system bus")));
    RawClient client;
    QVERIFY(client.connectTo(player->port()));
    client.send("00");
    QVERIFY(waitUntil([&] { return client.received().endsWith("END"); }, 10000));
    QCOMPARE(countLines(*player, QStringLiteral("not announced: no avahi-daemon on the system bus")), 1);

    DnsSdBrowser browser(QDBusConnection::systemBus());
    QElapsedTimer clock;
    clock.start();
    browser.start();
    QVERIFY(waitUntil([&] { return !browser.unavailableReason().isEmpty(); }, 5000));
    qInfo("the browser knew there is no daemon after %lld ms", qint64(clock.elapsed()));
    QCOMPARE(browser.unavailableReason(), QStringLiteral("no avahi-daemon on the system bus"));

    {
        WindowFixture f;
        f.browser = &browser;
        f.dialogs.type(QStringLiteral("127.0.0.1"));
        f.dialogs.type(QString::number(player->port()));
        f.create();
        QCOMPARE(f.dialogs.shown.size(), 2);
        QVERIFY(f.dialogs.scriptDone());
    }

    WindowFixture f;
    f.browser = &browser;
    f.storeTarget(QStringLiteral("127.0.0.1"), QString::number(player->port()));
    RememberedPlayers(f.settings).remember({QStringLiteral("Alone"), QStringLiteral("127.0.0.1"),
                                            QString::number(player->port())});
    frmMain &w = f.create();
    QString status;
    QStringList rows;
    drive(w, [&](frmChooser *chooser) {
        status = chooser->lblStatus->text();
        rows = rowTexts(chooser);
        chooser->cmdEnter->click();
        return true;
    });
    f.dialogs.answer(MsgResult::Yes);
    f.dialogs.type(QStringLiteral("127.0.0.1"));
    f.dialogs.type(QString::number(player->port()));
    f.dialogs.answer(MsgResult::Yes); // connect using the new parameters
    w.cmdSettings_Click();
    QVERIFY2(f.dialogs.problems.isEmpty(), qPrintable(f.dialogs.problems.join(u'\n')));
    QCOMPARE(status, QStringLiteral("Players on the network cannot be found: no avahi-daemon on the system bus."));
    QCOMPARE(rows, QStringList{QStringLiteral("Alone, 127.0.0.1:%1, not online").arg(player->port())});
    QVERIFY(waitUntil([&] { return w.lstFiles->ListCount() == 3; }, 10000));
}

// A music daemon announced as _mpd._tcp (the real mpd, announced by our announcer as mpd's own
// zeroconf would): the first-run chooser lists it as a music daemon with its address and port, Enter
// chooses it, and the window drives it through its own protocol and remembers it as one.
void TestDnsSd::musicDaemonIsAChoice()
{
    MpdServer mpd({{"a.ogg", "A", "Tones", "", 2}, {"b.ogg", "B", "Tones", "", 2}});
    QVERIFY2(mpd.isRunning(), qPrintable(mpd.error()));
    DnsSdBrowser browser(QDBusConnection::systemBus());
    browser.start();
    DnsSdBrowser mpdBrowser(QDBusConnection::systemBus(), kMpdServiceType);
    mpdBrowser.start();
    const QString name = QStringLiteral("Music on the shelf");
    const auto announcer = announceMusicDaemon(name, mpd.port());
    QVERIFY(QTest::qWaitFor([&] {
        const auto s = mpdBrowser.service(name);
        return s && s->port == mpd.port();
    }, 10000));
    QCOMPARE(mpdBrowser.service(name)->address, QStringLiteral("127.0.0.1"));
    QVERIFY(browser.services().isEmpty()); // a music daemon is not a player of the wire
    // avahi's own client sees the same.
    const QStringList seen = run(QStringLiteral("avahi-browse -rtp _mpd._tcp")).split(u'\n').filter(
        QRegularExpression(QStringLiteral("^=;lo;IPv4;Music\\\\032on\\\\032the\\\\032shelf;")));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().section(u';', 8, 8), mpd.portText());

    WindowFixture f;
    f.browser = &browser;
    f.mpdBrowser = &mpdBrowser;
    frmMain &w = f.create(false);
    QString row;
    QString accessible;
    drive(w, [&](frmChooser *chooser) {
        const int at = rowStartingWith(chooser, name);
        if (at < 0)
            return false;
        row = chooser->lstPlayers->item(at)->text();
        accessible = chooser->lstPlayers->item(at)->data(Qt::AccessibleTextRole).toString();
        chooser->lstPlayers->setCurrentRow(at);
        QTest::keyClick(chooser->lstPlayers, Qt::Key_Return);
        return true;
    });
    w.Form_Load();
    QVERIFY2(f.dialogs.problems.isEmpty(), qPrintable(f.dialogs.problems.join(u'\n')));
    const QString expected = QStringLiteral("%1 (music daemon), 127.0.0.1:%2, online").arg(name, mpd.portText());
    QCOMPARE(row, expected);
    QCOMPARE(accessible, expected);
    QCOMPARE(f.settings.values.value("Settings/IP"), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.settings.values.value("Settings/Port"), mpd.portText());
    QVERIFY(QTest::qWaitFor([&] { return w.lstFiles->ListCount() == 2; }, 10000));
    QVERIFY(w.Winsock->playerSpeaksMpd());
    QVERIFY(QTest::qWaitFor([&] {
        const auto known = RememberedPlayers(f.settings).byName(name);
        return known && known->kind == PlayerKind::Mpd;
    }, 5000));
    QCOMPARE(f.settings.values.value("Players/1/Kind"), QStringLiteral("mpd"));
    QCOMPARE(w.lblPlayer->text(), name);
}

// A player of the wire whose announcement names its MPD face, with that face announced as a music
// daemon too: one row, the player's. A music daemon elsewhere has a row of its own.
void TestDnsSd::mpdFaceIsOnePlayer()
{
    DnsSdBrowser browser(QDBusConnection::systemBus());
    browser.start();
    DnsSdBrowser mpdBrowser(QDBusConnection::systemBus(), kMpdServiceType);
    mpdBrowser.start();
    auto den = startPlayer(m_media.dir.path(), QStringLiteral("Den"));
    QVERIFY(den);
    QVERIFY(QTest::qWaitFor([&] { return finds(browser, QStringLiteral("Den"), *den)
                                         && browser.service(QStringLiteral("Den"))->mpdPort(); }, 10000));
    const quint16 face = *browser.service(QStringLiteral("Den"))->mpdPort();
    const auto faceAnnouncer = announceMusicDaemon(QStringLiteral("Den's music"), face);
    MpdServer mpd({{"a.ogg", "A", "Tones", "", 2}});
    QVERIFY2(mpd.isRunning(), qPrintable(mpd.error()));
    const auto loneAnnouncer = announceMusicDaemon(QStringLiteral("Lone daemon"), mpd.port());
    QVERIFY(QTest::qWaitFor([&] { return mpdBrowser.services().size() == 2; }, 10000));

    PlayerChoices choices(&browser, &mpdBrowser, nullptr, false);
    QStringList texts;
    for (const PlayerChoice &row : choices.rows())
        texts << row.text();
    QCOMPARE(texts, (QStringList{rowOf(QStringLiteral("Den"), *den),
                                 QStringLiteral("Lone daemon (music daemon), 127.0.0.1:%1, online").arg(mpd.port())}));
    QCOMPARE(choices.rows().at(0).kind, PlayerKind::Wire);
}

QTEST_MAIN(TestDnsSd)
#include "tst_dnssd.moc"
