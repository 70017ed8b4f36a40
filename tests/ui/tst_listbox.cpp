// The list box's own geometry: rows at fixed heights, selection by mouse and keys, scrolling to the
// selection, and the picture it paints, the same as a uniform-item QListView over the same model.
#include "ui/ListBox.h"

#include <QDrag>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Each entry ends in CR LF, the last one too, so listOf(2) gives "entry 0\r\nentry 1\r\n". The
// tests count on the list reading that as two entries, with no empty one after it. listOf(0) is
// empty text, which stands for an empty list in mouse().
QByteArray listOf(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "entry " + QByteArray::number(i) + "\r\n";
    return text;
}

// Records the drag that the list box would start, instead of running the platform's drag loop.
class DragRecorder : public ListBox
{
public:
    using ListBox::ListBox;
    // One string per drag started, so a test sees how many drags began as well as what each
    // carried.
    QStringList dragged;

protected:
    // The item view calls this virtual from its mouse-move handling. The base version would block
    // in the drag's own event loop; this one returns at once, so the events a test sends one after
    // another run straight through.
    void startDrag(Qt::DropActions) override
    {
        const QModelIndexList indexes = selectedIndexes();
        std::unique_ptr<QMimeData> data(model()->mimeData(indexes));
        dragged << (data ? data->text() : QStringLiteral("<none>"));
    }
};

// The list box's rows are as tall as the font's full height, which a list view's own rows may not be.
class SameHeightDelegate : public QStyledItemDelegate
{
public:
    SameHeightDelegate(int height, QObject *parent) : QStyledItemDelegate(parent), m_height(height) {}
    // Only the height is replaced. The width stays the one the style works out for the item's
    // text.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_height);
    }

private:
    // In logical pixels. paintsLikeAUniformListView() takes it from the list box's first row, so
    // both views lay out rows of the same height.
    int m_height;
};

// The rows of device pixels, from top to bottom, that hold anything darker than the background.
std::pair<int, int> inkRows(const QImage &image, const QRect &area)
{
    // Both stay -1 when the area holds no ink, so the caller has to check top before it uses the
    // pair.
    int top = -1;
    int bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // qGray() runs from 0 for black to 255 for white. A limit of 160 counts black strokes
            // and the darker half of their anti-aliased edges: a pixel at 127 is ink, one at 200
            // is not.
            if (qGray(image.pixel(x, y)) < 160) {
                // The first row with ink sets top once, while bottom moves on with each later one.
                // A blank row between an accent and its letter therefore does not end the span.
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    return {top, bottom};
}

} // namespace

// QtTest calls init() before and cleanup() after each test function, and for each data row of it,
// so no test sees the rows, selection or scroll position of another. A slot ending in _data fills
// the table that the slot of the same name reads with QFETCH.
class TestListBox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void clickSelectsTheRowUnderThePointer();
    void mouse_data();
    void mouse();
    void enter_data();
    void enter();
    void typeAhead_data();
    void typeAhead();
    void keys_data();
    void keys();
    void selectingScrollsTheRowIntoView();
    void doubleClickSelectsThenSignals();
    void aMillionRowsScrollToTheEnd();
    void removalShrinksTheScrollRange();
    void aListCutOffScrollsAsOneShown_data();
    void aListCutOffScrollsAsOneShown();
    void paintsLikeAUniformListView();
    void rowsShowEveryGlyphWhole_data();
    void rowsShowEveryGlyphWhole();
    void draggingARowCarriesItsText();
    void theDragShowsTheRow();
    void aHugeEntryPaintsLikeAShortOne();

private:
    // The window owns the list box as its child. m_list is a plain pointer into it, valid only
    // from init() to cleanup().
    std::unique_ptr<QWidget> m_top;
    ListBox *m_list = nullptr;
};

void TestListBox::init()
{
    m_top = std::make_unique<QWidget>();
    m_top->resize(720, 300);
    m_list = new ListBox(m_top.get());
    // The same place and size as lstFiles has in the main window. It ends at y 220, so the tests
    // that add a second list at y 228 do not cover it.
    m_list->setGeometry(12, 100, 701, 121);
    m_top->show();
    // The tests read row positions and pictures, which need a window that is really on screen.
    // When this check fails, QtTest skips the test function instead of running it on a hidden
    // list.
    QVERIFY(QTest::qWaitForWindowExposed(m_top.get()));
}

void TestListBox::cleanup()
{
    m_top.reset();
}

void TestListBox::clickSelectsTheRowUnderThePointer()
{
    m_list->entries()->setListText(listOf(20));
    // visualRect() answers in viewport coordinates, which is why the click goes to the viewport
    // and not to the list box around it.
    const QRect third = m_list->visualRect(m_list->entries()->index(2));
    QVERIFY(third.isValid());
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(m_list->ListIndex(), 2);
    QCOMPARE(m_list->Text(), QByteArray("entry 2"));
    // The row's first and last pixel lines are both tried: QRect::bottom() is top + height - 1 and
    // still belongs to the row. A mapping that is one pixel off would give row 1 or row 3 at one
    // of them.
    QCOMPARE(m_list->indexAt(third.topLeft()).row(), 2);
    QCOMPARE(m_list->indexAt(third.bottomLeft()).row(), 2);
}

// Each row gives the state before the gesture (entries, selected), the gesture and where it lands,
// then the selection and the number of DblClick signals after it. The first row reads: three
// entries, row 0 selected, a press on row 2, so row 2 is selected and nothing is signalled.
void TestListBox::mouse_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("at"); // a row, or -1 for below the last row
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("dblClicks");

    QTest::newRow("press on a row selects it") << 3 << "press" << 0 << 2 << 2 << 0;
    QTest::newRow("press below the rows keeps the selection") << 3 << "press" << 1 << -1 << 1 << 0;
    QTest::newRow("press below the rows, nothing selected") << 3 << "press" << -1 << -1 << -1 << 0;
    QTest::newRow("press on an empty list") << 0 << "press" << -1 << -1 << -1 << 0;
    QTest::newRow("double-click on a row plays it") << 3 << "double-click" << 0 << 2 << 2 << 1;
    QTest::newRow("double-click on the selected row plays it") << 3 << "double-click" << 2 << 2 << 2 << 1;
    QTest::newRow("lone double-click event on a row selects and plays it") << 3 << "double-click event" << 0 << 1
                                                                           << 1 << 1;
    // The place below the rows has no entry of its own, so the selection stays at 1 and the one
    // signal is meant for that entry. With nothing selected, as in the next row, there is nothing
    // to play and no signal comes.
    QTest::newRow("double-click below plays the selected entry") << 3 << "double-click" << 1 << -1 << 1 << 1;
    QTest::newRow("double-click below with nothing selected does nothing") << 3 << "double-click" << -1 << -1 << -1
                                                                           << 0;
    QTest::newRow("double-click on an empty list does nothing") << 0 << "double-click" << -1 << -1 << -1 << 0;
    // The pointer is on row 2, yet the expected selection is still 0: only the left button may
    // select or play.
    QTest::newRow("right double-click on a row plays and selects nothing") << 3 << "right double-click" << 0 << 2 << 0 << 0;
    QTest::newRow("right double-click below plays nothing") << 3 << "right double-click" << 1 << -1 << 1 << 0;
    QTest::newRow("middle double-click plays nothing") << 3 << "middle double-click" << 0 << 0 << 0 << 0;
    QTest::newRow("drag from below the rows into them selects nothing") << 3 << "drag up" << 0 << -1 << 0 << 0;
    QTest::newRow("right press on a row keeps the selection") << 3 << "right press" << 0 << 2 << 0 << 0;
    QTest::newRow("right press selects nothing when none is") << 3 << "right press" << -1 << 1 << -1 << 0;
    QTest::newRow("middle press on a row keeps the selection") << 3 << "middle press" << 1 << 2 << 1 << 0;
    QTest::newRow("right drag across rows selects nothing") << 3 << "right drag" << 0 << 1 << 0 << 0;
}

void TestListBox::mouse()
{
    QFETCH(int, entries);
    QFETCH(QString, gesture);
    QFETCH(int, selected);
    QFETCH(int, at);
    QFETCH(int, expected);
    QFETCH(int, dblClicks);

    m_list->entries()->setListText(listOf(entries));
    m_list->setListIndex(selected);
    // Without this the focus check at the end could pass on focus the list had before the gesture.
    m_list->clearFocus();
    // Made after the selection is set up, so it counts only what the gesture itself causes.
    QSignalSpy spy(m_list, &ListBox::DblClick);
    QWidget *viewport = m_list->viewport();
    // For -1 the point lies 3 px above the viewport's lower edge, which is below the last row as
    // long as three rows do not fill the viewport.
    const QPoint point = at >= 0 ? m_list->visualRect(m_list->entries()->index(at)).center()
                                 : QPoint(20, viewport->height() - 3);
    // Matters only when at is -1. With a font so large that three rows reach the bottom, the
    // "below" cases would quietly click on a row; this stops them instead.
    QVERIFY(!m_list->indexAt(point).isValid() || at >= 0);

    // As the window system delivers them: the second press of a double-click comes as its own event.
    const auto doubleClick = [&](Qt::MouseButton button) {
        // The first press and release already select the row, as a single click does. Only the
        // event built by hand after them may raise DblClick, so an expected count of 1 also shows
        // that the plain click raised none.
        QTest::mousePress(viewport, button, {}, point);
        QTest::mouseRelease(viewport, button, {}, point);
        QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(point), viewport->mapToGlobal(QPointF(point)),
                           button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &second);
        QTest::mouseRelease(viewport, button, {}, point);
    };
    if (gesture == "press") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
    } else if (gesture == "double-click") {
        doubleClick(Qt::LeftButton);
    } else if (gesture == "double-click event") {
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
    } else if (gesture == "right double-click") {
        doubleClick(Qt::RightButton);
    } else if (gesture == "middle double-click") {
        doubleClick(Qt::MiddleButton);
    } else if (gesture == "right press") {
        QTest::mouseClick(viewport, Qt::RightButton, {}, point);
    } else if (gesture == "middle press") {
        QTest::mouseClick(viewport, Qt::MiddleButton, {}, point);
    } else if (gesture == "right drag") {
        // Starts on row 1 and moves to row 2 with the button held. A move event names no button of
        // its own and carries the held one in its buttons argument, which is how a view recognises
        // a drag.
        QTest::mousePress(viewport, Qt::RightButton, {}, point);
        const QPoint onRow = m_list->visualRect(m_list->entries()->index(2)).center();
        QMouseEvent move(QEvent::MouseMove, QPointF(onRow), viewport->mapToGlobal(QPointF(onRow)), Qt::NoButton,
                         Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, onRow);
    } else if (gesture == "drag up") {
        // The press lands below the rows, then the pointer moves onto row 2 with the left button
        // down. An item view would by itself select the row the pointer reaches; here the
        // selection has to stay at 0.
        QTest::mousePress(viewport, Qt::LeftButton, {}, point);
        const QPoint onRow = m_list->visualRect(m_list->entries()->index(2)).center();
        QMouseEvent move(QEvent::MouseMove, QPointF(onRow), viewport->mapToGlobal(QPointF(onRow)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, onRow);
    }
    QCOMPARE(m_list->ListIndex(), expected);
    QCOMPARE(spy.count(), dblClicks);
    // Wherever it lands, a click gives the list the keyboard, for Enter and the type-ahead.
    QVERIFY(m_list->hasFocus());
}

void TestListBox::enter_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("dblClicks");
    QTest::addColumn<int>("repeats"); // auto-repeated presses while the key is held

    QTest::newRow("Return plays the selected entry") << 2 << Qt::Key_Return << Qt::KeyboardModifiers() << 1 << 0;
    // The keypad's Enter key arrives with KeypadModifier set. A check for "no modifiers at all"
    // would turn it away, so this row and the Ctrl+Return row together fix which modifiers stop
    // the entry from playing.
    QTest::newRow("keypad Enter plays it") << 2 << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier) << 1
                                           << 0;
    QTest::newRow("Shift+Return plays it") << 2 << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1
                                           << 0;
    QTest::newRow("Return with nothing selected does nothing") << -1 << Qt::Key_Return << Qt::KeyboardModifiers()
                                                               << 0 << 0;
    QTest::newRow("Ctrl+Return is left to the list's handler")
        << 2 << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier) << 0 << 0;
    QTest::newRow("Insert is left to the list's handler") << 2 << Qt::Key_Insert << Qt::KeyboardModifiers() << 0 << 0;
    QTest::newRow("Space does not play") << 2 << Qt::Key_Space << Qt::KeyboardModifiers() << 0 << 0;
    // 23 repeats after the first press make 24 KeyPress events for a single DblClick.
    QTest::newRow("held Return plays once") << 2 << Qt::Key_Return << Qt::KeyboardModifiers() << 1 << 23;
    QTest::newRow("held keypad Enter plays once") << 2 << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                                  << 1 << 5;
}

void TestListBox::enter()
{
    QFETCH(int, selected);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, dblClicks);
    QFETCH(int, repeats);

    m_list->entries()->setListText(listOf(5));
    m_list->setListIndex(selected);
    m_list->setFocus();
    QSignalSpy played(m_list, &ListBox::DblClick);
    QSignalSpy keys(m_list, &ListBox::KeyDown);
    QList<int> selectedWhenPlayed;
    // A spy counts the signals but cannot tell what was selected when one came. This notes the
    // selection at that moment, which is what a handler playing the entry would read.
    connect(m_list, &ListBox::DblClick, this, [&] { selectedWhenPlayed << m_list->ListIndex(); });
    if (repeats == 0) {
        QTest::keyClick(m_list, key, modifiers);
    } else {
        // A held key, as the window system delivers it: one press, then repeated presses marked so.
        QTest::keyPress(m_list, key, modifiers);
        for (int i = 0; i < repeats; ++i) {
            // The last argument marks the event as auto-repeated. There is only one release, after
            // the loop, because the key is held throughout.
            QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QString(), true);
            QCoreApplication::sendEvent(m_list, &repeat);
        }
        QTest::keyRelease(m_list, key, modifiers);
    }
    QCOMPARE(played.count(), dblClicks);
    // Compared only when a signal is due. Otherwise the noted list is empty, while selected may
    // well be 2.
    if (dblClicks)
        QCOMPARE(selectedWhenPlayed, QList<int>{selected});
    // The key itself comes last, after any modifier key's own press.
    QVERIFY(!keys.isEmpty());
    // KeyDown carries the key as an int and then the modifiers. It has to come for keys that play
    // the entry as well as for those that do not, so handling Return must not swallow it.
    QCOMPARE(keys.last().at(0).toInt(), int(key));
    QCOMPARE(keys.last().at(1).value<Qt::KeyboardModifiers>(), modifiers);
    // None of these keys may move or clear the selection, Space included, which an item view
    // otherwise uses for selecting.
    QCOMPARE(m_list->ListIndex(), selected);
}

void TestListBox::typeAhead_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("typed"); // typed quickly; a pause between the strings
    QTest::addColumn<int>("expected");

    // The list of the test: see typeAhead().
    QTest::newRow("a letter jumps to the next entry with it") << 0 << QStringList{"b"} << 1;
    QTest::newRow("from nothing selected") << -1 << QStringList{"c"} << 3;
    // From row 4 the search passes rows 5 to 7 without a match, goes on at row 0 ("Alpha") and
    // stops at row 1 ("beta").
    QTest::newRow("wraps round past the end") << 4 << QStringList{"b"} << 1;
    // No entry begins with "bb", so a repeated letter is not taken as a prefix. The first b finds
    // row 1, the second steps to row 2, and a third, in the next table row, goes to row 4.
    QTest::newRow("the same letter again steps on") << -1 << QStringList{"bb"} << 2;
    QTest::newRow("and again") << -1 << QStringList{"bbb"} << 4;
    // The b alone leads to "beta" at row 1. With the r the prefix becomes "br", which only row 2
    // and row 4 share, and "bra" stays on row 2.
    QTest::newRow("letters typed quickly are one prefix") << -1 << QStringList{"bra"} << 2;
    // Row 2 is "Bravo" and matches up to the fifth letter, but only row 4, "bravo two", matches
    // the whole prefix. The space has to count as a letter of the prefix here.
    QTest::newRow("a longer prefix passes the selection by") << 2 << QStringList{"bravo t"} << 4;
    QTest::newRow("letter case does not count") << -1 << QStringList{"CH"} << 3;
    QTest::newRow("no match keeps the selection") << 1 << QStringList{"xyz"} << 1;
    // "br" selects row 2. After the pause "a" stands alone and finds "Alpha" at row 0; had the
    // prefix lived on as "bra", the selection would have stayed at 2.
    QTest::newRow("a pause starts a new prefix") << -1 << QStringList{"br", "a"} << 0;
    // The entry is "École", so ignoring letter case has to work beyond ASCII, on the decoded name
    // rather than on its bytes.
    QTest::newRow("UTF-8 name as shown") << -1 << QStringList{"éc"} << 5;
    // The entry's bytes are not valid UTF-8: DC would need a continuation byte after it, and an n
    // follows. It is matched by the letters it shows when read as Windows-1252.
    QTest::newRow("Windows-1252 name as shown") << -1 << QStringList{"Ünï"} << 6;
    QTest::newRow("Japanese name") << -1 << QStringList{"日本"} << 7;
}

void TestListBox::typeAhead()
{
    QFETCH(int, selected);
    QFETCH(QStringList, typed);
    QFETCH(int, expected);

    // The order of the entries gives the row numbers used in typeAhead_data(). In the Windows-1252
    // name the c and the d are written as \x63 and \x64, because both are hex digits and would
    // otherwise be read as part of the escape before them.
    for (const QByteArray &entry : {QByteArray("Alpha"), QByteArray("beta"), QByteArray("Bravo"),
                                    QByteArray("Charlie"), QByteArray("bravo two"), QStringLiteral("École").toUtf8(),
                                    QByteArray("\xDCn\xEF\x63\xF6\x64\xE9"), QStringLiteral("日本語").toUtf8()})
        m_list->entries()->append(entry);
    m_list->setListIndex(selected);
    m_list->setFocus();
    // Long enough for a loaded machine to type a few letters within it.
    QApplication::setKeyboardInputInterval(1000);
    for (int group = 0; group < typed.size(); ++group) {
        // Waits 1100 ms, which is 100 ms past the interval, so the prefix typed before has run out
        // for certain.
        if (group > 0)
            QTest::qWait(QApplication::keyboardInputInterval() + 100);
        // The key code is Key_unknown on purpose: the search has to go by the event's text, since
        // é or 日 may have no key of its own. Every letter used here is a single QChar, so none is
        // sent in halves.
        for (QChar c : typed.at(group))
            QTest::sendKeyEvent(QTest::Click, m_list, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QCOMPARE(m_list->ListIndex(), expected);
    // A row found by typing has to be scrolled into sight, at least in part. qMax() keeps the
    // index valid should a case expect no selection.
    QVERIFY(m_list->viewport()->rect().intersects(m_list->visualRect(m_list->entries()->index(qMax(0, expected)))));
}

void TestListBox::keys_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("expected"); // -2: a page down from the start, which keeps the last row in sight

    QTest::newRow("down") << 3 << Qt::Key_Down << 4;
    QTest::newRow("up") << 3 << Qt::Key_Up << 2;
    QTest::newRow("up at the top stays") << 0 << Qt::Key_Up << 0;
    QTest::newRow("down at the bottom stays") << 99 << Qt::Key_Down << 99;
    QTest::newRow("home") << 50 << Qt::Key_Home << 0;
    QTest::newRow("end") << 5 << Qt::Key_End << 99;
    // The row reached depends on the font's row height, so the table holds -2 and keys() works out
    // the number.
    QTest::newRow("page down") << 0 << Qt::Key_PageDown << -2;
    QTest::newRow("nothing selected, down takes the first") << -1 << Qt::Key_Down << 0;
}

void TestListBox::keys()
{
    QFETCH(int, start);
    QFETCH(Qt::Key, key);
    QFETCH(int, expected);
    m_list->entries()->setListText(listOf(100));
    m_list->setListIndex(start);
    m_list->setFocus();
    QTest::keyClick(m_list, key);
    // The start is row 0, so a page down ends on the last row that fits whole. With a viewport of
    // 119 px and rows of 17 px, seven rows fit and the expected row is 6.
    if (expected == -2)
        expected = m_list->viewport()->height() / m_list->visualRect(m_list->entries()->index(0)).height() - 1;
    QCOMPARE(m_list->ListIndex(), expected);
    QVERIFY(m_list->viewport()->rect().intersects(m_list->visualRect(m_list->entries()->index(expected))));
}

void TestListBox::selectingScrollsTheRowIntoView()
{
    m_list->entries()->setListText(listOf(1000));
    // First a jump down from the top, then one back up to row 3. contains() asks for the whole row
    // in the viewport, where intersects() would accept a sliver of it.
    m_list->setListIndex(700);
    const QRect row = m_list->visualRect(m_list->entries()->index(700));
    QVERIFY2(m_list->viewport()->rect().contains(row), qPrintable(QString("%1,%2").arg(row.top()).arg(row.bottom())));
    m_list->setListIndex(3);
    QVERIFY(m_list->viewport()->rect().contains(m_list->visualRect(m_list->entries()->index(3))));
}

void TestListBox::doubleClickSelectsThenSignals()
{
    m_list->entries()->setListText(listOf(10));
    QList<int> selectedAtSignal;
    connect(m_list, &ListBox::DblClick, this, [&] { selectedAtSignal << m_list->ListIndex(); });
    const QPoint at = m_list->visualRect(m_list->entries()->index(4)).center();
    // The test selects nothing beforehand, so a 4 noted by the lambda can only come from the
    // double-click. The comparison with a list of one number also rules out a second signal.
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(selectedAtSignal, QList<int>{4});
}

void TestListBox::aMillionRowsScrollToTheEnd()
{
    // Large enough that an approach that handles every row on its own would show as a long wait,
    // and that a row's distance from the top runs to many millions of pixels.
    m_list->entries()->setListText(listOf(1000000));
    QCOMPARE(m_list->ListCount(), 1000000);
    m_list->setListIndex(0);
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_End);
    QCOMPARE(m_list->ListIndex(), 999999);
    const QRect last = m_list->visualRect(m_list->entries()->index(999999));
    QVERIFY(m_list->viewport()->rect().contains(last));
    // Goes from row to position and back again. At this distance an overflow or a rounding error
    // would give another row.
    QCOMPARE(m_list->indexAt(last.center()).row(), 999999);
    // With the last row selected, the bar has to stand at its very end, leaving no further step to
    // scroll.
    QCOMPARE(m_list->verticalScrollBar()->maximum(), m_list->verticalScrollBar()->value());
}

void TestListBox::removalShrinksTheScrollRange()
{
    for (int i = 0; i < 30; ++i)
        m_list->entries()->append("row " + QByteArray::number(i));
    // Item views put off their layout after a change to the model, and the scroll bar's range
    // follows the layout. The posted events have to run before maximum() means anything.
    QCoreApplication::processEvents();
    const int before = m_list->verticalScrollBar()->maximum();
    QVERIFY(before > 0);
    m_list->entries()->removeAt(0);
    QCoreApplication::processEvents();
    // The bar counts in rows, not in pixels: if 7 of the 30 rows fit, the maximum is 23, and 22
    // after the removal.
    QCOMPARE(m_list->verticalScrollBar()->maximum(), before - 1);
}

void TestListBox::aListCutOffScrollsAsOneShown_data()
{
    QTest::addColumn<int>("pointSize"); // a size of its own, which no list of this run measured before
    QTest::addColumn<bool>("selectedWhileCutOff");

    QTest::newRow("filled while cut off, then shown") << 17 << false;
    // The size differs from the row above as well, since the lists of that row have already
    // measured the font at 17 points.
    QTest::newRow("the last row selected while cut off") << 19 << true;
}

// A list that its window shows cut off entirely sets its scroll bar before its rows are measured in
// full; once it is shown, or asked to scroll, it scrolls as a list that was shown from the start.
void TestListBox::aListCutOffScrollsAsOneShown()
{
    QFETCH(int, pointSize);
    QFETCH(bool, selectedWhileCutOff);
    QFont font = m_list->font();
    font.setPointSize(pointSize);
    const QByteArray text = listOf(100);

    m_top->resize(720, 60); // the list lies below the window's edge
    m_list->setFont(font);
    m_list->entries()->setListText(text);
    // Lets the list set up its scroll bar while it is still out of sight, which is the state the
    // test is about.
    QCoreApplication::processEvents();
    if (selectedWhileCutOff)
        m_list->setListIndex(99);
    m_top->resize(720, 300);
    // grab() renders the window and its children at once, so the list paints at its new visibility
    // without a wait for the window system.
    m_top->grab();

    QWidget otherTop;
    otherTop.resize(720, 300);
    // Declared after its window, so it is destroyed first and takes itself off the parent's list
    // of children. In the other order the window would delete an object that lives on the stack.
    ListBox reference(&otherTop);
    reference.setGeometry(m_list->geometry());
    reference.setFont(font);
    reference.entries()->setListText(text);
    otherTop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&otherTop));
    // The reference gets its selection only once it is on screen, which is the ordinary course
    // that the other list is measured against.
    if (selectedWhileCutOff)
        reference.setListIndex(99);
    QCoreApplication::processEvents();

    const QScrollBar *bar = m_list->verticalScrollBar();
    const QScrollBar *expected = reference.verticalScrollBar();
    QCOMPARE(bar->pageStep(), expected->pageStep());
    QCOMPARE(bar->maximum(), expected->maximum());
    QCOMPARE(bar->value(), expected->value());
    // Also compared when row 99 lies outside the viewport: visualRect() still gives its position,
    // which depends on row height and scroll value together.
    QCOMPARE(m_list->visualRect(m_list->entries()->index(99)), reference.visualRect(reference.entries()->index(99)));
}

void TestListBox::paintsLikeAUniformListView()
{
    m_list->entries()->setListText(listOf(50));
    m_list->setListIndex(2);
    QListView reference(m_top.get());
    // setItemDelegate() does not take ownership, so the delegate is given the view as its parent
    // and goes with it.
    reference.setItemDelegate(new SameHeightDelegate(m_list->visualRect(m_list->entries()->index(0)).height(),
                                                     &reference));
    reference.setUniformItemSizes(true);
    reference.setTextElideMode(Qt::ElideRight);
    reference.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both views work on one model and one selection model, so they cannot differ in content. The
    // model has to be set first, because setModel() gives the view a new selection model and would
    // undo the next line.
    reference.setModel(m_list->entries());
    reference.setSelectionModel(m_list->selectionModel());
    reference.setGeometry(12, 228, 701, 121);
    reference.show();
    QCoreApplication::processEvents();
    m_list->setFocus();
    QCoreApplication::processEvents();
    // Only one of the two can have the focus at a time, so the pictures are taken in two rounds:
    // first ours with the focus and theirs without, then the other way round. The comparisons
    // below pair focused with focused and unfocused with unfocused.
    const QImage oursFocused = m_list->grab().toImage();
    const QImage theirs = reference.grab().toImage();
    reference.setFocus();
    QCoreApplication::processEvents();
    const QImage theirsFocused = reference.grab().toImage();
    QCOMPARE(oursFocused, theirsFocused);
    const QImage ours = m_list->grab().toImage();
    QCOMPARE(ours, theirs);

    // Scrolled to a row further down, with a name too long for the box.
    m_list->entries()->append(QByteArray(300, 'w'));
    // The long name is row 50. The rows after it keep it from being the last one, so its place
    // does not just follow from the end of the scroll range.
    for (int i = 0; i < 20; ++i)
        m_list->entries()->append("more " + QByteArray::number(i));
    m_list->setListIndex(50);
    reference.scrollTo(m_list->entries()->index(50));
    // Takes the focus away from both lists, so that both paint the selected row in its unfocused
    // look.
    QLineEdit elsewhere(m_top.get());
    elsewhere.show();
    elsewhere.setFocus();
    QCoreApplication::processEvents();
    // Checked before the pictures, so that a different scroll position is reported as such and not
    // as two unequal images.
    QCOMPARE(m_list->verticalScrollBar()->value(), reference.verticalScrollBar()->value());
    const QImage oursScrolled = m_list->grab().toImage();
    const QImage theirsScrolled = reference.grab().toImage();
    QCOMPARE(oursScrolled, theirsScrolled);
}

void TestListBox::rowsShowEveryGlyphWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("accent on a capital") << QStringLiteral("\u00C9\u00C5\u00C7");
    QTest::newRow("descenders") << QStringLiteral("gjpqy");
    QTest::newRow("CJK from a fallback font") << QStringLiteral("\u65E5\u672C");
    QTest::newRow("all together") << QStringLiteral("\u00C9gjpqy\u65E5\u672C");
}

// Each text is drawn in a row of its own, followed by a plain entry (the one a list measures by), and
// what the row shows is compared with the same text drawn with all the room it needs. Run at 1x and
// at 2x (tst_listbox_2x).
void TestListBox::rowsShowEveryGlyphWhole()
{
    QFETCH(QString, text);
    m_list->entries()->setListText(text.toUtf8() + "\r\nplain");
    QCoreApplication::processEvents();
    const QRect row = m_list->visualRect(m_list->entries()->index(0));

    // Never less than the font's full height, its fallback fonts included.
    QTextLayout layout(text, m_list->font());
    // QTextLayout measures the line with the fonts its glyphs really come from, while the metrics
    // of the list's font alone would not know of a taller fallback font. The height may be a
    // fraction: 17.2 px needs a row of 18.
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    QVERIFY2(row.height() >= qCeil(line.height()),
             qPrintable(QStringLiteral("row %1 px, text %2 px").arg(row.height()).arg(line.height())));

    const QImage shown = m_list->viewport()->grab().toImage();
    const qreal ratio = shown.devicePixelRatio();
    // visualRect() is in logical pixels, the grabbed picture in device pixels. At 2x a row at y 0
    // with a height of 17 covers device rows 0 to 33. Rounding down keeps the rectangle from
    // reaching into the next row at a fractional ratio.
    const QRect deviceRow(qFloor(row.left() * ratio), qFloor(row.top() * ratio), qFloor(row.width() * ratio),
                          qFloor(row.height() * ratio));
    const auto [top, bottom] = inkRows(shown, deviceRow);
    QVERIFY(top >= 0);

    // Four row heights tall with the baseline in the middle, so there are two row heights of room
    // above it and two below, and nothing of the text is cut off.
    QImage roomy(QSize(row.width(), row.height() * 4) * ratio, QImage::Format_RGB32);
    roomy.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, which inkRows() could take for ink.
    roomy.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&roomy);
        painter.setFont(m_list->font());
        painter.setPen(Qt::black);
        painter.drawText(QPointF(4, row.height() * 2), text);
    }
    const auto [roomyTop, roomyBottom] = inkRows(roomy, roomy.rect());
    // Anti-aliasing may differ by a device pixel at either edge.
    QVERIFY2(bottom - top >= roomyBottom - roomyTop - 2,
             qPrintable(QStringLiteral("the row shows %1 device pixels of ink, the text has %2")
                            .arg(bottom - top + 1)
                            .arg(roomyBottom - roomyTop + 1)));
    // And none of it touches the row's edges, where it would be cut.
    QVERIFY(top > deviceRow.top());
    // Both comparisons are strict. For a row covering device rows 0 to 33 the ink has to lie
    // within 1 to 32.
    QVERIFY(bottom < deviceRow.bottom());
}

void TestListBox::draggingARowCarriesItsText()
{
    auto *source = new DragRecorder(m_top.get());
    source->setGeometry(12, 228, 701, 121);
    source->setDragSource(true);
    source->show();
    source->entries()->setListText(listOf(40));
    // With the list scrolled, a mix-up between a place in the viewport and a place in the whole
    // list would carry another entry's text.
    source->setListIndex(20); // scrolled down
    QCoreApplication::processEvents();
    const QPoint at = source->visualRect(source->entries()->index(20)).center();
    QTest::mousePress(source->viewport(), Qt::LeftButton, {}, at);
    // 40 px to the side is more than Qt's default start distance for a drag, and the pointer stays
    // on the same row.
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(40, 0)), source->viewport()->mapToGlobal(QPointF(at + QPoint(40, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // The first move turns the press into a drag, the next one starts it.
    QCoreApplication::sendEvent(source->viewport(), &move);
    QCoreApplication::sendEvent(source->viewport(), &move);
    QTest::mouseRelease(source->viewport(), Qt::LeftButton, {}, at + QPoint(40, 0));
    // Exactly one drag, although two moves and a release were sent.
    QCOMPARE(source->dragged, QStringList{"entry 20"});
}

void TestListBox::theDragShowsTheRow()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("the offscreen platform runs no drag");
    m_list->setDragSource(true);
    m_list->entries()->setListText(listOf(40));
    m_list->setListIndex(20);
    QCoreApplication::processEvents();
    QString text;
    QSize pictureSize;
    QPoint hotSpot;
    // The second move below does not return while the drag runs. The timer is set beforehand so
    // that it fires inside the drag's own event loop, reads the drag and cancels it; without the
    // cancel the test would hang there. If no drag is found, the values stay empty and the
    // comparisons fail.
    QTimer::singleShot(0, this, [&] {
        if (auto *drag = m_list->findChild<QDrag *>()) {
            text = drag->mimeData()->text();
            // On a 2x screen the pixmap has twice the pixels each way, so its logical size is
            // taken to compare with the row's.
            pictureSize = drag->pixmap().deviceIndependentSize().toSize();
            hotSpot = drag->hotSpot();
        }
        QDrag::cancel();
    });
    const QRect row = m_list->visualRect(m_list->entries()->index(20));
    const QPoint at = row.center();
    QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, at);
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(40, 0)), m_list->viewport()->mapToGlobal(QPointF(at + QPoint(40, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_list->viewport(), &move);
    QCoreApplication::sendEvent(m_list->viewport(), &move);
    QCOMPARE(text, QStringLiteral("entry 20"));
    QCOMPARE(pictureSize, row.size());
    // Measured from where the button went down, not from the moved pointer 40 px on, so the
    // picture lies over the row just as it was grabbed.
    QCOMPARE(hotSpot, at - row.topLeft());
    // A cancelled drag must not take the entry out of the list.
    QCOMPARE(m_list->ListCount(), 40);
}

// Shown text is bounded: a row of tens of megabytes paints as quickly as a short one (laying out the
// whole of it would take minutes), and its bytes stay whole.
void TestListBox::aHugeEntryPaintsLikeAShortOne()
{
    QByteArray huge(32 * 1024 * 1024, 'x');
    huge.prepend("Huge \xC3\xA9ntry ");
    m_list->entries()->setListText("short\r\n" + huge + "\r\nlast");
    m_list->setListIndex(1);
    // Hidden until the clock runs, so that the first layout and the first painting of the huge row
    // both fall within the measured time.
    m_list->hide();
    QElapsedTimer timer;
    timer.start();
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_top.get()));
    m_list->repaint();
    const QImage picture = m_list->grab().toImage();
    QCoreApplication::processEvents();
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!picture.isNull());
    const QString shown = m_list->model()->data(m_list->entries()->index(1), Qt::DisplayRole).toString();
    QVERIFY(shown.startsWith(QStringLiteral("Huge éntry xxx")));
    // The cut is marked by an ellipsis, U+2026. The limit of 8193 in the next line leaves room for
    // 8192 characters and that one.
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(shown.size() <= 8193);
    // Text() returns the entry's bytes and not what is shown: all 33,554,444 of them, 32 MiB of x
    // after a start of 12 bytes.
    QCOMPARE(m_list->Text(), huge);
}

QTEST_MAIN(TestListBox)
#include "tst_listbox.moc"
