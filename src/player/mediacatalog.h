#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

// The media folder as the player offers it: which files are listed, how the list travels,
// and which names may be played.
namespace MediaCatalog {

// True for the file name extensions the player lists (ogg, mp3, flac, ...), in any letter case.
bool isPlayableName(QStringView fileName);

// The playable files below `canonicalRoot`, found recursively, as names relative to it with
// '/' separators, in the file system's bytes, sorted byte-wise. Hidden files and folders are
// skipped, linked folders are not entered, links that lead outside the folder are skipped,
// and names with a carriage return are left out since they cannot travel as one list line.
QList<QByteArray> scan(const QString &canonicalRoot);

// The list text of a list transfer: each name followed by CR LF.
QByteArray listText(const QList<QByteArray> &names);

struct Resolution
{
    QString path;       // canonical path of the file to play; empty when refused
    QByteArray refusal; // why the name was refused; empty when it may be played
};

// Checks a name from "01" and finds its file. Only regular files inside `canonicalRoot` are
// accepted: an empty or absolute name, a ".." part, and a link that leads outside are refused.
Resolution resolve(const QString &canonicalRoot, const QByteArray &name);

// The title to show when a file's tags give none: its file name without the extension.
QByteArray fallbackTitle(const QByteArray &name);

} // namespace MediaCatalog
