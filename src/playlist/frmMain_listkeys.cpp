// The window's keyboard handlers for the remote list.
#include "ui/frmMain.h"

#include "playlist/EntryListModel.h"
#include "ui/ListBox.h"

// Insert and Ctrl+Enter append the selected entry to the playlist with its own bytes, as dragging it
// there would. With nothing selected nothing is added.
void frmMain::lstFiles_KeyDown(int keyCode, Qt::KeyboardModifiers shift)
{
    const bool enter = keyCode == Qt::Key_Return || keyCode == Qt::Key_Enter;
    if (keyCode != Qt::Key_Insert && !(enter && shift.testFlag(Qt::ControlModifier)))
        return;
    const int selected = lstFiles->ListIndex();
    if (selected < 0)
        return;
    std::unique_ptr<QMimeData> data(lstFiles->entries()->mimeData({lstFiles->entries()->index(selected)}));
    lstPlaylist_OLEDragDrop(data.get());
}
