#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class SettingsStore;

// How much of a list transfer is taken before it is abandoned. A remote player that means well sends
// a few tens of MB at most (a million files are about 72 MB); a bound far above that keeps one that
// never stops from filling the disk and then the memory.
struct ListLimits
{
    static constexpr qint64 kDefaultBytes = qint64(512) * 1024 * 1024;
    static constexpr qint64 kDefaultEntries = 16'000'000;
    // The list box counts its rows in an int.
    static constexpr qint64 kMostEntries = 0x7fffffff;

    qint64 bytes = kDefaultBytes;     // of list text
    qint64 entries = kDefaultEntries; // lines of it

    // "MaxListBytes" and "MaxListEntries" in the section "Limits"; a value not set, not a whole number
    // above 0, or a store that cannot be read gives the default.
    static ListLimits read(SettingsStore &store);
};

// Collects a list transfer, piece by piece, in the scratch file "tracks.temp". The file is the only
// buffer: nothing of a transfer stays in memory between arrivals, unless no scratch folder is writable.
// When writing fails, in the program's folder or later on a full disk, the transfer moves with what it
// holds so far to the fallback folder, and from there to memory, so that the list still arrives whole.
// Wherever it is held, it never grows past the limits.
//
// Idle until a first piece; collecting until a last piece, which hands back the whole list text. The
// scratch file never outlives its transfer: it goes once the transfer ends, whatever the outcome, and
// with the transfer object. One left behind by a run that crashed is removed when the next one starts.
class ListTransfer
{
public:
    enum class Outcome {
        Ignored,        // a middle or last piece while idle
        Collecting,     // the piece is in; the transfer goes on
        Finished,       // the last piece is in: here is the list
        TooLarge,       // more list text than the limit: abandoned
        TooManyEntries, // more lines than the limit: abandoned
        OutOfMemory,    // no room in memory for it: abandoned
        Unreadable,     // the collected text could not be read back: abandoned
    };

    // scratchDir: the program's folder (empty: never there); fallbackDir: where to collect when
    // scratchDir is not writable (empty: nowhere).
    ListTransfer(QString scratchDir, QString fallbackDir, ListLimits limits = {});
    ~ListTransfer();

    ListTransfer(const ListTransfer &) = delete;
    ListTransfer &operator=(const ListTransfer &) = delete;

    bool isCollecting() const;
    const ListLimits &limits() const;

    // First piece. An unfinished transfer is given up and the new one collected from its start.
    Outcome begin(QByteArrayView text);
    // Middle piece; ignored while idle.
    Outcome append(QByteArrayView text);
    // Last piece. Finished puts the whole list text in *list; idle afterwards whatever the outcome.
    Outcome finish(QByteArrayView text, QByteArray *list);
    // Ends a transfer under way, if any, and deletes its file.
    void giveUp();

    // The file number of the scratch file (1 and up) that the file layer handed to the last first piece.
    int fileNumber() const;
    // Where the transfer is being collected (empty while idle or when held in memory).
    QString scratchPath() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

namespace protocol {

// The error box's text for an abandoned transfer; empty for the other outcomes.
QString abandonedMessage(ListTransfer::Outcome outcome, const ListLimits &limits);

} // namespace protocol
