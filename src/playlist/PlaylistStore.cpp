/*
 * Turns a playlist into checksummed bytes and back, and keeps those bytes in one file. Saving goes
 * from a size check through encodePlaylist to an atomic replace; loading checks the path, kind and
 * size of the file, reads it and hands the bytes to decodePlaylist. When a file exists but gives
 * no playlist, setAside either frees its path or sets m_blocked, after which save refuses to write
 * for the rest of the object's life. So load has to come before the first save: a save made
 * without it would replace a file that was never examined.
 */
#include "playlist/PlaylistStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace playlist {

namespace {

constexpr qsizetype kHashBytes = 32; // SHA-256

// Appends the four bytes of value, highest first whatever the machine's own order: 258 becomes 00
// 00 01 02.
void appendNumber(QByteArray &out, quint32 value)
{
    const quint32 big = qToBigEndian(value);
    out.append(reinterpret_cast<const char *>(&big), sizeof big);
}

// Reads numbers and byte runs from the front of a view, never past its end.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes, qsizetype pos = 0) : m_bytes(bytes), m_pos(pos) {}

    qsizetype left() const { return m_bytes.size() - m_pos; }

    // On false neither value nor the position has changed.
    bool number(quint32 &value)
    {
        if (left() < 4)
            return false;
        value = qFromBigEndian<quint32>(m_bytes.data() + m_pos);
        m_pos += 4;
        return true;
    }

    bool run(quint32 length, QByteArray &out)
    {
        // Compared as 64-bit unsigned, so a damaged length near 4 GiB cannot wrap round and pass;
        // left() is not negative here, since the position only moves over bytes that were checked
        // to exist.
        if (length > quint64(left()))
            return false;
        out = m_bytes.sliced(m_pos, length).toByteArray();
        m_pos += length;
        return true;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos;
};

} // namespace

// Must match what encodePlaylist appends, byte for byte, because save judges the size limit by it
// before building anything. The 12 is the version, flags and count at 4 bytes each: an empty
// playlist takes 18 + 12 + 32 = 62 bytes, and one with entries of 3 and 5 bytes takes 62 + 7 + 9 =
// 78.
qint64 encodedSize(const SavedPlaylist &playlist)
{
    qint64 size = kPlaylistMagic.size() + 12 + kHashBytes;
    for (const QByteArray &entry : playlist.entries)
        size += 4 + entry.size();
    return size;
}

// The casts to 32 bits lose nothing for a playlist within kMaxPlaylistFileBytes, which save checks
// first.
QByteArray encodePlaylist(const SavedPlaylist &playlist)
{
    QByteArray out;
    out.reserve(encodedSize(playlist));
    out.append(kPlaylistMagic);
    appendNumber(out, kPlaylistVersion);
    appendNumber(out, playlist.usePlaylist ? 1u : 0u);
    appendNumber(out, quint32(playlist.entries.size()));
    for (const QByteArray &entry : playlist.entries) {
        appendNumber(out, quint32(entry.size()));
        out.append(entry);
    }
    // The hash is computed over out before it is appended, so it covers everything but itself;
    // nothing may be appended after it.
    out.append(QCryptographicHash::hash(out, QCryptographicHash::Sha256));
    return out;
}

// The failure starts as Damaged, so each bare return below reports damage. The playlist is set
// only at the very end, so a caller never sees one that is half read.
Decoded decodePlaylist(QByteArrayView bytes)
{
    Decoded out;
    if (!bytes.startsWith(kPlaylistMagic)) {
        // A file cut short inside the magic, even to nothing, is damage; anything else is not ours.
        const bool cutShort = bytes.size() < kPlaylistMagic.size() && kPlaylistMagic.startsWith(bytes);
        out.failure = cutShort ? DecodeFailure::Damaged : DecodeFailure::NotAPlaylist;
        return out;
    }
    Reader header(bytes, kPlaylistMagic.size());
    if (!header.number(out.version) || out.version == 0)
        return out;
    // Decided before the checksum and the length are looked at, since a later version may lay
    // those out differently and would otherwise be called damaged.
    if (out.version > kPlaylistVersion) {
        out.failure = DecodeFailure::NewerVersion;
        return out;
    }
    // At least 18 + 4 + 32 = 54 bytes are needed; this keeps the hash from overlapping the magic
    // and version when it is cut off the end.
    if (bytes.size() < kPlaylistMagic.size() + 4 + kHashBytes)
        return out;
    const QByteArrayView body = bytes.first(bytes.size() - kHashBytes);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != bytes.last(kHashBytes))
        return out;

    // Starts at byte 22, past the magic and version already read, and ends where the hash begins,
    // so no entry can run into the hash.
    Reader reader(body, kPlaylistMagic.size() + 4);
    quint32 flags = 0;
    quint32 count = 0;
    // A flag bit other than bit 0 is refused rather than dropped: flags of 2 or 3 count as damage.
    if (!reader.number(flags) || (flags & ~1u) != 0 || !reader.number(count))
        return out;
    // Every entry takes at least its length, so a count the bytes cannot hold is damage, found before
    // anything is set aside for it.
    if (count > quint64(reader.left() / 4))
        return out;
    SavedPlaylist playlist;
    playlist.usePlaylist = (flags & 1u) != 0;
    playlist.entries.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        QByteArray entry;
        if (!reader.number(length) || !reader.run(length, entry))
            return out;
        playlist.entries.append(std::move(entry));
    }
    // Bytes left over after the last entry mean the count and the contents disagree, even though
    // the hash matched.
    if (reader.left() != 0)
        return out;
    out.playlist = std::move(playlist);
    return out;
}

} // namespace playlist

PlaylistStore::PlaylistStore(QString filePath, Report report)
    : m_path(std::move(filePath))
    , m_report(std::move(report))
{
}

QString PlaylistStore::defaultPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return QString();
    return QDir(data).filePath(QStringLiteral("Quillory/playlist.bin"));
}

QString PlaylistStore::setAsidePath(int n) const
{
    return n == 0 ? m_path + QStringLiteral(".bad") : m_path + QStringLiteral(".bad.%1").arg(n);
}

// While load runs, the message also goes to the caller's string, one line for each message; at
// other times only to the report function or stderr.
void PlaylistStore::tell(const QString &message) const
{
    if (m_loadProblem) {
        // The box says it in a sentence of its own; the line on stderr names the program.
        QString sentence = message;
        // The prefix is 10 characters long, counting the colon and the space.
        if (sentence.startsWith(QLatin1String("Quillory: ")))
            sentence = sentence.mid(10);
        if (!sentence.isEmpty())
            sentence[0] = sentence[0].toUpper();
        *m_loadProblem = m_loadProblem->isEmpty() ? sentence : *m_loadProblem + QLatin1Char('\n') + sentence;
    }
    if (m_report) {
        m_report(message);
        return;
    }
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

SavedPlaylist PlaylistStore::load(QString *problem)
{
    m_loadProblem = problem;
    SavedPlaylist playlist = read();
    // Cleared so that a message from a later save is not written through a pointer to a string the
    // caller may have destroyed.
    m_loadProblem = nullptr;
    return playlist;
}

SavedPlaylist PlaylistStore::read()
{
    using playlist::DecodeFailure;
    if (m_path.isEmpty()) {
        // With no path there is nothing to write to, so later saves return false without a further
        // message.
        m_blocked = true;
        tell(QStringLiteral("Quillory: there is no data folder to keep the playlist in; it lasts only until the "
                            "program ends."));
        return {};
    }
    const QFileInfo info(m_path);
    // No file yet is the normal first run: nothing is told and saving stays allowed.
    if (!info.exists())
        return {};
    if (!info.isFile()) {
        setAside(QStringLiteral("it is not a file"));
        return {};
    }
    if (info.size() > playlist::kMaxPlaylistFileBytes) {
        setAside(QStringLiteral("it is larger than a playlist can be (%1 MiB)")
                     .arg(playlist::kMaxPlaylistFileBytes / (1024 * 1024)));
        return {};
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        setAside(file.errorString());
        return {};
    }
    // Read no more than a playlist can be, even if the file grew since it was measured.
    const QByteArray bytes = file.read(playlist::kMaxPlaylistFileBytes + 1);
    // A failed read can still return some bytes, so the error is checked before they are judged.
    if (file.error() != QFileDevice::NoError) {
        setAside(file.errorString());
        return {};
    }
    // The one extra byte asked for is what shows that the file goes past the limit.
    if (bytes.size() > playlist::kMaxPlaylistFileBytes) {
        setAside(QStringLiteral("it is larger than a playlist can be (%1 MiB)")
                     .arg(playlist::kMaxPlaylistFileBytes / (1024 * 1024)));
        return {};
    }
    playlist::Decoded decoded = playlist::decodePlaylist(bytes);
    if (decoded.playlist)
        return std::move(*decoded.playlist);
    switch (decoded.failure) {
    case DecodeFailure::NotAPlaylist:
        setAside(QStringLiteral("it is not a Quillory playlist"));
        break;
    case DecodeFailure::NewerVersion:
        setAside(QStringLiteral("it was written by a newer Quillory, in playlist version %1; this one reads version %2")
                     .arg(decoded.version)
                     .arg(playlist::kPlaylistVersion));
        break;
    case DecodeFailure::Damaged:
        setAside(QStringLiteral("it is damaged"));
        break;
    }
    return {};
}

// Moves an unreadable file out of the way, so that the next save does not destroy it, under the first
// name not taken; one that cannot be moved is never written over in this run.
void PlaylistStore::setAside(const QString &why)
{
    const QByteArray from = QFile::encodeName(m_path);
    for (int n = 0; n < kMostSetAside; ++n) {
        const QString aside = setAsidePath(n);
        const QByteArray to = QFile::encodeName(aside);
        // Never over a name taken, even by a file that appears meanwhile.
        int moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) // a file system that cannot promise it
            moved = QFileInfo::exists(aside) ? -1 : ::rename(from.constData(), to.constData());
        // The path is free now and m_blocked stays false, so the next save can create a new file
        // there.
        if (moved == 0) {
            tell(QStringLiteral("Quillory: the saved playlist %1 cannot be read (%2). It has been kept as %3, and "
                                "the playlist starts empty.")
                     .arg(QDir::toNativeSeparators(m_path), why, QDir::toNativeSeparators(aside)));
            return;
        }
        // A taken name leads to the next one: with ".bad" present, ".bad.1" is tried. After
        // kMostSetAside taken names the loop ends and the file is blocked as well.
        if (!QFileInfo::exists(aside))
            break; // the name is free, yet the file cannot be moved there
    }
    m_blocked = true;
    tell(QStringLiteral("Quillory: the saved playlist %1 cannot be read (%2), nor set aside beside itself. The "
                        "playlist starts empty and will not be saved over that file until the program is started "
                        "again.")
             .arg(QDir::toNativeSeparators(m_path), why));
}

// An empty failure string means success. Only the first failure in a row is told; a save that
// succeeds clears m_failing, so a new failure after it is told again.
bool PlaylistStore::save(const SavedPlaylist &playlist)
{
    if (m_blocked)
        return false;
    QString failure;
    if (playlist::encodedSize(playlist) > playlist::kMaxPlaylistFileBytes) {
        failure = QStringLiteral("the playlist would be larger than %1 MiB")
                      .arg(playlist::kMaxPlaylistFileBytes / (1024 * 1024));
    } else if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        failure = QStringLiteral("its folder cannot be made");
    } else {
        // Written beside the old file and renamed over it only once whole; a failure leaves no trace.
        const QByteArray bytes = playlist::encodePlaylist(playlist);
        QSaveFile file(m_path);
        // The order matters: commit is reached only when every byte was accepted, and without it
        // QSaveFile discards its temporary file and leaves the old one alone.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            failure = file.errorString();
    }
    if (failure.isEmpty()) {
        m_failing = false;
        return true;
    }
    if (!m_failing) {
        tell(QStringLiteral("Quillory: the playlist cannot be saved in %1 (%2). The playlist saved before stays as "
                            "it was.")
                 .arg(QDir::toNativeSeparators(m_path), failure));
    }
    m_failing = true;
    return false;
}
