#include "ui/ListBox.h"

#include <QAbstractItemDelegate>
#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>

namespace {

// Enough for any name a person would type; more letters are not looked at.
constexpr qsizetype kTypedLimit = 256;

// Files from a file manager come as URLs, which QMimeData also offers as text; only real plain text
// counts here.
bool hasPlainText(const QMimeData *data)
{
    return data && data->hasFormat(QStringLiteral("text/plain"));
}

// Paints a row from no more of its text than can show: eliding lays out all of the text it is given,
// which for a long name costs far more than the row it fills. The text is cut, a growing prefix at a
// time, once it is wider than the row, and keeps going beyond it so the row still ends in an ellipsis.
class RowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const int room = qMax(option->rect.width(), 1);
        qsizetype length = 64;
        while (length < option->text.size()) {
            // Back from a surrogate pair's middle.
            const qsizetype cut = option->text.at(length - 1).isHighSurrogate() ? length - 1 : length;
            if (option->fontMetrics.horizontalAdvance(QStringView(option->text).first(cut).toString()) > room) {
                option->text.truncate(cut);
                option->text += QChar(0x2026);
                break;
            }
            length *= 2;
        }
    }
};

// The height that a line of the font takes whatever it shows: accents above capitals, descenders, and
// glyphs drawn from a fallback font (CJK), whose ascent and descent can be larger than the font's own.
// A row's text is one line centred in the row, so ink above the line's ascent or below its descent
// needs that much room on both sides.
int measureFullTextHeight(const QFont &font)
{
    static const QString sample = QStringLiteral("\u00C9\u00C5\u00C7\u00D1\u0176gjpqy|\u65E5\u672C\u8A9E\uD55C\uAE00");
    QTextLayout layout(sample, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    QPainterPath path;
    path.addText(0, 0, font, sample);
    const QRectF ink = path.boundingRect();
    const qreal overhang = qMax(qreal(0), qMax(-ink.top() - line.ascent(), ink.bottom() - line.descent()));
    return qCeil(line.height() + 2 * overhang);
}

// Rows are measured again at every change of the entries; the font seldom changes.
struct FullTextHeights
{
    QString lastKey;
    int lastHeight = 0;

    bool knows(const QFont &font) const { return lastHeight > 0 && font.key() == lastKey; }
};

FullTextHeights &fullTextHeights()
{
    static FullTextHeights heights;
    return heights;
}

int fullTextHeight(const QFont &font)
{
    FullTextHeights &heights = fullTextHeights();
    if (!heights.knows(font)) {
        heights.lastHeight = measureFullTextHeight(font);
        heights.lastKey = font.key();
    }
    return heights.lastHeight;
}

} // namespace

ListBox::ListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new EntryListModel(this))
{
    setModel(m_model);
    setItemDelegate(new RowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Rows are as wide as the box; a name too long for it is cut short with an ellipsis.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setDragDropMode(QAbstractItemView::NoDragDrop);
}

int ListBox::ListIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ListBox::setListIndex(int row)
{
    if (row < 0 || row >= ListCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void ListBox::setDragSource(bool on)
{
    setDragEnabled(on);
    setDragDropMode(on ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
    setDefaultDropAction(Qt::CopyAction);
}

void ListBox::setDropTarget(bool on)
{
    m_dropTarget = on;
    setAcceptDrops(on);
    viewport()->setAcceptDrops(on);
    setDropIndicatorShown(false);
}

// The delegate's height for the last entry, as QListView takes it for uniform items.
int ListBox::rowHeight() const
{
    if (m_rowHeight <= 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        // One pixel above and below, so that anti-aliased edges are not cut either.
        m_rowHeight = std::max(shortRowHeight(option), fullTextHeight(option.font) + 2);
    }
    if (m_laidOutShort) {
        // The scroll bar was set for rows not yet measured in full: it is set again for these.
        m_laidOutShort = false;
        const_cast<ListBox *>(this)->updateGeometries();
    }
    return m_rowHeight;
}

// The row's height without the font's full text height, which takes loading the fallback fonts.
int ListBox::shortRowHeight(const QStyleOptionViewItem &option) const
{
    const QModelIndex sample = m_model->index(ListCount() - 1);
    const int height = itemDelegateForIndex(sample)->sizeHint(option, sample).height();
    return std::max({1, height, fontMetrics().height()});
}

int ListBox::topRow() const
{
    return verticalScrollBar()->value();
}

int ListBox::pageRows() const
{
    return qMax(1, viewport()->height() / rowHeight());
}

int ListBox::rowAtY(int y) const
{
    const int height = rowHeight();
    return topRow() + (y >= 0 ? y / height : (y - height + 1) / height);
}

void ListBox::settle() const
{
    const_cast<ListBox *>(this)->executeDelayedItemsLayout();
}

QRect ListBox::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != m_model || index.row() >= ListCount())
        return QRect();
    settle();
    const int height = rowHeight();
    return QRect(0, (index.row() - topRow()) * height, viewport()->width(), height);
}

void ListBox::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != m_model)
        return;
    settle();
    const int row = index.row();
    const int page = pageRows();
    int top = topRow();
    switch (hint) {
    case EnsureVisible:
        if (row < top)
            top = row;
        else if (row >= top + page)
            top = row - page + 1;
        break;
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - page + 1;
        break;
    case PositionAtCenter:
        top = row - page / 2;
        break;
    }
    verticalScrollBar()->setValue(top);
}

QModelIndex ListBox::indexAt(const QPoint &point) const
{
    settle();
    if (point.x() < 0 || point.x() >= viewport()->width() || point.y() < 0)
        return QModelIndex();
    const int row = rowAtY(point.y());
    return row < ListCount() ? m_model->index(row) : QModelIndex();
}

QModelIndex ListBox::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    settle();
    const int count = ListCount();
    if (count == 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return m_model->index(0);
    int row = current.row();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    // A page keeps one row of the last in sight.
    case MovePageUp:
        row -= qMax(1, pageRows() - 1);
        break;
    case MovePageDown:
        row += qMax(1, pageRows() - 1);
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return m_model->index(qBound(0, row, count - 1));
}

int ListBox::horizontalOffset() const
{
    return 0;
}

int ListBox::verticalOffset() const
{
    return topRow() * rowHeight();
}

bool ListBox::isIndexHidden(const QModelIndex &) const
{
    return false;
}

// Selects the rows that the rectangle crosses; one outside every row selects nothing.
void ListBox::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    settle();
    const QRect area = rect.normalized();
    const int first = qMax(0, rowAtY(area.top()));
    const int last = qMin(ListCount() - 1, rowAtY(area.bottom()));
    QItemSelection selection;
    if (first <= last)
        selection.select(m_model->index(first), m_model->index(last));
    selectionModel()->select(selection, command);
}

QRegion ListBox::visualRegionForSelection(const QItemSelection &selection) const
{
    settle();
    const int top = topRow();
    const int bottom = top + pageRows(); // the row cut off at the bottom too
    const int height = rowHeight();
    QRegion region;
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.model() != m_model)
            continue;
        const int first = qMax(range.top(), top);
        const int last = qMin(range.bottom(), bottom);
        if (first <= last)
            region += QRect(0, (first - top) * height, viewport()->width(), (last - first + 1) * height);
    }
    return region;
}

// Nothing to measure or store per row: a change needs only the scroll bar brought up to date and a
// repaint.
void ListBox::doItemsLayout()
{
    QAbstractItemView::doItemsLayout();
}

// Runs for every change of the rows, the font or the size: the row height and the scroll bar's range.
// A list that the window shows cut off entirely (the lists of the short window at start-up) sets the
// bar from the rows' short height, until it is painted or anything asks for its rows (rowHeight()):
// measuring the font's full height loads its fallback fonts, a large part of the window's start-up.
void ListBox::updateGeometries()
{
    m_rowHeight = 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    m_laidOutShort = isVisible() && visibleRegion().isEmpty() && !fullTextHeights().knows(option.font);
    const int page = m_laidOutShort ? qMax(1, viewport()->height() / shortRowHeight(option)) : pageRows();
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(page);
    bar->setRange(0, qMax(0, ListCount() - page));
    // Shows or hides the scroll bar now, as QListView does, not on the next turn of the event loop:
    // the rows have their width as soon as they change.
    QEvent request(QEvent::LayoutRequest);
    QAbstractScrollArea::event(&request);
    QAbstractItemView::updateGeometries();
}

// The scroll bar counts rows; the viewport moves by pixels.
void ListBox::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy * rowHeight());
}

QSize ListBox::viewportSizeHint() const
{
    return QAbstractItemView::viewportSizeHint();
}

// Tells assistive technology which row has the focus; the rows are its children in order.
void ListBox::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void ListBox::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        const auto tell = [this](const QItemSelection &rows, QAccessible::Event type) {
            if (rows.isEmpty() || !rows.first().isValid())
                return;
            QAccessibleEvent event(this, type);
            event.setChild(rows.first().top());
            QAccessible::updateAccessibility(&event);
        };
        tell(selected, QAccessible::SelectionAdd);
        tell(deselected, QAccessible::SelectionRemove);
    }
#endif
    QAbstractItemView::selectionChanged(selected, deselected);
}

// Drags the selected entry's text, with a picture of its row under the pointer.
void ListBox::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty())
        return;
    QMimeData *data = m_model->mimeData(indexes);
    if (!data)
        return;
    const QModelIndex index = indexes.first();
    const QRect rect = visualRect(index);
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(rect.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(QPoint(0, 0), rect.size());
        option.state |= QStyle::State_Selected;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
    auto *drag = new QDrag(this);
    drag->setPixmap(picture);
    drag->setMimeData(data);
    drag->setHotSpot(m_pressedAt - rect.topLeft());
    // The entries only ever leave as copies, so the list never loses one to a drag.
    drag->exec(supportedActions,
               supportedActions.testFlag(defaultDropAction()) ? defaultDropAction() : Qt::CopyAction);
}

// Follows the row under the mouse pointer as the base class does for its own painting.
bool ListBox::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
        m_hover = indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
        m_hover = QModelIndex();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

// Paints the rows in the damaged part of the viewport, and only those.
void ListBox::paintEvent(QPaintEvent *event)
{
    settle();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());

    const int height = rowHeight();
    const int top = topRow();
    const QRect damaged = event->rect();
    const int first = qMax(top, rowAtY(damaged.top()));
    const int last = qMin(ListCount() - 1, rowAtY(damaged.bottom()));

    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QStyle::State state = option.state;
    const bool enabled = state.testFlag(QStyle::State_Enabled);
    const QItemSelectionModel *selections = selectionModel();

    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row);
        option.rect = QRect(0, (row - top) * height, viewport()->width(), height);
        option.state = state;
        if (selections->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled)
            option.palette.setCurrentColorGroup(QPalette::Normal);
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        option.state.setFlag(QStyle::State_MouseOver, index == m_hover);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

// A press on a row selects it; a press below the last row or beside every row keeps the selection.
void ListBox::mousePressEvent(QMouseEvent *event)
{
    // Only the left button selects: a right or middle press would move where Next and Back start.
    if (event->button() != Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    m_pressedAt = event->position().toPoint();
    m_pressOnNoRow = !indexAt(m_pressedAt).isValid();
    if (m_pressOnNoRow) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void ListBox::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() != Qt::NoButton && !event->buttons().testFlag(Qt::LeftButton)) {
        event->accept();
        return;
    }
    // Dragging from a press on no row neither selects nor drags anything.
    if (m_pressOnNoRow && event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void ListBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressOnNoRow || event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

// Only the left button double-clicks; another button's second click is a press like its first. A
// double-click on a row plays that row, selecting it first if need be; one on no row acts on the
// selected entry, and does nothing while none is selected.
void ListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    if (!index.isValid() || ListIndex() != index.row()) {
        mousePressEvent(event);
    } else {
        m_pressOnNoRow = false;
        QListView::mouseDoubleClickEvent(event);
    }
    if (ListIndex() >= 0)
        emit DblClick();
}

// Return and keypad Enter play the selected entry as a double-click does; with Ctrl they are left to
// the list's own KeyDown handler.
void ListBox::keyPressEvent(QKeyEvent *event)
{
    emit KeyDown(event->key(), event->modifiers());
    int code = event->text().isEmpty() ? 0 : event->text().at(0).unicode();
    if (code == 0 && event->key() == Qt::Key_Backspace)
        code = 8;
    if (code != 0)
        emit KeyPress(code);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A held key plays once: its repeats are not new presses.
        if (!event->isAutoRepeat() && !event->modifiers().testFlag(Qt::ControlModifier) && ListIndex() >= 0)
            emit DblClick();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// Letters typed within the keyboard input interval of each other are one prefix; the same letter
// typed again steps on to the next entry that starts with it. The search starts at the selected entry
// (the one after it for a single letter), wraps round at the end, and keeps the selection when
// nothing matches.
void ListBox::keyboardSearch(const QString &search)
{
    if (search.isEmpty() || !search.at(0).isPrint())
        return;
    if (!m_typedAt.isValid() || m_typedAt.elapsed() > QApplication::keyboardInputInterval())
        m_typed.clear();
    m_typedAt.start();
    if (m_typed.size() < kTypedLimit)
        m_typed += search.left(kTypedLimit - m_typed.size());

    // The first character, a surrogate pair counted as one.
    const qsizetype first = (m_typed.size() > 1 && m_typed.at(0).isHighSurrogate()) ? 2 : 1;
    const QStringView letter = QStringView(m_typed).first(first);
    bool sameLetter = true;
    for (qsizetype i = first; sameLetter && i < m_typed.size(); i += first)
        sameLetter = QStringView(m_typed).mid(i, first).compare(letter, Qt::CaseInsensitive) == 0;

    const int selected = ListIndex();
    const int row = sameLetter ? m_model->findPrefix(letter, selected + 1)
                               : m_model->findPrefix(m_typed, qMax(0, selected));
    if (row >= 0)
        setListIndex(row);
}

void ListBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_dropTarget && hasPlainText(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ListBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_dropTarget && hasPlainText(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ListBox::dropEvent(QDropEvent *event)
{
    if (!m_dropTarget || !hasPlainText(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit OLEDragDrop(event->mimeData());
}
