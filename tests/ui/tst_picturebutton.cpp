// The faces of the picture buttons through a click: which picture shows when, for mouse and keyboard.
#include "WindowFixture.h"

#include "ui/PictureButton.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtTest>

// A main window, loaded and shown, with scripted boxes.
#define SHOWN_WINDOW(fixture, w)                                                                                      \
    WindowFixture fixture;                                                                                             \
    fixture.storeTarget("h", "1");                                                                                     \
    frmMain &w = fixture.create();                                                                                     \
    w.show();                                                                                                          \
    QVERIFY(QTest::qWaitForWindowExposed(&w))

class TestPictureButton : public QObject
{
    Q_OBJECT

private slots:
    void clickShowsActiveThroughTheAction();
    void releaseRestoresForAnyMouseButton_data();
    void releaseRestoresForAnyMouseButton();
    void releaseOutsidePerformsNoAction();
    void keyboardActivationRunsOnlyTheClick_data();
    void keyboardActivationRunsOnlyTheClick();
    void heldKeyClicksOnce_data() { keyboardActivationRunsOnlyTheClick_data(); }
    void heldKeyClicksOnce();
    void handlerCallsShowTheActiveFaceBriefly_data();
    void handlerCallsShowTheActiveFaceBriefly();
    void randomizeFaceStays();
    void disabledButtonGetsNothing();
    void swapShowsTheFileAsItIsNow_data();
    void swapShowsTheFileAsItIsNow();
    void unreadablePictureLeavesTheFace();
    void picturesDecodedAheadAreReadAgainOnceChanged();
};

// The About box is open while its click handler runs: the active face must show then, and the at-rest
// face return only after the box has been answered.
void TestPictureButton::clickShowsActiveThroughTheAction()
{
    // The macro declares both names in the test's own scope. It ends in QVERIFY, which returns
    // from the test if the window never appears.
    SHOWN_WINDOW(fixture, w);

    QStringList faces;
    // Connected after create(), so the list holds only the swaps this click causes.
    connect(w.cmdAbout, &PictureButton::pictureShown, this, [&](const QString &f) { faces << f; });
    QString faceDuringBox;
    // Reads the face while the box is up, which a check after mouseClick could not do, as the face
    // has been restored by then.
    fixture.dialogs.onShow = [&](const ScriptedDialogs::Box &) { faceDuringBox = w.cmdAbout->shownPicture(); };
    fixture.dialogs.answer(MsgResult::OK);

    QTest::mouseClick(w.cmdAbout, Qt::LeftButton);
    QCOMPARE(faceDuringBox, QStringLiteral("about_2.gif"));
    QCOMPARE(faces, (QStringList{"about_2.gif", "about_1.gif"}));
    QCOMPARE(fixture.dialogs.shown.size(), 1);
}

// The left button has no row because it would also run the click handler.
void TestPictureButton::releaseRestoresForAnyMouseButton_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void TestPictureButton::releaseRestoresForAnyMouseButton()
{
    QFETCH(Qt::MouseButton, button);
    SHOWN_WINDOW(fixture, w);

    // Other buttons do not run the handler that shows the active face, so it is put up by hand to
    // give the release something to restore.
    QVERIFY(w.cmdPlaylist->ShowPicture("playlist_2.gif"));
    QTest::mouseClick(w.cmdPlaylist, button);
    QCOMPARE(w.cmdPlaylist->shownPicture(), QStringLiteral("playlist_1.gif"));
    // A click on cmdPlaylist makes the window tall, so the short height proves that none happened.
    QCOMPARE(w.Height(), frmMain::kShortHeight); // only the left button clicks
}

void TestPictureButton::releaseOutsidePerformsNoAction()
{
    SHOWN_WINDOW(fixture, w);

    QStringList faces;
    connect(w.cmdAbout, &PictureButton::pictureShown, this, [&](const QString &f) { faces << f; });
    QTest::mousePress(w.cmdAbout, Qt::LeftButton);
    // The point is relative to the button, so it lies 40 pixels left of and above its corner.
    // Leaving the button cancels the click.
    QTest::mouseRelease(w.cmdAbout, Qt::LeftButton, {}, QPoint(-40, -40));
    QCOMPARE(fixture.dialogs.shown.size(), 0);
    // The press alone swaps nothing, and the release loads the at-rest face even when it comes
    // outside the button.
    QCOMPARE(faces, QStringList{"about_1.gif"});
}

void TestPictureButton::keyboardActivationRunsOnlyTheClick_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("space") << Qt::Key_Space << Qt::KeyboardModifiers();
    QTest::newRow("return") << Qt::Key_Return << Qt::KeyboardModifiers();
    // Real keypad keys carry this modifier, so the event is sent with it.
    QTest::newRow("keypad enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
}

// The key's press shows the active face, its release clicks, and once the click's action (a box here)
// is over the face rests again, with no mouse release needed.
void TestPictureButton::keyboardActivationRunsOnlyTheClick()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    SHOWN_WINDOW(fixture, w);

    fixture.dialogs.answer(MsgResult::OK);
    w.cmdAbout->setFocus();
    QStringList faces;
    connect(w.cmdAbout, &PictureButton::pictureShown, this, [&](const QString &f) { faces << f; });
    QString faceDuringBox;
    bool keyDownDuringBox = true;
    fixture.dialogs.onShow = [&](const ScriptedDialogs::Box &) {
        faceDuringBox = w.cmdAbout->shownPicture();
        keyDownDuringBox = w.cmdAbout->isDown();
    };
    QTest::keyPress(w.cmdAbout, key, modifiers);
    QCOMPARE(w.cmdAbout->shownPicture(), QStringLiteral("about_2.gif"));
    QCOMPARE(fixture.dialogs.shown.size(), 0); // nothing before the release
    QTest::keyRelease(w.cmdAbout, key, modifiers);
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    QCOMPARE(faceDuringBox, QStringLiteral("about_2.gif"));
    QVERIFY(!keyDownDuringBox);
    QCOMPARE(faces, (QStringList{"about_2.gif", "about_2.gif", "about_1.gif"}));
}

void TestPictureButton::handlerCallsShowTheActiveFaceBriefly_data()
{
    QTest::addColumn<QString>("handler");
    QTest::newRow("playlist, as a media key or another handler calls it") << "cmdPlaylist_Click";
    QTest::newRow("about, with its box") << "cmdAbout_Click";
}

// A call with no key or mouse button down: the active face shows, then comes back to rest by itself.
void TestPictureButton::handlerCallsShowTheActiveFaceBriefly()
{
    QFETCH(QString, handler);
    SHOWN_WINDOW(fixture, w);
    fixture.dialogs.answer(MsgResult::OK);
    PictureButton *button = handler == "cmdPlaylist_Click" ? w.cmdPlaylist : w.cmdAbout;
    QStringList faces;
    connect(button, &PictureButton::pictureShown, this, [&](const QString &f) { faces << f; });
    QVERIFY(QMetaObject::invokeMethod(&w, handler.toLatin1().constData()));
    QCOMPARE(button->shownPicture(), button->activePicture());
    QTRY_COMPARE(button->shownPicture(), button->restPicture());
    QCOMPARE(faces, (QStringList{button->activePicture(), button->restPicture()}));
}

// Random mode's face is a state, not a press: it stays.
void TestPictureButton::randomizeFaceStays()
{
    WindowFixture fixture;
    fixture.storeTarget("h", "1");
    frmMain &w = fixture.create();
    w.cmdRandomize_Click();
    QCOMPARE(w.cmdRandomize->shownPicture(), QStringLiteral("randomize_2.gif"));
    QTest::qWait(PictureButton::kBriefActiveMs * 2);
    QCOMPARE(w.cmdRandomize->shownPicture(), QStringLiteral("randomize_2.gif"));
}

// A key held down repeats its press; the button still clicks once, as a held Space does.
void TestPictureButton::heldKeyClicksOnce()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    SHOWN_WINDOW(fixture, w);

    w.cmdPlaylist->setFocus();
    QSignalSpy clicks(w.cmdPlaylist, &PictureButton::Click);
    auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, key, modifiers, QString(), repeat);
        QApplication::sendEvent(w.cmdPlaylist, &event);
    };
    send(QEvent::KeyPress, false);
    for (int i = 0; i < 3; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    // Held, the button shows its active face and has not clicked.
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(w.cmdPlaylist->shownPicture(), QStringLiteral("playlist_2.gif"));
    QTest::qWait(PictureButton::kBriefActiveMs * 2);
    QCOMPARE(w.cmdPlaylist->shownPicture(), QStringLiteral("playlist_2.gif"));
    send(QEvent::KeyRelease, false);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(w.Height(), frmMain::kTallHeight);
    QCOMPARE(w.cmdPlaylist->shownPicture(), QStringLiteral("playlist_1.gif"));
}

void TestPictureButton::disabledButtonGetsNothing()
{
    SHOWN_WINDOW(fixture, w);

    QVERIFY(!w.cmdPlay->isEnabled());
    // ShowPicture still works on a disabled button. The active face is set so that a release
    // getting through would be seen, as it would load play_1.gif.
    QVERIFY(w.cmdPlay->ShowPicture("play_2.gif"));
    QSignalSpy clicks(w.cmdPlay, &PictureButton::Click);
    QTest::mouseClick(w.cmdPlay, Qt::LeftButton);
    QTest::mouseClick(w.cmdPlay, Qt::RightButton);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(w.cmdPlay->shownPicture(), QStringLiteral("play_2.gif"));
}

void TestPictureButton::swapShowsTheFileAsItIsNow_data()
{
    QTest::addColumn<bool>("sameSizeAndTime"); // the new file keeps the old one's size and time
    QTest::addColumn<QColor>("shown");

    QTest::newRow("a file replaced shows at the next swap") << false << QColor(Qt::blue);
    QTest::newRow("a file of the same size and time is not decoded again") << true << QColor(Qt::red);
}

void TestPictureButton::swapShowsTheFileAsItIsNow()
{
    QFETCH(bool, sameSizeAndTime);
    QFETCH(QColor, shown);

    QTemporaryDir dir;
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue = red;
    blue.fill(Qt::blue);
    const QString path = QDir(dir.path()).filePath("play_1.gif");
    QVERIFY(red.save(path, "PNG"));
    const QDateTime time = QFileInfo(path).lastModified().addSecs(-60);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    PictureButton button(dir.path(), "play");
    QVERIFY(button.ShowPicture("play_1.gif"));
    QCOMPARE(QColor(button.grab().toImage().pixel(2, 2)), QColor(Qt::red));

    QByteArray replacement;
    {
        QBuffer buffer(&replacement);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && blue.save(&buffer, "PNG"));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    if (sameSizeAndTime)
        replacement.resize(file.size(), '\0'); // a PNG's end is marked; the rest is never read
    else
        replacement += QByteArray(16, '\0'); // the content, not the name, decides the format
    QVERIFY(file.resize(0) && file.write(replacement) == replacement.size());
    file.flush();
    QVERIFY(file.setFileTime(sameSizeAndTime ? time : time.addSecs(30), QFileDevice::FileModificationTime));
    file.close();

    QVERIFY(button.ShowPicture("play_1.gif"));
    QCOMPARE(QColor(button.grab().toImage().pixel(2, 2)), shown);
}

void TestPictureButton::unreadablePictureLeavesTheFace()
{
    QTemporaryDir dir;
    QImage green(10, 10, QImage::Format_RGB32);
    green.fill(Qt::green);
    QVERIFY(green.save(QDir(dir.path()).filePath("stop_1.gif"), "PNG"));
    QFile junk(QDir(dir.path()).filePath("stop_2.gif"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    // Closing writes out the buffer, so the button finds the junk text and not an empty file.
    junk.close();

    PictureButton button(dir.path(), "stop");
    QVERIFY(button.ShowPicture("stop_1.gif"));
    // Covers both ways to fail, a file that is no picture and a file that does not exist. Each
    // must return false and leave the name as it was.
    QVERIFY(!button.ShowPicture("stop_2.gif"));
    QVERIFY(!button.ShowPicture("missing.gif"));
    QCOMPARE(button.shownPicture(), QStringLiteral("stop_1.gif"));
    // The painted pixel is checked too, since the name could survive while the face went blank.
    QCOMPARE(QColor(button.grab().toImage().pixel(2, 2)), QColor(Qt::green));
}

// Pictures decoded ahead (as start-up does while the splash shows) are taken while their files stay
// as they were; one replaced on disk meanwhile shows as it is now.
void TestPictureButton::picturesDecodedAheadAreReadAgainOnceChanged()
{
    QTemporaryDir dir;
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage green = red;
    green.fill(Qt::green);
    const QString kept = QDir(dir.path()).filePath("play_1.gif");
    const QString replaced = QDir(dir.path()).filePath("stop_1.gif");
    QVERIFY(red.save(kept, "PNG"));
    QVERIFY(red.save(replaced, "PNG"));
    const QDateTime time = QFileInfo(replaced).lastModified();

    decodeAhead({{kept, replaced}});
    // Whenever the decoding ahead reads it, the file ends up newer than anything read before.
    QVERIFY(green.save(replaced, "PNG"));
    {
        QFile file(replaced);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(time.addSecs(30), QFileDevice::FileModificationTime));
    }

    PictureButton play(dir.path(), "play");
    PictureButton stop(dir.path(), "stop");
    QVERIFY(play.ShowPicture("play_1.gif"));
    QVERIFY(stop.ShowPicture("stop_1.gif"));
    QCOMPARE(QColor(play.grab().toImage().pixel(2, 2)), QColor(Qt::red));
    QCOMPARE(QColor(stop.grab().toImage().pixel(2, 2)), QColor(Qt::green));
}

// Each test file has its own main(), so the two are built as separate programs.
QTEST_MAIN(TestPictureButton)
#include "tst_picturebutton.moc"
