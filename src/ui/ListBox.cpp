#include "ui/ListBox.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>

namespace {

// Files from a file manager come as URLs, which QMimeData also offers as text; only real plain text
// counts here.
bool hasPlainText(const QMimeData *data)
{
    return data && data->hasFormat(QStringLiteral("text/plain"));
}

} // namespace

ListBox::ListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new EntryListModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row has the same height, so a long list is laid out without measuring each entry.
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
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

void ListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    emit DblClick();
}

void ListBox::keyPressEvent(QKeyEvent *event)
{
    int code = event->text().isEmpty() ? 0 : event->text().at(0).unicode();
    if (code == 0 && event->key() == Qt::Key_Backspace)
        code = 8;
    if (code != 0)
        emit KeyPress(code);
    QListView::keyPressEvent(event);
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
