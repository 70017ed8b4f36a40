// The list box's own geometry: rows at fixed heights, selection by mouse and keys, scrolling to the
// selection, and the picture it paints, the same as a uniform-item QListView over the same model.
#include "ui/ListBox.h"

#include <QDrag>
#include <QLineEdit>
#include <QMimeData>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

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
    QStringList dragged;

protected:
    void startDrag(Qt::DropActions) override
    {
        const QModelIndexList indexes = selectedIndexes();
        std::unique_ptr<QMimeData> data(model()->mimeData(indexes));
        dragged << (data ? data->text() : QStringLiteral("<none>"));
    }
};

} // namespace

class TestListBox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void clickSelectsTheRowUnderThePointer();
    void clickBelowTheLastRowSelectsNothing();
    void keys_data();
    void keys();
    void selectingScrollsTheRowIntoView();
    void doubleClickSelectsThenSignals();
    void aMillionRowsScrollToTheEnd();
    void removalShrinksTheScrollRange();
    void paintsLikeAUniformListView();
    void draggingARowCarriesItsText();
    void theDragShowsTheRow();

private:
    std::unique_ptr<QWidget> m_top;
    ListBox *m_list = nullptr;
};

void TestListBox::init()
{
    m_top = std::make_unique<QWidget>();
    m_top->resize(720, 300);
    m_list = new ListBox(m_top.get());
    m_list->setGeometry(12, 100, 701, 121);
    m_top->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_top.get()));
}

void TestListBox::cleanup()
{
    m_top.reset();
}

void TestListBox::clickSelectsTheRowUnderThePointer()
{
    m_list->entries()->setListText(listOf(20));
    const QRect third = m_list->visualRect(m_list->entries()->index(2));
    QVERIFY(third.isValid());
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(m_list->ListIndex(), 2);
    QCOMPARE(m_list->Text(), QByteArray("entry 2"));
    QCOMPARE(m_list->indexAt(third.topLeft()).row(), 2);
    QCOMPARE(m_list->indexAt(third.bottomLeft()).row(), 2);
}

void TestListBox::clickBelowTheLastRowSelectsNothing()
{
    m_list->entries()->setListText(listOf(2));
    m_list->setListIndex(0);
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, QPoint(20, m_list->viewport()->height() - 2));
    QCOMPARE(m_list->ListIndex(), -1);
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
    if (expected == -2)
        expected = m_list->viewport()->height() / m_list->visualRect(m_list->entries()->index(0)).height() - 1;
    QCOMPARE(m_list->ListIndex(), expected);
    QVERIFY(m_list->viewport()->rect().intersects(m_list->visualRect(m_list->entries()->index(expected))));
}

void TestListBox::selectingScrollsTheRowIntoView()
{
    m_list->entries()->setListText(listOf(1000));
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
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(selectedAtSignal, QList<int>{4});
}

void TestListBox::aMillionRowsScrollToTheEnd()
{
    m_list->entries()->setListText(listOf(1000000));
    QCOMPARE(m_list->ListCount(), 1000000);
    m_list->setListIndex(0);
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_End);
    QCOMPARE(m_list->ListIndex(), 999999);
    const QRect last = m_list->visualRect(m_list->entries()->index(999999));
    QVERIFY(m_list->viewport()->rect().contains(last));
    QCOMPARE(m_list->indexAt(last.center()).row(), 999999);
    QCOMPARE(m_list->verticalScrollBar()->maximum(), m_list->verticalScrollBar()->value());
}

void TestListBox::removalShrinksTheScrollRange()
{
    for (int i = 0; i < 30; ++i)
        m_list->entries()->append("row " + QByteArray::number(i));
    QCoreApplication::processEvents();
    const int before = m_list->verticalScrollBar()->maximum();
    QVERIFY(before > 0);
    m_list->entries()->removeAt(0);
    QCoreApplication::processEvents();
    QCOMPARE(m_list->verticalScrollBar()->maximum(), before - 1);
}

void TestListBox::paintsLikeAUniformListView()
{
    m_list->entries()->setListText(listOf(50));
    m_list->setListIndex(2);
    QListView reference(m_top.get());
    reference.setUniformItemSizes(true);
    reference.setTextElideMode(Qt::ElideRight);
    reference.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reference.setModel(m_list->entries());
    reference.setSelectionModel(m_list->selectionModel());
    reference.setGeometry(12, 228, 701, 121);
    reference.show();
    QCoreApplication::processEvents();
    m_list->setFocus();
    QCoreApplication::processEvents();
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
    for (int i = 0; i < 20; ++i)
        m_list->entries()->append("more " + QByteArray::number(i));
    m_list->setListIndex(50);
    reference.scrollTo(m_list->entries()->index(50));
    QLineEdit elsewhere(m_top.get());
    elsewhere.show();
    elsewhere.setFocus();
    QCoreApplication::processEvents();
    QCOMPARE(m_list->verticalScrollBar()->value(), reference.verticalScrollBar()->value());
    const QImage oursScrolled = m_list->grab().toImage();
    const QImage theirsScrolled = reference.grab().toImage();
    QCOMPARE(oursScrolled, theirsScrolled);
}

void TestListBox::draggingARowCarriesItsText()
{
    auto *source = new DragRecorder(m_top.get());
    source->setGeometry(12, 228, 701, 121);
    source->setDragSource(true);
    source->show();
    source->entries()->setListText(listOf(40));
    source->setListIndex(20); // scrolled down
    QCoreApplication::processEvents();
    const QPoint at = source->visualRect(source->entries()->index(20)).center();
    QTest::mousePress(source->viewport(), Qt::LeftButton, {}, at);
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(40, 0)), source->viewport()->mapToGlobal(QPointF(at + QPoint(40, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // The first move turns the press into a drag, the next one starts it.
    QCoreApplication::sendEvent(source->viewport(), &move);
    QCoreApplication::sendEvent(source->viewport(), &move);
    QTest::mouseRelease(source->viewport(), Qt::LeftButton, {}, at + QPoint(40, 0));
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
    QTimer::singleShot(0, this, [&] {
        if (auto *drag = m_list->findChild<QDrag *>()) {
            text = drag->mimeData()->text();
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
    QCOMPARE(hotSpot, at - row.topLeft());
    QCOMPARE(m_list->ListCount(), 40);
}

QTEST_MAIN(TestListBox)
#include "tst_listbox.moc"
