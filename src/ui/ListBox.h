#pragma once

#include "playlist/EntryListModel.h"

#include <QListView>

class QMimeData;

// A plain, unsorted, single-selection list box of text entries. It can be an automatic drag source
// of its entries' text, and a drop target that hands every drop to the window.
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

signals:
    void DblClick();
    void KeyPress(int keyAscii);
    void OLEDragDrop(const QMimeData *data);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    EntryListModel *m_model;
    bool m_dropTarget = false;
};
