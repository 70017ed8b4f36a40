// The lists from the keyboard and from outside, over a real socket: Enter plays, Insert and Ctrl+Enter
// add to the playlist, a click on no row plays nothing new, and text from outside is spelt as the
// remote list spells it.
#include "RemoteWindow.h"

#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>

namespace {

// Valid UTF-8 with several bytes to the character.
const QByteArray kUtf8Name = QStringLiteral("日本語のうた.wav").toUtf8();
// Windows-1252 bytes: E9 is é, 96 is an en dash and EF is ï. They are not valid UTF-8, because E9
// would open a sequence of three bytes and a space follows it. A hex escape runs on over further
// hex digits, so the character after each must not be one; here these are spaces and a "v".
const QByteArray kSingleByteName("Caf\xE9 \x96 na\xEFve.ogg");

} // namespace

// Entries are compared as bytes as well as text, since the remote player must get a name back
// exactly as it spelt it.
class TestListKeys : public QObject
{
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void doubleClickOnNoRowWithNothingSelectedSendsNothing();
    void dropFromOutside_data();
    void dropFromOutside();
    void hugeTitleIsShownBounded();
};

// The remote list is "first", kUtf8Name, kSingleByteName in every row, so the selected indexes 0,
// 1 and 2 mean these; -1 is no selection. The playlist starts with one entry.
void TestListKeys::keys_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("selected");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QByteArray>("sent");               // before the "02" that marks the end
    QTest::addColumn<QList<QByteArray>>("playlist");    // after the key

    const QList<QByteArray> before{"in the playlist"};
    const Qt::KeyboardModifiers none;
    // Index 1 is kUtf8Name, so "01" and its bytes are expected, and then the "02" of the marker.
    QTest::newRow("Return plays a remote entry's bytes")
        << "lstFiles" << 1 << Qt::Key_Return << none << "01" + kUtf8Name << before;
    // A real keypad Enter carries KeypadModifier. It must not be mistaken for Ctrl or keep the key
    // from playing.
    QTest::newRow("keypad Enter plays it") << "lstFiles" << 2 << Qt::Key_Enter
                                           << Qt::KeyboardModifiers(Qt::KeypadModifier) << "01" + kSingleByteName
                                           << before;
    QTest::newRow("Return plays a playlist entry") << "lstPlaylist" << 0 << Qt::Key_Return << none
                                                   << QByteArray("01in the playlist") << before;
    // Nothing is sent for the key, so the remote side should get the marker "02" alone.
    QTest::newRow("Return with nothing selected sends nothing")
        << "lstFiles" << -1 << Qt::Key_Return << none << QByteArray() << before;
    QTest::newRow("Insert appends the entry's bytes")
        << "lstFiles" << 2 << Qt::Key_Insert << none << QByteArray() << before + QList<QByteArray>{kSingleByteName};
    QTest::newRow("Ctrl+Return appends it") << "lstFiles" << 1 << Qt::Key_Return
                                            << Qt::KeyboardModifiers(Qt::ControlModifier) << QByteArray()
                                            << before + QList<QByteArray>{kUtf8Name};
    // Both modifiers are set, so a test for Ctrl alone by equality would miss this key.
    QTest::newRow("Ctrl+keypad Enter appends it")
        << "lstFiles" << 0 << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::KeypadModifier)
        << QByteArray() << before + QList<QByteArray>{"first"};
    QTest::newRow("Insert with nothing selected adds nothing")
        << "lstFiles" << -1 << Qt::Key_Insert << none << QByteArray() << before;
    QTest::newRow("Insert in the playlist adds nothing")
        << "lstPlaylist" << 0 << Qt::Key_Insert << none << QByteArray() << before;
}

// Fills both lists, presses one key in one of them and then checks what was sent, the playlist and
// the selection.
void TestListKeys::keys()
{
    QFETCH(QString, list);
    QFETCH(int, selected);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QByteArray, sent);
    QFETCH(QList<QByteArray>, playlist);

    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"first", kUtf8Name, kSingleByteName}));
    w.lstPlaylist->entries()->append("in the playlist");
    // Any name but "lstFiles" picks the playlist.
    ListBox *target = list == "lstFiles" ? w.lstFiles : w.lstPlaylist;
    target->setListIndex(selected);
    // The window is made tall and shown before the focus is set, because a hidden widget cannot
    // take the keyboard focus.
    w.setHeight(frmMain::kTallHeight);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    target->setFocus();
    QTest::keyClick(target, key, modifiers);
    w.cmdPlay_Click(); // marks the end of what was sent
    // The marker gives the wait a definite end even in the rows where the key sends nothing.
    QVERIFY(rw.remote.waitForReceived(sent + "02"));
    QList<QByteArray> got;
    // Reads bytes instead of text: two spellings of a name can show the same text, and a wrong one
    // would go unnoticed.
    for (int i = 0; i < w.lstPlaylist->ListCount(); ++i)
        got << w.lstPlaylist->entries()->bytesAt(i);
    QCOMPARE(got, playlist);
    // The key must leave the selection where it was.
    QCOMPARE(target->ListIndex(), selected);
}

// Sends the same clicks twice, first with nothing selected and then with "second" selected. Only
// the second round may play, so the whole traffic is "01second" and the marker "02".
void TestListKeys::doubleClickOnNoRowWithNothingSelectedSendsNothing()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"first", "second"}));
    w.setHeight(frmMain::kTallHeight);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget *viewport = w.lstFiles->viewport();
    // Three pixels above the lower edge, well below the two short entries, so the point lies on no
    // row.
    const QPoint below(20, viewport->height() - 3);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    // A real double-click is a click followed by the double-click event, so both are sent.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, below);
    // With an entry selected, the same double-click plays it.
    w.lstFiles->setListIndex(1);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, below);
    w.cmdPlay_Click();
    QVERIFY(rw.remote.waitForReceived("01second02"));
}

// The expected bytes depend on the entries of the remote list. In the first row é has to become
// the single byte E9, as in the matching entry, and not C3 A9 as in UTF-8.
void TestListKeys::dropFromOutside_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("shown by a Windows-1252 entry: its bytes") << QStringLiteral("Café – naïve.ogg") << kSingleByteName;
    QTest::newRow("shown by a UTF-8 entry: its bytes") << QStringLiteral("日本語のうた.wav") << kUtf8Name;
    // No entry of the list shows this text, so there is no spelling to take over.
    QTest::newRow("shown by none: UTF-8") << QStringLiteral("Ελληνικά – €.ogg") << QStringLiteral("Ελληνικά – €.ogg").toUtf8();
}

// Dropped as another program drops plain text, then played from the playlist.
void TestListKeys::dropFromOutside()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"first", kUtf8Name, kSingleByteName}));
    // Only plain text is set, so the drop carries nothing that would tell where the text came
    // from.
    QMimeData data;
    data.setText(text);
    QWidget *viewport = w.lstPlaylist->viewport();
    // The enter event goes ahead of the drop, in the order of a real drag. Both are sent straight
    // to the viewport, which receives the drag events of a list view.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    QCOMPARE(w.lstPlaylist->ListCount(), 1);
    QCOMPARE(w.lstPlaylist->entries()->bytesAt(0), bytes);
    // The stored bytes must also decode to the dropped text again.
    QCOMPARE(w.lstPlaylist->entries()->textAt(0), text);
    w.lstPlaylist->setListIndex(0);
    w.lstPlaylist_DblClick();
    QVERIFY(rw.remote.waitForReceived("01" + bytes));
}

// A title of tens of megabytes shows its first few thousand characters and the window goes on at once.
void TestListKeys::hugeTitleIsShownBounded()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Six characters and then 33,554,432 times "y". The é takes two bytes, so the start also shows
    // that the shortened title is still decoded as UTF-8.
    QByteArray title = QStringLiteral("Début ").toUtf8() + QByteArray(32 * 1024 * 1024, 'y');
    QElapsedTimer timer;
    timer.start();
    // Handed over directly and not through the socket, so the timer measures the window's work and
    // not the transfer.
    w.handleArrival("CODE_11" + title);
    // Painting and pending events are part of the measured time, as a long text can be slow to lay
    // out even after it has been stored.
    w.lblTrack->repaint();
    QCoreApplication::processEvents();
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(w.lblTrack->text().startsWith(QStringLiteral("Début yyy")));
    QVERIFY(w.lblTrack->text().endsWith(QChar(0x2026)));
    // At most 8192 characters of the title and the closing ellipsis, U+2026, make 8193.
    QVERIFY(w.lblTrack->text().size() <= 8193);
}

QTEST_MAIN(TestListKeys)
#include "tst_listkeys.moc"
