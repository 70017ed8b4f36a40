// Building the playlist: drops append, Backspace removes, through the list box's own events.
#include "WindowFixture.h"

#include "ui/ListBox.h"

#include <QDropEvent>
#include <QMimeData>
#include <QtTest>

namespace {

// Delivers a drag that enters the playlist and drops at a point, as the window system would.
bool dropOn(ListBox *list, QMimeData *data, QPoint at)
{
    // The events go to the viewport, since that is the widget of a Qt scroll area that receives
    // drags. The data stays the caller's and must live until the call returns.
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    // A refused move ends the drag here, as no drop would follow it. The result is therefore false
    // for a refusal at either stage, move or drop.
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    return drop.isAccepted();
}

// Gives the entries as shown text, in row order. Tests that care about the exact bytes read
// bytesAt() instead.
QStringList entries(const ListBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->ListCount(); ++i)
        texts << list->entries()->textAt(i);
    return texts;
}

} // namespace

// Each test gets a window of its own from init(), which runs before every test function and every
// data row, so a list starts without entries from the test before.
class TestListEditing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dropsAppendAtTheEnd();
    void dropWithoutTextAddsNothing();
    void dragFromTheRemoteListCarriesTheEntry();
    void backspace_data();
    void backspace();

private:
    std::unique_ptr<WindowFixture> m_fixture;
    frmMain *m_window = nullptr;
};

void TestListEditing::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    m_fixture->storeTarget("h", "1");
    m_window = &m_fixture->create();
    // The height is set before the window is shown, and the wait below lets it reach the screen,
    // because the tests go on to use item positions and keyboard focus.
    m_window->setHeight(frmMain::kTallHeight);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestListEditing::cleanup()
{
    // m_window is not cleared here; it is only good between init() and cleanup(), and the next
    // init() sets it again.
    m_fixture.reset();
}

void TestListEditing::dropsAppendAtTheEnd()
{
    ListBox *playlist = m_window->lstPlaylist;
    QMimeData data;
    data.setText(QStringLiteral("Song – one.ogg"));
    // The same data is dropped twice at the same point. Both drops must add an entry, so
    // duplicates are kept and not merged.
    QVERIFY(dropOn(playlist, &data, QPoint(20, 5)));
    QVERIFY(dropOn(playlist, &data, QPoint(20, 5)));
    QMimeData other;
    other.setText(QStringLiteral("from another program"));
    // Dropped onto the first entry: still appended at the end.
    QVERIFY(dropOn(playlist, &other, playlist->visualRect(playlist->entries()->index(0)).center()));
    QCOMPARE(entries(playlist),
             (QStringList{"Song – one.ogg", "Song – one.ogg", "from another program"}));
    // The two lists are separate: a drop on the playlist leaves the remote list empty.
    QCOMPARE(m_window->lstFiles->ListCount(), 0);
}

void TestListEditing::dropWithoutTextAddsNothing()
{
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.ogg")});
    // The check asks for the text/plain format by name, because QMimeData can also make text out
    // of its URLs. It confirms that the drag carries a file but no text of its own.
    QVERIFY(!files.hasFormat("text/plain"));
    QVERIFY(!dropOn(m_window->lstPlaylist, &files, QPoint(10, 10)));
    QCOMPARE(m_window->lstPlaylist->ListCount(), 0);
}

void TestListEditing::dragFromTheRemoteListCarriesTheEntry()
{
    // Every byte value of an entry comes back unchanged after a drag and drop.
    QByteArray name("a\x80\x81\x9f\xff z");
    // The list text is split at its line end, giving "first" in row 0 and the name in row 1. The
    // name itself holds no line break, so it stays one entry.
    m_window->lstFiles->entries()->setListText(QByteArray("first\r\n") + name);
    const QModelIndex second = m_window->lstFiles->entries()->index(1);
    // mimeData() hands its result to the caller, so the unique_ptr frees it when the test ends.
    std::unique_ptr<QMimeData> data(m_window->lstFiles->entries()->mimeData({second}));
    QVERIFY(data && data->hasText());
    QVERIFY(dropOn(m_window->lstPlaylist, data.get(), QPoint(10, 10)));
    // Bytes are compared, not shown text, because two different spellings can show as the same
    // text.
    QCOMPARE(m_window->lstPlaylist->entries()->bytesAt(0), name);
}

void TestListEditing::backspace_data()
{
    // The row selected before the key is pressed, with -1 for no selection.
    QTest::addColumn<int>("selected");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("second of three") << 1 << Qt::Key_Backspace << QStringList{"a", "c"};
    QTest::newRow("last of three") << 2 << Qt::Key_Backspace << QStringList{"a", "b"};
    QTest::newRow("nothing selected") << -1 << Qt::Key_Backspace << QStringList{"a", "b", "c"};
    QTest::newRow("another key") << 1 << Qt::Key_X << QStringList{"a", "b", "c"};
    QTest::newRow("delete is not backspace") << 1 << Qt::Key_Delete << QStringList{"a", "b", "c"};
}

void TestListEditing::backspace()
{
    QFETCH(int, selected);
    QFETCH(Qt::Key, key);
    QFETCH(QStringList, left);

    ListBox *playlist = m_window->lstPlaylist;
    // Gives rows 0, 1 and 2, so selecting row 1 and pressing Backspace takes out "b" and leaves
    // "a" and "c".
    for (const char *entry : {"a", "b", "c"})
        playlist->entries()->append(entry);
    playlist->setListIndex(selected);
    playlist->setFocus();
    QTest::keyClick(playlist, key);
    QCOMPARE(entries(playlist), left);
    // Holds for every row: neither removing an entry nor pressing Backspace with nothing selected
    // brings up a dialog.
    QCOMPARE(m_fixture->dialogs.shown.size(), 0);
}

QTEST_MAIN(TestListEditing)
#include "tst_listediting.moc"
