#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

// Collects a list transfer, piece by piece, in the scratch file "tracks.temp". The file is the only
// buffer: nothing of a transfer stays in memory between arrivals, unless no scratch folder is writable.
// When writing fails, in the program's folder or later on a full disk, the transfer moves with what it
// holds so far to the fallback folder, and from there to memory, so that the list still arrives whole.
//
// Idle until a first piece; collecting until a last piece, which hands back the whole list text.
class ListTransfer
{
public:
    // scratchDir: the program's folder; fallbackDir: where to collect when scratchDir is not writable.
    ListTransfer(QString scratchDir, QString fallbackDir);
    ~ListTransfer();

    bool isCollecting() const;

    // First piece. An unfinished transfer is given up and the new one collected from its start.
    // Returns the file number of the scratch file (1 and up), as the file layer handed it out.
    int begin(QByteArrayView text);
    // Middle piece; ignored while idle.
    void append(QByteArrayView text);
    // Last piece: the whole list text, the scratch file deleted. Empty while idle, and when the
    // scratch file cannot be read back (the file is then left where it is); idle afterwards either way.
    std::optional<QByteArray> finish(QByteArrayView text);

    // Where the transfer is being collected (empty while idle or when held in memory).
    QString scratchPath() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};
