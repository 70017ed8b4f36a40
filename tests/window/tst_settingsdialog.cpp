// The Settings button's dialogue: every path, what it stores and which target it connects to.
#include "RemoteWindow.h"

#include "connection/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

// What the click should lead to, told by which of two remotes has a client at the end: the one
// already stored or the one typed in. StaysOld means a connection that was open before and is left
// alone.
enum class Outcome { Nothing, ConnectsOld, ConnectsNew, StaysOld };
// Lets Outcome travel through QTest's data table, which stores its columns by metatype. It has to
// stand at file level, after the enum and before its first use as a column.
Q_DECLARE_METATYPE(Outcome)

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void paths_data();
    void paths();
    void storeKeepsTextAsTyped();
};

void TestSettingsDialog::paths_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("typeNew");   // type the new target's address and port (else cancel both prompts)
    QTest::addColumn<bool>("connectNow");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<Outcome>("outcome");

    const QStringList noEdit{"Settings", "Connect"};
    // An edit adds the address prompt and the port prompt between the two questions, so four boxes
    // are shown in place of two.
    const QStringList edit{"Settings", "Quillory", "Quillory", "Connect"};

    QTest::newRow("no, no: nothing") << false << false << false << false << noEdit << Outcome::Nothing;
    QTest::newRow("no, yes while closed: connects to the stored target")
        << false << false << false << true << noEdit << Outcome::ConnectsOld;
    QTest::newRow("no, yes while connected: nothing") << true << false << false << true << noEdit << Outcome::StaysOld;
    QTest::newRow("edit, no: stored, nothing started") << false << true << true << false << edit << Outcome::Nothing;
    // The new target is stored, yet the running connection is not touched unless the user agrees
    // to connect.
    QTest::newRow("edit, no while connected: stays with the old target")
        << true << true << true << false << edit << Outcome::StaysOld;
    QTest::newRow("edit, yes while closed: connects to the new target")
        << false << true << true << true << edit << Outcome::ConnectsNew;
    QTest::newRow("edit, yes while connected: leaves the old for the new")
        << true << true << true << true << edit << Outcome::ConnectsNew;
    QTest::newRow("edit with both prompts cancelled keeps the stored target")
        << false << true << false << false << edit << Outcome::Nothing;
    // Cancelling keeps the stored values, so the yes that follows still has a target to go to.
    QTest::newRow("edit cancelled, then yes: connects to the stored target")
        << false << true << false << true << edit << Outcome::ConnectsOld;
}

void TestSettingsDialog::paths()
{
    QFETCH(bool, connected);
    QFETCH(bool, edit);
    QFETCH(bool, typeNew);
    QFETCH(bool, connectNow);
    QFETCH(QStringList, titles);
    QFETCH(Outcome, outcome);

    RemoteWindow rw; // stored target: the old remote
    // Both remotes use the same host, so the port alone tells the new target from the old.
    FakeRemote fresh;
    frmMain &w = *rw.window;
    if (connected)
        QVERIFY(rw.connect());

    // Answers are queued before the click, in the order the boxes come up, because the whole
    // dialogue runs inside cmdSettings_Click.
    auto &d = rw.fixture.dialogs;
    d.answer(edit ? MsgResult::Yes : MsgResult::No);
    if (edit) {
        if (typeNew) {
            d.type(FakeRemote::host());
            d.type(fresh.portText());
        } else {
            // One cancel for each prompt: a cancelled address is still followed by the port
            // prompt.
            d.cancel();
            d.cancel();
        }
    }
    d.answer(connectNow ? MsgResult::Yes : MsgResult::No);
    w.cmdSettings_Click();

    QVERIFY2(d.problems.isEmpty(), qPrintable(d.problems.join('\n')));
    QStringList shownTitles;
    for (const auto &box : d.shown)
        shownTitles << box.title;
    // Checked before the boxes are read by position: a failed QCOMPARE leaves the function, so
    // shown[1] and shown[2] exist in the edit rows below.
    QCOMPARE(shownTitles, titles);
    QCOMPARE(d.shown.first().prompt, QStringLiteral("Do you want to edit the connection settings?"));
    QCOMPARE(d.shown.last().prompt, edit ? QStringLiteral("Would you like to connect using the new parameters now?")
                                         : QStringLiteral("Would you like to connect now?"));
    if (edit) {
        QCOMPARE(d.shown[1].prompt, QStringLiteral("Please enter the target machine's IP Address:"));
        QCOMPARE(d.shown[2].prompt, QStringLiteral("Please enter the target machine's Port:"));
        // Each prompt offers what is stored.
        QCOMPARE(d.shown[1].value, FakeRemote::host());
        QCOMPARE(d.shown[2].value, rw.remote.portText());
        const QString ip = FakeRemote::host();
        const QString port = typeNew ? fresh.portText() : rw.remote.portText();
        QCOMPARE(rw.fixture.settings.values.value("Settings/IP"), ip);
        QCOMPARE(rw.fixture.settings.values.value("Settings/Port"), port);
        // The window's own copy must follow the store even when the answer to connecting is no.
        QCOMPARE(w.strTargetIP, ip);
        QCOMPARE(w.strTargetPort, port);
    } else {
        QCOMPARE(w.strTargetPort, rw.remote.portText());
    }

    switch (outcome) {
    case Outcome::Nothing:
        FakeRemote::pause(100);
        QCOMPARE(w.Winsock->State(), int(Winsock::sckClosed));
        QCOMPARE(rw.remote.clientCount(), 0);
        QCOMPARE(fresh.clientCount(), 0);
        break;
    case Outcome::ConnectsOld:
        QVERIFY(rw.remote.waitForClient());
        QVERIFY(rw.remote.waitForReceived("00"));
        break;
    case Outcome::StaysOld:
        FakeRemote::pause(100);
        QCOMPARE(w.Winsock->State(), int(Winsock::sckConnected));
        QCOMPARE(rw.remote.clientCount(), 1);
        QVERIFY(rw.remote.hasClient());
        QCOMPARE(fresh.clientCount(), 0);
        break;
    case Outcome::ConnectsNew:
        QVERIFY(fresh.waitForClient());
        QVERIFY(fresh.waitForReceived("00"));
        // With a connection open beforehand, the old remote must lose its client as well;
        // otherwise it had none to lose.
        if (connected)
            QVERIFY(rw.remote.waitForClientGone());
        break;
    }
    // No connect path of the dialogue touches the pointer.
    QCOMPARE(w.MousePointer(), int(frmMain::vbDefault));
}

// The real store: QSettings under "Quillory", group "Settings", keys "IP" and "Port", text as typed.
void TestSettingsDialog::storeKeepsTextAsTyped()
{
    QTemporaryDir config;
    // Set before the store is made, so that it writes into the temporary folder and not among the
    // user's own settings.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // In test mode QStandardPaths would use a folder of its own and pass over XDG_CONFIG_HOME.
    QStandardPaths::setTestModeEnabled(false);
    QSettingsStore store;
    QCOMPARE(store.GetSetting("Settings", "IP", "not set"), std::optional<QString>(QStringLiteral("not set")));
    QVERIFY(store.SaveSetting("Settings", "IP", " 10.0.0.7 "));
    QVERIFY(store.SaveSetting("Settings", "Port", ""));
    QCOMPARE(store.GetSetting("Settings", "IP", "not set"), std::optional<QString>(QStringLiteral(" 10.0.0.7 ")));
    // A port saved as empty text differs from one never saved: it comes back empty, not as the
    // default.
    QCOMPARE(store.GetSetting("Settings", "Port", "not set"), std::optional<QString>(QString()));

    const QString file = QDir(config.path()).filePath("Quillory/Quillory.conf");
    // The store is still alive here, so the file must have been written by now and not left for
    // the destructor.
    QVERIFY(QFile::exists(file));
    QSettings direct(file, QSettings::IniFormat);
    QCOMPARE(direct.value("Settings/IP").toString(), QStringLiteral(" 10.0.0.7 "));
    QCOMPARE(direct.value("Settings/Port").toString(), QString());
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
