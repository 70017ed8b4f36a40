#pragma once

#include "playlist/EntryListModel.h"

#include <QElapsedTimer>
#include <QListView>

class QMimeData;

// A plain, unsorted, single-selection list box of text entries, one line each. It can be an
// automatic drag source of its entries' text, and a drop target that hands every drop to the window.
//
// Every row has the same height, so nothing is laid out: which row sits where is arithmetic, and a
// remote list of a million entries costs no more to show than one of ten. QListView, even with
// uniform item sizes, walks and stores every row on each change (tens of milliseconds and megabytes
// for a million). It stays the base class, so that styles and assistive technology see a list view,
// but its own layout never runs: everything that would use it is answered here. The scroll bar moves
// a row at a time.
//
// It behaves as a classic list box: a press on no row keeps the selection, only the left button
// double-clicks, Enter plays the selected entry as a double-click does, and letters typed in quick
// succession jump to the next entry whose shown text starts with them.
class ListBox : public QListView
{
    Q_OBJECT

public:
    explicit ListBox(QWidget *parent = nullptr);

    EntryListModel *entries() const { return m_model; }

    int ListCount() const { return m_model->count(); }
    // The selected position, -1 while nothing is selected.
    int ListIndex() const;
    void setListIndex(int row);
    // The selected entry's bytes; empty while nothing is selected.
    QByteArray Text() const { return m_model->bytesAt(ListIndex()); }

    void setDragSource(bool on);
    void setDropTarget(bool on);

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;
    void keyboardSearch(const QString &search) override;

signals:
    // A double-click or Enter on the selected entry; never raised while nothing is selected.
    void DblClick();
    // Every key pressed while the list has the focus, before the list acts on it.
    void KeyDown(int keyCode, Qt::KeyboardModifiers shift);
    void KeyPress(int keyAscii);
    void OLEDragDrop(const QMimeData *data);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    QSize viewportSizeHint() const override;
    void startDrag(Qt::DropActions supportedActions) override;

    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

protected slots:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    int rowHeight() const;
    int shortRowHeight(const QStyleOptionViewItem &option) const;
    int topRow() const;
    // Rows that fit whole in the viewport, at least one.
    int pageRows() const;
    // The row at a height in the viewport, counted from the top row; may lie outside the list.
    int rowAtY(int y) const;
    // Brings the scroll bar up to date with the rows, if a change is still waiting for it.
    void settle() const;

    EntryListModel *m_model;
    bool m_dropTarget = false;
    mutable int m_rowHeight = 0;   // 0 until measured
    mutable bool m_laidOutShort = false; // the scroll bar is set for rows not yet measured in full
    QPersistentModelIndex m_hover; // the row under the mouse pointer
    QPoint m_pressedAt;            // where the last press was, for the drag's hot spot
    bool m_pressOnNoRow = false;   // the last press was below the rows or beside them
    QString m_typed;               // the letters typed so far for the type-ahead
    QElapsedTimer m_typedAt;       // when the last of them came
};
