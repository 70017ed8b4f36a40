#pragma once

#include "commandparser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <vector>

// The media folder as the player offers it: which files are listed, in which order, how the
// list travels, and which names may be played. Names are the file system's bytes throughout,
// whatever they hold; only the sort order looks at them as text.
namespace MediaCatalog {

// True for the file name extensions the player lists (ogg, mp3, flac, ...), in any letter case.
bool isPlayableName(QByteArrayView fileName);

// The order a person expects: natural (numbers by value, "Track 2" before "Track 10") and
// case-insensitive, as QCollator in numeric mode has it for the user's language (English when
// the locale is C); names the collation finds equal go in byte order, so the order is total.
bool lessThan(QByteArrayView a, QByteArrayView b);

// Sorts names into that order; fast for a million names (most of which are plain ASCII).
void sortNames(QList<QByteArray> &names);

// The playable files below `root` (its file system bytes), found recursively, as names relative
// to it with '/' separators, in the order above. Hidden files and folders are skipped, linked
// folders are not entered, links that lead outside the folder are skipped, and names with a
// carriage return are left out since they cannot travel as one list line.
QList<QByteArray> scan(const QByteArray &root);

// The list text of a list transfer: each name followed by CR LF.
QByteArray listText(const QList<QByteArray> &names);

struct Resolution
{
    QByteArray path;    // canonical path of the file to play, in the file system's bytes; empty when refused
    QByteArray refusal; // why the name was refused; empty when it may be played
    // The name is a fair one, but its file cannot be reached now (gone, or no permission).
    bool unreachable = false;
};

// Checks a name from "01" and finds its file. Only regular files inside `root` are accepted:
// an empty or absolute name, a ".." part, and a link that leads outside are refused.
Resolution resolve(const QByteArray &root, const QByteArray &name);

// The title to show when a file's tags give none: its file name without the extension.
QByteArray fallbackTitle(const QByteArray &name);

} // namespace MediaCatalog

// The media folder's list, read once and kept: a "00" when nothing changed costs a look at each
// folder's modification time, not a new read of the folder. Any file added, removed or renamed,
// and any new or removed subfolder, changes the time of the folder that holds it, so the next
// list shows it. A folder changed within the last moments of a read is read again next time,
// since a change in the same clock tick would leave its time as it was.
class MediaLibrary
{
public:
    explicit MediaLibrary(const QString &canonicalRoot);
    explicit MediaLibrary(const QByteArray &root);

    // The whole list transfer message: "START" and the list text. Reads the folder again first
    // when it changed since the last read. The message is shared, never copied, when sent.
    const QByteArray &listTransfer();

    // The names of the list last read (by the last listTransfer()), for finding where a name ends.
    const KnownNames &knownNames() const { return m_knownNames; }

    const QByteArray &root() const { return m_root; }
    qsizetype count() const { return m_count; }
    // How many times the folder has been read; a list served from what was kept does not count.
    int readCount() const { return m_readCount; }

private:
    struct FolderStamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 modifiedNs = 0;
        qsizetype pathOffset = 0; // of the folder's relative path, NUL-terminated, in m_folderPaths
    };

    bool isUnchanged() const;
    void read();

    QByteArray m_root;
    QByteArray m_transfer;
    KnownNames m_knownNames;
    qsizetype m_count = 0;
    int m_readCount = 0;
    bool m_settled = false; // no folder changed so close to the last read that its time may hide a change
    std::vector<FolderStamp> m_folders;
    QByteArray m_folderPaths;
};
