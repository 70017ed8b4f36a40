// A music daemon with a password (Debian's real mpd, nothing readable without it): the password is
// asked once in a masked box, a wrong one is a clear error and is asked again at the next connection,
// the right one is kept and used from then on without asking. Run twice by CTest: with a desktop
// secret store on the test's own session bus (gnome-keyring, unlocked with a test password), where
// the password must not be in the settings; and with no secret store, where it is in the settings
// file, which only its owner may read.
#include "DaemonWindow.h"

#include "connection/SettingsStore.h"
#include "mpd/MpdPasswords.h"
#include "mpd/MpdStatus.h"
#include "ui/PlayerStateView.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kRight = QStringLiteral("right-Pa55");

bool withKeyring()
{
    return qgetenv("QUILLORY_TEST_SECRETS") == "keyring";
}

} // namespace

class TestMpdPassword : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void wrongThenRight();
    void keptPasswordIsUsedWithoutAsking();
    void refusedKeptPasswordIsForgotten();
    void cancelledPromptIsAnError();
    void settingsFileIsTheOwnersOnly();

private:
    int passwordBoxes(const DaemonWindow &dw) const;
    std::unique_ptr<MpdServer> m_mpd;
    QTemporaryDir m_home;
    QProcess m_keyring;
    QMap<QString, QString> m_kept; // the settings a window leaves, for the next one
};

void TestMpdPassword::initTestCase()
{
    QVERIFY(m_home.isValid());
    if (withKeyring()) {
        // A secret store of the test's own: its files in a folder of the test's, unlocked at start.
        QDir(m_home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(m_home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
        m_keyring.setProcessEnvironment(env);
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        QVERIFY(m_keyring.waitForStarted());
        m_keyring.write("keyring-test-password");
        m_keyring.closeWriteChannel();
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QVERIFY2(bus, "no session bus");
        QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")), 20000);
    } else {
        // No secret store answers: its bus is not there.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_home.filePath(QStringLiteral("no-bus")).toUtf8());
    }
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
    m_mpd = std::make_unique<MpdServer>(QList<MpdServer::Track>{{"a.ogg", "A", "Tones", "", 60}},
                                        "password \"" + kRight.toUtf8() + "@read,add,control,admin\"\n"
                                        "default_permissions \"\"\n",
                                        kRight);
    QVERIFY2(m_mpd->isRunning(), qPrintable(m_mpd->error()));
}

void TestMpdPassword::cleanupTestCase()
{
    m_mpd.reset();
    if (m_keyring.state() != QProcess::NotRunning) {
        m_keyring.terminate();
        if (!m_keyring.waitForFinished(5000))
            m_keyring.kill();
        m_keyring.waitForFinished();
    }
}

void TestMpdPassword::init()
{
    SecretMpdPasswords(nullptr).forget(FakeRemote::host(), m_mpd->port());
    m_kept.clear();
}

int TestMpdPassword::passwordBoxes(const DaemonWindow &dw) const
{
    return int(std::count_if(dw.fixture.dialogs.shown.cbegin(), dw.fixture.dialogs.shown.cend(),
                             [](const ScriptedDialogs::Box &b) { return b.input && b.title == "Password"; }));
}

void TestMpdPassword::wrongThenRight()
{
    DaemonWindow dw(*m_mpd);
    dw.fixture.dialogs.type(QStringLiteral("wrong"));
    dw.fixture.dialogs.answer(MsgResult::OK);
    dw.w->cmdConnect_Click();
    QTRY_COMPARE(dw.fixture.dialogs.shown.size(), 2);
    const ScriptedDialogs::Box error = dw.fixture.dialogs.shown.at(1);
    QCOMPARE(error.title, QStringLiteral("Error"));
    QVERIFY2(error.prompt.startsWith("An error has occurred:\r\nError: 10013\r\nDescription: "), qPrintable(error.prompt));
    QVERIFY2(error.prompt.contains("wrong password"), qPrintable(error.prompt));
    QVERIFY(!error.prompt.contains("wrong\r") && !error.prompt.endsWith("wrong"));
    QCOMPARE(dw.w->Winsock->State(), int(Winsock::sckError));
    QVERIFY(!SecretMpdPasswords(&dw.fixture.settings).lookup(FakeRemote::host(), m_mpd->port()));

    // The next connection asks again; the right password connects and the list comes.
    dw.fixture.dialogs.type(kRight);
    QVERIFY(dw.connect()); // from the error state, Connect closes the failed attempt and tries again
    QCOMPARE(passwordBoxes(dw), 2);
    QCOMPARE(dw.files(), QStringList{"a.ogg"});
    QVERIFY(dw.fixture.dialogs.problems.isEmpty());

    const QString key = SecretMpdPasswords::fallbackSection() + u'/'
                      + SecretMpdPasswords::fallbackKey(FakeRemote::host(), m_mpd->port());
    if (withKeyring()) {
        for (const QString &value : std::as_const(dw.fixture.settings.values))
            QVERIFY(!value.contains(kRight));
        QCOMPARE(SecretMpdPasswords(nullptr).lookup(FakeRemote::host(), m_mpd->port()), std::optional(kRight.toUtf8()));
    } else {
        QCOMPARE(dw.fixture.settings.values.value(key), kRight);
    }
    // Shown nowhere: the title, the boxes and their fields never hold it.
    QVERIFY(!dw.w->lblTrack->text().contains(kRight));
    for (const ScriptedDialogs::Box &b : std::as_const(dw.fixture.dialogs.shown))
        QVERIFY(!b.prompt.contains(kRight) && !b.value.contains(kRight));
}

void TestMpdPassword::keptPasswordIsUsedWithoutAsking()
{
    {
        DaemonWindow first(*m_mpd);
        first.fixture.dialogs.type(kRight);
        QVERIFY(first.connect());
        m_kept = first.fixture.settings.values;
    }
    DaemonWindow second(*m_mpd);
    second.fixture.settings.values.insert(m_kept);
    QVERIFY(second.connect());
    QCOMPARE(passwordBoxes(second), 0);
    second.play("a.ogg");
    QTRY_COMPARE(m_mpd->mpc({"current", "-f", "%file%"}), QByteArray("a.ogg"));
    // What plays is read with the same password: the time under the title shows.
    QTRY_VERIFY(second.w->stateView->mpd()->isUp());
    QTRY_COMPARE(second.w->stateView->mpd()->song().file, QStringLiteral("a.ogg"));
}

// The server's password changed: the one kept is refused once, forgotten, and asked for next time.
void TestMpdPassword::refusedKeptPasswordIsForgotten()
{
    DaemonWindow dw(*m_mpd);
    SecretMpdPasswords(&dw.fixture.settings).keep(FakeRemote::host(), m_mpd->port(), "stale");
    dw.fixture.dialogs.answer(MsgResult::OK);
    dw.w->cmdConnect_Click();
    QTRY_COMPARE(dw.fixture.dialogs.shown.size(), 1);
    QVERIFY(dw.fixture.dialogs.shown.first().prompt.contains("wrong password"));
    QVERIFY(!SecretMpdPasswords(&dw.fixture.settings).lookup(FakeRemote::host(), m_mpd->port()));
    dw.fixture.dialogs.type(kRight);
    QVERIFY(dw.connect());
    QCOMPARE(passwordBoxes(dw), 1);
}

void TestMpdPassword::cancelledPromptIsAnError()
{
    DaemonWindow dw(*m_mpd);
    dw.fixture.dialogs.cancel();
    dw.fixture.dialogs.answer(MsgResult::OK);
    dw.w->cmdConnect_Click();
    QTRY_COMPARE(dw.fixture.dialogs.shown.size(), 2);
    QVERIFY(dw.fixture.dialogs.shown.at(1).prompt.contains("Error: 10013"));
    QVERIFY(dw.fixture.dialogs.shown.at(1).prompt.contains("needs a password"));
    QCOMPARE(dw.w->Winsock->State(), int(Winsock::sckError));
}

// Where no secret store runs, the settings file holding a password is readable by its owner only.
void TestMpdPassword::settingsFileIsTheOwnersOnly()
{
    if (withKeyring())
        QSKIP("the secret store keeps the password here");
    QSettingsStore store;
    QVERIFY(store.SaveSetting("Settings", "IP", "127.0.0.1"));
    const QString file = m_home.filePath(QStringLiteral("config/Quillory/Quillory.conf"));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    SecretMpdPasswords(&store).keep(QStringLiteral("host.example"), 6600, "secret");
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(SecretMpdPasswords(&store).lookup(QStringLiteral("host.example"), 6600), std::optional(QByteArray("secret")));
    SecretMpdPasswords(&store).forget(QStringLiteral("host.example"), 6600);
    QVERIFY(!SecretMpdPasswords(&store).lookup(QStringLiteral("host.example"), 6600));
}

QTEST_MAIN(TestMpdPassword)
#include "tst_mpdpassword.moc"
