#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What is kept of the playlist between runs: its entries, as the bytes they were added with, and the
// Use Playlist tick.
struct SavedPlaylist
{
    QList<QByteArray> entries;
    bool usePlaylist = false;

    friend bool operator==(const SavedPlaylist &, const SavedPlaylist &) = default;
};

namespace playlist {

// The playlist file, version 1, all numbers unsigned 32-bit big-endian:
//   the 18 bytes "Quillory playlist\n", the version (1), flags (bit 0: Use Playlist ticked; the others 0),
//   the number of entries, then each entry as its length and its bytes, and last the SHA-256 of all
//   that comes before it. Lengths make any byte, line feed and NUL included, safe in an entry; the
//   version comes before anything whose layout a later version may change.
inline constexpr QByteArrayView kPlaylistMagic = "Quillory playlist\n";
inline constexpr quint32 kPlaylistVersion = 1;
// Far beyond any playlist built by hand (about a million entries), small enough to read in one go.
inline constexpr qint64 kMaxPlaylistFileBytes = 64 * 1024 * 1024;

QByteArray encodePlaylist(const SavedPlaylist &playlist);
qint64 encodedSize(const SavedPlaylist &playlist);

enum class DecodeFailure { NotAPlaylist, NewerVersion, Damaged };
struct Decoded
{
    std::optional<SavedPlaylist> playlist; // empty when the bytes cannot be read
    DecodeFailure failure = DecodeFailure::Damaged;
    quint32 version = 0; // the version the bytes claim, once the magic has matched
};
// Reads a whole file's bytes; never reads past them, and allocates no more than they hold.
Decoded decodePlaylist(QByteArrayView bytes);

} // namespace playlist

// Keeps the playlist in one file between runs. Every save replaces the whole file atomically, so a
// crash or a full disk leaves the previous file whole. A file that cannot be read is set aside beside
// itself (its name followed by ".bad", or ".bad.1", ".bad.2", … where that is taken: one set aside
// before is never written over) and the playlist starts empty; every problem is told once, in one
// line, through the report function (standard error unless another is given).
class PlaylistStore
{
public:
    using Report = std::function<void(const QString &message)>;

    explicit PlaylistStore(QString filePath, Report report = {});

    // $XDG_DATA_HOME/Quillory/playlist.bin, by default ~/.local/share/Quillory/playlist.bin; empty when
    // the system names no data folder.
    static QString defaultPath();

    QString path() const { return m_path; }
    // The names an unreadable file may be set aside under, tried from 0 up: ".bad", then ".bad.N".
    QString setAsidePath(int n = 0) const;
    static constexpr int kMostSetAside = 100;

    // The saved playlist, or an empty one when there is none or it cannot be read. What is wrong with
    // it is told, and also put in *problem when given, as a sentence for the user.
    SavedPlaylist load(QString *problem = nullptr);
    // False when the playlist could not be saved; the file saved before stays as it was.
    bool save(const SavedPlaylist &playlist);

private:
    SavedPlaylist read();
    void setAside(const QString &why);
    void tell(const QString &message) const;

    QString m_path;
    Report m_report;
    bool m_blocked = false; // an unreadable file that could not be set aside is never written over
    bool m_failing = false; // the last save failed and was told: the next failures are not
    QString *m_loadProblem = nullptr; // where load() also puts what it tells
};
