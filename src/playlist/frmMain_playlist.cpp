// The window's handlers for the two lists, Next, Back and random mode.
#include "ui/frmMain.h"

#include "connection/WireText.h"
#include "connection/Winsock.h"
#include "playlist/Navigation.h"
#include "playlist/PlaylistStore.h"
#include "ui/Dialogs.h"
#include "ui/ListBox.h"
#include "ui/PictureButton.h"

#include <QCheckBox>
#include <QMimeData>
#include <QTimer>

namespace {

// Sends the play entry command: "01" followed at once by the entry's text.
void sendPlayEntry(Winsock *winsock, const QByteArray &entry)
{
    winsock->SendData("01", entry);
}

} // namespace

// Asks the remote player to play the selected entry of the remote list.
void frmMain::lstFiles_DblClick()
{
    sendPlayEntry(Winsock, lstFiles->Text());
}

// Asks the remote player to play the selected entry of the playlist.
void frmMain::lstPlaylist_DblClick()
{
    sendPlayEntry(Winsock, lstPlaylist->Text());
}

// Backspace removes the selected playlist entry; with nothing selected nothing happens.
void frmMain::lstPlaylist_KeyPress(int keyAscii)
{
    if (keyAscii == 8)
        lstPlaylist->entries()->removeAt(lstPlaylist->ListIndex());
}

// A drop appends its plain text as a new last entry, wherever it lands, spelt as the remote list spells
// it; a drop without text adds nothing.
void frmMain::lstPlaylist_OLEDragDrop(const QMimeData *data)
{
    if (!data || !data->hasFormat(QStringLiteral("text/plain")))
        return;
    lstPlaylist->entries()->append(lstFiles->entries()->bytesFor(data));
}

// Selects the next entry of the active list (or a random one) and asks the remote player to play it.
// A track that ended on the remote side comes here too, and the remote player waits for nothing but
// the play command: it goes out first. The face and the selection then come out as if shown before
// it, since neither is painted before the handler returns.
void frmMain::cmdNext_Click()
{
    if (Winsock->State() == Winsock::sckClosed)
        return;
    ListBox *list = activeList();
    const int position = blnRandom ? playlist::randomPosition(list->ListCount(), drawRandom())
                                   : playlist::nextPosition(list->ListCount(), list->ListIndex());
    if (position >= 0)
        sendPlayEntry(Winsock, list->entries()->bytesAt(position)); // an empty list has nothing to play
    cmdNext->ShowPicture(cmdNext->activePicture());
    if (position >= 0)
        list->setListIndex(position);
}

// Selects the previous entry of the active list (or a random one) and asks the remote player to play it.
void frmMain::cmdBack_Click()
{
    cmdBack->ShowPicture(cmdBack->activePicture());
    if (blnRandom) {
        randomPick();
        return;
    }
    ListBox *list = activeList();
    stepTo(list, playlist::backPosition(list->ListCount(), list->ListIndex()));
}

// The list that Next and Back walk: the playlist while "Use Playlist" is ticked, else the remote list.
ListBox *frmMain::activeList() const
{
    return chkUsePlaylist->isChecked() ? lstPlaylist : lstFiles;
}

// Selects a position of a list in order and plays it through that list's double-click action.
void frmMain::stepTo(ListBox *list, int position)
{
    if (position < 0)
        return; // an empty list has nothing to play
    list->setListIndex(position);
    if (list == lstPlaylist)
        lstPlaylist_DblClick();
    else
        lstFiles_DblClick();
}

// Selects a random entry of the active list, the selected one included, and asks the remote player to
// play it.
void frmMain::randomPick()
{
    ListBox *list = activeList();
    const int position = playlist::randomPosition(list->ListCount(), drawRandom());
    if (position < 0)
        return;
    list->setListIndex(position);
    sendPlayEntry(Winsock, list->Text());
}

double frmMain::drawRandom()
{
    if (m_services.randomDraw)
        return m_services.randomDraw();
    static playlist::RandomSource source;
    return source.draw();
}

// Switches random mode; the face shows the mode. Nothing is sent.
void frmMain::cmdRandomize_Click()
{
    blnRandom = !blnRandom;
    showRandomMode();
}

// The Randomize button's face, and what it tells assistive technology, show random mode.
void frmMain::showRandomMode()
{
    cmdRandomize->ShowPicture(blnRandom ? QStringLiteral("randomize_2.gif") : QStringLiteral("randomize_1.gif"));
    cmdRandomize->setOnOffState(blnRandom);
}

// Brings back the playlist and the Use Playlist tick of the last run, then saves them on every change
// from now on.
void frmMain::restorePlaylist()
{
    if (!m_services.playlistStore)
        return;
    QString problem;
    const SavedPlaylist saved = m_services.playlistStore->load(&problem);
    // A desktop user never sees standard error: a playlist that could not be read is told in a box.
    if (!problem.isEmpty())
        m_services.dialogs->MsgBox(problem, MsgButtons::OK, MsgIcon::Critical, QStringLiteral("Playlist"));
    EntryListModel *entries = lstPlaylist->entries();
    for (const QByteArray &entry : saved.entries)
        entries->append(entry);
    chkUsePlaylist->setChecked(saved.usePlaylist);

    // Every save writes the whole file, so a held Insert that appends many entries would make each append
    // cost as much as the whole playlist: changes are written together, at most a few times a second,
    // and whatever is still waiting at exit.
    m_playlistSave = new QTimer(this);
    m_playlistSave->setSingleShot(true);
    m_playlistSave->setInterval(kPlaylistSaveDelayMs);
    connect(m_playlistSave, &QTimer::timeout, this, &frmMain::savePlaylist);

    connect(entries, &QAbstractItemModel::rowsInserted, this, &frmMain::schedulePlaylistSave);
    connect(entries, &QAbstractItemModel::rowsRemoved, this, &frmMain::schedulePlaylistSave);
    connect(entries, &QAbstractItemModel::rowsMoved, this, &frmMain::schedulePlaylistSave);
    connect(entries, &QAbstractItemModel::dataChanged, this, &frmMain::schedulePlaylistSave);
    connect(entries, &QAbstractItemModel::modelReset, this, &frmMain::schedulePlaylistSave);
    connect(chkUsePlaylist, &QCheckBox::toggled, this, &frmMain::schedulePlaylistSave);
}

// The first change starts the wait; later ones join it, so a steady stream of changes is still written
// every kPlaylistSaveDelayMs.
void frmMain::schedulePlaylistSave()
{
    if (!m_playlistSave->isActive())
        m_playlistSave->start();
}

void frmMain::savePlaylistNow()
{
    if (m_playlistSave && m_playlistSave->isActive()) {
        m_playlistSave->stop();
        savePlaylist();
    }
}

void frmMain::savePlaylist()
{
    SavedPlaylist playlist;
    const EntryListModel *entries = lstPlaylist->entries();
    playlist.entries.reserve(entries->count());
    for (int row = 0; row < entries->count(); ++row)
        playlist.entries.append(entries->bytesAt(row));
    playlist.usePlaylist = chkUsePlaylist->isChecked();
    m_services.playlistStore->save(playlist);
}
