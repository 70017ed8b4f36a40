#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The media folder as the player offers it: which files are listed, in which order, how the
// list travels, and which names may be played. Names are the file system's bytes throughout,
// whatever they hold; only the sort order looks at them as text. The kept list itself is
// MediaLibrary's (medialibrary.h); folders are read by FolderReader, ordered by NameCollation.
namespace MediaCatalog {

// True for the file name extensions the player lists (ogg, mp3, flac, ...), in any letter case.
bool isPlayableName(QByteArrayView fileName);

// The order a person expects (see NameCollation).
bool lessThan(QByteArrayView a, QByteArrayView b);

// Sorts names into that order; fast for a million names (most of which are plain ASCII).
void sortNames(QList<QByteArray> &names);

// The playable files below `root` (its file system bytes), found recursively, as names relative
// to it with '/' separators, in the order above (see FolderReader for what is left out).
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
