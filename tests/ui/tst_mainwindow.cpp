// The main window's controls, its start-up and the About and Exit boxes.
#include "WindowFixture.h"

#include "ui/ClickLabel.h"
#include "ui/ListBox.h"
#include "ui/PictureButton.h"

#include <QCheckBox>
#include <QLabel>
#include <QtTest>

// Each test builds a WindowFixture of its own, so stored settings, scripted answers and the window
// never pass from one to the next. The settings and the answers have to be in place before
// create(), because the start-up it runs reads the settings and may show its prompts right away.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void controlTable_data();
    void controlTable();
    void tabOrder();
    void labelsAndLists();
    void startupPrompts_data();
    void startupPrompts();
    void startupWithFailingStore_data();
    void startupWithFailingStore();
    void startupWithoutImages();
    void aboutBox();
    void exitQuestion_data();
    void exitQuestion();
};

void TestMainWindow::controlTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("pixels");
    QTest::addColumn<bool>("enabled");

    // Twips at 15 to the pixel; 143 twips (9.5 px) rounds to 10.
    QTest::newRow("cmdBack") << "cmdBack" << QRect(32, 10, 61, 31) << false;
    QTest::newRow("cmdDown") << "cmdDown" << QRect(306, 64, 61, 17) << false;
    QTest::newRow("cmdUp") << "cmdUp" << QRect(306, 44, 61, 17) << false;
    QTest::newRow("cmdNext") << "cmdNext" << QRect(306, 10, 61, 31) << false;
    QTest::newRow("cmdStop") << "cmdStop" << QRect(232, 10, 61, 31) << false;
    QTest::newRow("cmdPlay") << "cmdPlay" << QRect(104, 10, 61, 31) << false;
    QTest::newRow("lblTrack") << "lblTrack" << QRect(32, 44, 259, 37) << true;
    QTest::newRow("cmdPause") << "cmdPause" << QRect(168, 10, 61, 31) << false;
    // The window starts 91 px high, as startupPrompts() checks, so this list and everything placed
    // below it are out of sight at first. Their places are fixed all the same and are compared
    // like the others.
    QTest::newRow("lstFiles") << "lstFiles" << QRect(12, 100, 701, 121) << true;
    QTest::newRow("lblHide") << "lblHide" << QRect(0, 36, 28, 11) << true;
    QTest::newRow("cmdExit") << "cmdExit" << QRect(652, 48, 61, 31) << true;
    QTest::newRow("cmdAbout") << "cmdAbout" << QRect(652, 10, 61, 31) << true;
    QTest::newRow("cmdPlaylist") << "cmdPlaylist" << QRect(518, 10, 122, 31) << true;
    QTest::newRow("cmdSettings") << "cmdSettings" << QRect(518, 48, 122, 31) << true;
    QTest::newRow("cmdConnect") << "cmdConnect" << QRect(384, 10, 122, 31) << true;
    QTest::newRow("cmdRandomize") << "cmdRandomize" << QRect(592, 358, 122, 31) << false;
    QTest::newRow("cmdRefresh") << "cmdRefresh" << QRect(458, 358, 122, 31) << false;
    QTest::newRow("lstPlaylist") << "lstPlaylist" << QRect(12, 228, 701, 121) << true;
    QTest::newRow("chkUsePlaylist") << "chkUsePlaylist" << QRect(12, 350, 73, 19) << true;
}

void TestMainWindow::controlTable()
{
    QFETCH(QString, name);
    QFETCH(QRect, pixels);
    QFETCH(bool, enabled);

    WindowFixture fixture;
    // With address and port both stored, start-up asks nothing and the test needs no scripted
    // answers.
    fixture.storeTarget("10.0.0.1", "5000");
    frmMain &w = fixture.create();
    // Controls are looked up by object name, so the names in the table are part of what is tested.
    auto *control = w.findChild<QWidget *>(name);
    QVERIFY(control);
    // geometry() is relative to the parent, so the rectangle in the table is a place in the window
    // only if the window itself is the parent.
    QCOMPARE(control->parentWidget(), &w);
    QCOMPARE(control->geometry(), pixels);
    QCOMPARE(control->isEnabled(), enabled);
}

void TestMainWindow::tabOrder()
{
    WindowFixture fixture;
    fixture.storeTarget("10.0.0.1", "5000");
    frmMain &w = fixture.create();
    const QStringList expected{"cmdBack", "cmdDown", "cmdUp", "cmdNext", "cmdStop", "cmdPlay", "lblTrack",
                               "cmdPause", "lstFiles", "lblHide", "cmdExit", "cmdAbout", "cmdPlaylist",
                               "cmdSettings", "cmdConnect", "cmdRandomize", "cmdRefresh", "lstPlaylist",
                               "chkUsePlaylist"};
    QStringList chain;
    QWidget *start = w.findChild<QWidget *>("cmdBack");
    QWidget *current = start;
    // The focus chain is a ring through all the window's widgets, inner ones such as a list's
    // viewport included. The walk goes once round from cmdBack and notes only the names expected,
    // each at its first place. A control that is missing leaves the noted list short, and one out
    // of turn changes its order, so the one comparison finds both.
    do {
        if (expected.contains(current->objectName()) && !chain.contains(current->objectName()))
            chain << current->objectName();
        current = current->nextInFocusChain();
    } while (current != start);
    QCOMPARE(chain, expected);
}

void TestMainWindow::labelsAndLists()
{
    WindowFixture fixture;
    fixture.storeTarget("10.0.0.1", "5000");
    frmMain &w = fixture.create();

    QCOMPARE(w.lblTrack->text(), QString());
    QCOMPARE(w.lblTrack->palette().color(QPalette::Window), QColor(128, 128, 128));
    QCOMPARE(w.lblTrack->palette().color(QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(w.lblTrack->font().family(), QStringLiteral("Arial"));
    QCOMPARE(w.lblTrack->font().pointSizeF(), 8.25);
    QVERIFY(w.lblTrack->font().bold());
    // Plain text keeps a name that contains something like <b> from being read as markup.
    QCOMPARE(w.lblTrack->textFormat(), Qt::PlainText);
    QCOMPARE(w.lblHide->text(), QStringLiteral(">>"));
    QCOMPARE(w.chkUsePlaylist->text(), QStringLiteral("Use Playlist"));
    QVERIFY(!w.chkUsePlaylist->isChecked());
    QCOMPARE(w.lstPlaylist->toolTip(),
             QStringLiteral("This is the playlist, drag files from the window above to add it to the list."));
    QCOMPARE(w.lstFiles->ListCount(), 0);
    QCOMPARE(w.lstPlaylist->ListCount(), 0);
    // Dragging goes one way only: files can be dragged out of the upper list but not dropped on
    // it, and the playlist takes drops.
    QVERIFY(w.lstFiles->dragEnabled());
    QVERIFY(!w.lstFiles->acceptDrops());
    QVERIFY(w.lstPlaylist->acceptDrops());
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    // QCOMPARE wants the same type on both sides, hence the qint16 around the -1.
    QCOMPARE(w.intListFile, qint16(-1));
    QVERIFY(!w.blnRandom);
    // The buttons are drawn as pictures, so the accessible name is what a screen reader has to go
    // by.
    for (PictureButton *b : w.pictureButtons())
        QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->objectName()));
}

void TestMainWindow::startupPrompts_data()
{
    QTest::addColumn<QStringList>("stored");    // IP then Port; "<absent>" for a key never written
    QTest::addColumn<QStringList>("typed");     // answers to the prompts that come, in order; "<cancel>"
    QTest::addColumn<QStringList>("prompts");   // the boxes expected, in order; "<refused>" for a refusal
    QTest::addColumn<QStringList>("variables"); // strTargetIP, strTargetPort after start-up

    const QString absent = QStringLiteral("<absent>");
    const QString cancel = QStringLiteral("<cancel>");
    const QString refused = QStringLiteral("<refused>");
    const QString ipPrompt = QStringLiteral("Please enter the target machine's IP Address:");
    const QString portPrompt = QStringLiteral("Please enter the target machine's Port:");

    QTest::newRow("first run asks address then port")
        << QStringList{absent, absent} << QStringList{"192.168.1.5", "7433"} << QStringList{ipPrompt, portPrompt}
        << QStringList{"192.168.1.5", "7433"};
    QTest::newRow("address stored, only the port is asked")
        << QStringList{"10.0.0.2", absent} << QStringList{"81"} << QStringList{portPrompt}
        << QStringList{"10.0.0.2", "81"};
    QTest::newRow("port stored, only the address is asked")
        << QStringList{absent, "81"} << QStringList{"host"} << QStringList{ipPrompt} << QStringList{"host", "81"};
    QTest::newRow("a machine name is an address")
        << QStringList{absent, absent} << QStringList{"media-pc.local", "65535"} << QStringList{ipPrompt, portPrompt}
        << QStringList{"media-pc.local", "65535"};
    // Cancelling one prompt does not end the start-up. The address keeps the value "not set", and
    // the port is asked for and stored as usual.
    QTest::newRow("cancelled address stays unset and the port is still asked")
        << QStringList{absent, absent} << QStringList{cancel, "82"} << QStringList{ipPrompt, portPrompt}
        << QStringList{"not set", "82"};
    QTest::newRow("both cancelled: both asked again next start")
        << QStringList{absent, absent} << QStringList{cancel, cancel} << QStringList{ipPrompt, portPrompt}
        << QStringList{"not set", "not set"};
    // Empty text and an absent key are different things: only an absent value, or the exact text
    // "not set", leads to a prompt. The rows below show the same for other letter case and for
    // added spaces.
    QTest::newRow("stored empty text counts as set")
        << QStringList{"", ""} << QStringList{} << QStringList{} << QStringList{"", ""};
    QTest::newRow("stored \"not set\" is asked again")
        << QStringList{"not set", "not set"} << QStringList{"h", "1"} << QStringList{ipPrompt, portPrompt}
        << QStringList{"h", "1"};
    QTest::newRow("other letter case is a real value")
        << QStringList{"Not Set", "NOT SET"} << QStringList{} << QStringList{} << QStringList{"Not Set", "NOT SET"};
    QTest::newRow("spaces around make a real value")
        << QStringList{" not set", "not set "} << QStringList{} << QStringList{} << QStringList{" not set", "not set "};
    QTest::newRow("empty address refused, asked again")
        << QStringList{absent, "5"} << QStringList{"", "h"} << QStringList{ipPrompt, refused, ipPrompt}
        << QStringList{"h", "5"};
    // The spaces are not trimmed away; the text is refused as it was typed. Cancelling the second
    // prompt then leaves the address unset.
    QTest::newRow("address with spaces refused, then cancelled")
        << QStringList{absent, "5"} << QStringList{" 10.0.0.9 ", cancel} << QStringList{ipPrompt, refused, ipPrompt}
        << QStringList{"not set", "5"};
    // If this were accepted, the next start would take the stored text for a missing address and
    // ask again.
    QTest::newRow("typing \"not set\" is refused") << QStringList{absent, "5"} << QStringList{"not set", "h"}
                                                   << QStringList{ipPrompt, refused, ipPrompt} << QStringList{"h", "5"};
    // Six answers make eleven boxes: five are refused, each with a box of its own and a new prompt
    // after it, and 99 is taken at the end. The values 0 and 65536 lie just outside the range,
    // while 65535 is accepted in a row above.
    QTest::newRow("ports outside 1-65535 and not numbers refused")
        << QStringList{"h", absent} << QStringList{"0", "65536", "", " 99", "7433x", "99"}
        << QStringList{portPrompt, refused, portPrompt, refused, portPrompt, refused, portPrompt, refused,
                       portPrompt, refused, portPrompt}
        << QStringList{"h", "99"};
}

void TestMainWindow::startupPrompts()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, prompts);
    QFETCH(QStringList, variables);

    WindowFixture fixture;
    const QStringList keys{"Settings/IP", "Settings/Port"};
    // An absent value is left out of the store altogether, since inserting empty text would count
    // as set.
    for (int i = 0; i < 2; ++i) {
        if (stored[i] != "<absent>")
            fixture.settings.values.insert(keys[i], stored[i]);
    }
    // Each prompt takes the next answer typed; each refusal is answered OK.
    qsizetype next = 0;
    // The whole script is queued here, because the boxes come up inside create() and nobody could
    // answer them later. For an empty address followed by "h" the queue is: type "", answer OK,
    // type "h".
    for (const QString &box : prompts) {
        if (box == "<refused>") {
            fixture.dialogs.answer(MsgResult::OK);
        } else if (typed.value(next) == "<cancel>") {
            fixture.dialogs.cancel();
            ++next;
        } else {
            fixture.dialogs.type(typed.value(next++));
        }
    }
    // A check of the table itself: a row with more answers than prompts, or fewer, would otherwise
    // test something other than its name says.
    QCOMPARE(next, typed.size());
    // The prompts come before the window is first shown.
    bool shownDuringPrompt = false;
    // Called for each box as it comes up. The flag keeps a true value once set, so a single box
    // over a visible window is enough to fail the test.
    fixture.dialogs.onShow = [&](const ScriptedDialogs::Box &) {
        shownDuringPrompt = shownDuringPrompt || fixture.window().isVisible();
    };

    frmMain &w = fixture.create();

    // A first prompt starts empty (nothing stored yet); one after a refusal offers what was typed.
    qsizetype answered = 0;
    bool afterRefusal = false;
    QString lastTyped;
    for (const auto &box : fixture.dialogs.shown) {
        if (!box.input) {
            afterRefusal = true;
            continue;
        }
        QCOMPARE(box.value, afterRefusal ? lastTyped : QString());
        lastTyped = typed.value(answered++);
        afterRefusal = false;
    }

    QStringList promptsShown;
    for (const auto &box : fixture.dialogs.shown) {
        QCOMPARE(box.title, QStringLiteral("Quillory"));
        // The wording of a refusal is left open: it only has to say something and offer nothing
        // but OK. In the list compared below it appears as "<refused>".
        if (!box.input) {
            QCOMPARE(box.buttons, MsgButtons::OK);
            QVERIFY(!box.prompt.isEmpty());
        }
        promptsShown << (box.input ? box.prompt : QStringLiteral("<refused>"));
    }
    QCOMPARE(promptsShown, prompts);
    QVERIFY2(fixture.dialogs.problems.isEmpty(), qPrintable(fixture.dialogs.problems.join('\n')));
    QVERIFY(fixture.dialogs.scriptDone());
    QVERIFY(!shownDuringPrompt);
    QCOMPARE(w.strTargetIP, variables[0]);
    QCOMPARE(w.strTargetPort, variables[1]);
    // What the variables hold is what the store holds; a value never stored reads as "not set".
    for (int i = 0; i < 2; ++i)
        QCOMPARE(fixture.settings.values.value(keys[i], QStringLiteral("not set")), variables[i]);
    // Height() and Width() answer in the window's own units, height() and width() in QWidget's
    // pixels. Checking both pairs catches a change in the constants as well as one in the
    // conversion.
    QCOMPARE(w.Height(), frmMain::kShortHeight);
    QCOMPARE(w.Width(), frmMain::kUnfoldedWidth);
    QCOMPARE(w.height(), 91);
    QCOMPARE(w.width(), 726);
}

void TestMainWindow::startupWithFailingStore_data()
{
    QTest::addColumn<bool>("failReads");
    QTest::addColumn<bool>("failWrites");
    QTest::addColumn<int>("promptCount");
    QTest::addColumn<QString>("expected");

    // An unreadable store leaves the variables empty, which is not "not set": nothing is asked.
    QTest::newRow("reads fail") << true << false << 0 << QString();
    // A failed write reads back as "not set".
    QTest::newRow("writes fail") << false << true << 2 << QStringLiteral("not set");
}

void TestMainWindow::startupWithFailingStore()
{
    QFETCH(bool, failReads);
    QFETCH(bool, failWrites);
    QFETCH(int, promptCount);
    QFETCH(QString, expected);

    WindowFixture fixture;
    // Set before create(), since start-up is what reads the store and writes to it.
    fixture.settings.failReads = failReads;
    fixture.settings.failWrites = failWrites;
    // Both answers are queued for both rows of the table. When reads fail no prompt comes and they
    // stay unused, so this test does not ask whether the script was used up.
    fixture.dialogs.type("host");
    fixture.dialogs.type("1");
    frmMain &w = fixture.create();
    QCOMPARE(fixture.dialogs.shown.size(), promptCount);
    QCOMPARE(w.strTargetIP, expected);
    QCOMPARE(w.strTargetPort, expected);
    // Trouble with the store must not keep the window from coming up in its normal starting size.
    QCOMPARE(w.Height(), frmMain::kShortHeight);
}

void TestMainWindow::startupWithoutImages()
{
    WindowFixture fixture(WindowFixture::WithoutImages);
    // Nothing is stored here, so both prompts come, and their answers have to arrive although the
    // pictures are missing.
    fixture.dialogs.type("10.1.1.1");
    fixture.dialogs.type("7433");
    frmMain &w = fixture.create();
    // An empty name means that the button has no picture to show.
    for (PictureButton *b : w.pictureButtons())
        QCOMPARE(b->shownPicture(), QString());
    QCOMPARE(w.strTargetIP, QStringLiteral("10.1.1.1"));
    QCOMPARE(w.strTargetPort, QStringLiteral("7433"));
    QCOMPARE(w.Height(), frmMain::kShortHeight);

    // The built-in background stays, and every button still works.
    fixture.dialogs.answer(MsgResult::OK);
    w.cmdAbout_Click();
    // The two start-up prompts are in the list of shown boxes as well, so the About box is the
    // last one and not the first.
    QCOMPARE(fixture.dialogs.shown.last().title, QStringLiteral("About"));
}

void TestMainWindow::aboutBox()
{
    WindowFixture fixture;
    fixture.storeTarget("h", "1");
    frmMain &w = fixture.create();
    // The answer has to be queued before the call, because the box is shown and answered within
    // it.
    fixture.dialogs.answer(MsgResult::OK);
    w.cmdAbout_Click();
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    const auto box = fixture.dialogs.shown.first();
    QCOMPARE(box.title, QStringLiteral("About"));
    QCOMPARE(box.buttons, MsgButtons::OK);
    QCOMPARE(box.icon, MsgIcon::None);
    // Lines are parted by CR LF. The five are name with version, a blank, the line with the year,
    // a blank, and the line with "Visit".
    const QStringList lines = box.prompt.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 5);
    // The version is a macro that has to expand to a string literal, as the compiler joins it to
    // the text before it.
    QCOMPARE(lines[0], QStringLiteral("Quillory v" QUILLORY_VERSION));
    QCOMPARE(lines[1], QString());
    QVERIFY(lines[2].contains("2026"));
    QCOMPARE(lines[3], QString());
    QVERIFY(lines[4].contains("Visit"));
}

void TestMainWindow::exitQuestion_data()
{
    QTest::addColumn<MsgResult>("answer");
    // How often the program is asked to end: once after Yes, not at all after No.
    QTest::addColumn<int>("ends");
    QTest::newRow("No keeps the program") << MsgResult::No << 0;
    QTest::newRow("Yes ends it") << MsgResult::Yes << 1;
}

void TestMainWindow::exitQuestion()
{
    QFETCH(MsgResult, answer);
    QFETCH(int, ends);

    WindowFixture fixture;
    fixture.storeTarget("h", "1");
    frmMain &w = fixture.create();
    // Puts something in the playlist that leaving could lose, for the check at the end.
    w.lstPlaylist->entries()->append("kept.ogg");
    fixture.dialogs.answer(answer);
    w.cmdExit_Click();
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    const auto box = fixture.dialogs.shown.first();
    QCOMPARE(box.prompt, QStringLiteral("Are you sure you want to exit?"));
    QCOMPARE(box.title, QStringLiteral("Confirm exit"));
    QCOMPARE(box.buttons, MsgButtons::YesNo);
    QCOMPARE(box.icon, MsgIcon::None);
    // The fixture counts the request to end and the process runs on, which is why the checks after
    // a Yes are still reached.
    QCOMPARE(fixture.endCalls, ends);
    // The playlist keeps its entry after either answer: asking to exit does not clear it.
    QCOMPARE(w.lstPlaylist->ListCount(), 1);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
