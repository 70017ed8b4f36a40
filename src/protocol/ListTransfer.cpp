#include "protocol/ListTransfer.h"

#include "connection/SettingsStore.h"
#include "protocol/FileLayer.h"

#include <QDir>

#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace {

const QString ScratchName = QStringLiteral("tracks.temp");

// Where a transfer is collected, tried in this order; each place is left for the next one when the
// file layer fails there.
enum class Place { Idle, ScratchDir, FallbackDir, Memory };

using Outcome = ListTransfer::Outcome;

qint64 readLimit(SettingsStore &store, const QString &key, qint64 fallback, qint64 most)
{
    const std::optional<QString> text = store.GetSetting(QStringLiteral("Limits"), key, QString());
    if (!text)
        return fallback;
    bool whole = false;
    const qint64 value = text->trimmed().toLongLong(&whole);
    if (!whole || value < 1 || value > most)
        return fallback;
    return value;
}

// Counts the lines of a list text as it comes in, a piece at a time: every CR ends one, a LF right
// after it belongs to that line end (also when the next piece brings it), and text after the last
// line end is one more.
class LineCounter
{
public:
    qint64 lines() const { return m_lineEnds + (m_openLine ? 1 : 0); }

    void add(QByteArrayView text)
    {
        const char *p = text.data();
        const char *const end = p + text.size();
        if (p == end)
            return;
        if (m_afterCr && *p == '\n')
            ++p;
        m_afterCr = false;
        while (p < end) {
            const void *cr = std::memchr(p, '\r', size_t(end - p));
            if (!cr) {
                m_openLine = true;
                return;
            }
            ++m_lineEnds;
            m_openLine = false;
            p = static_cast<const char *>(cr) + 1;
            if (p == end)
                m_afterCr = true;
            else if (*p == '\n')
                ++p;
        }
    }

private:
    qint64 m_lineEnds = 0;
    bool m_openLine = false;
    bool m_afterCr = false;
};

} // namespace

ListLimits ListLimits::read(SettingsStore &store)
{
    ListLimits limits;
    // A QByteArray holds the whole list at the end.
    limits.bytes = readLimit(store, QStringLiteral("MaxListBytes"), kDefaultBytes, qint64(std::numeric_limits<qsizetype>::max() / 2));
    limits.entries = readLimit(store, QStringLiteral("MaxListEntries"), kDefaultEntries, kMostEntries);
    return limits;
}

class ListTransfer::Private
{
public:
    Private(QString scratch, QString fallback, ListLimits bounds)
        : scratchDir(std::move(scratch))
        , fallbackDir(std::move(fallback))
        , limits(bounds)
    {
    }

    // Takes up the transfer in the first place after `after` that accepts the bytes collected so
    // far and then tail, ending in memory.
    Outcome settle(Place after, const QByteArray &collected, QByteArrayView tail);
    bool collectInFile(Place place, const QByteArray &collected, QByteArrayView tail);
    Outcome collectInMemory(const QByteArray &collected, QByteArrayView tail);
    // Adds a piece's text, within the limits.
    Outcome take(QByteArrayView text);
    Outcome store(QByteArrayView text);
    // Closes the file being written and reads back what it holds; the file is deleted either way.
    std::optional<QByteArray> takeFile();
    void giveUp();
    void removeLeftovers() const;

    QString scratchDir;
    QString fallbackDir;
    ListLimits limits;
    protocol::FileLayer files;
    Place place = Place::Idle;
    int fileNumber = 0;
    QString path;
    qint64 received = 0; // list text taken so far, wherever it is held
    qint64 written = 0;  // bytes known to be in the file
    LineCounter lines;
    QByteArray memory;
};

bool ListTransfer::Private::collectInFile(Place target, const QByteArray &collected, QByteArrayView tail)
{
    const QString &dir = target == Place::ScratchDir ? scratchDir : fallbackDir;
    if (dir.isEmpty())
        return false;
    // The program's folder is there already; the per-user cache may not be yet.
    if (target == Place::FallbackDir && !QDir().mkpath(dir))
        return false;
    const QString filePath = QDir(dir).filePath(ScratchName);
    if (!files.create(fileNumber, filePath))
        return false;
    if (files.append(fileNumber, collected) != collected.size() || files.append(fileNumber, tail) != tail.size()) {
        protocol::FileLayer::remove(filePath); // while it is still ours
        files.close(fileNumber);
        return false;
    }
    place = target;
    path = filePath;
    written = collected.size() + tail.size();
    return true;
}

Outcome ListTransfer::Private::collectInMemory(const QByteArray &collected, QByteArrayView tail)
{
    place = Place::Memory;
    path.clear();
    written = 0;
    try {
        memory = collected;
        memory.append(tail);
    } catch (const std::bad_alloc &) {
        return Outcome::OutOfMemory;
    }
    return Outcome::Collecting;
}

Outcome ListTransfer::Private::settle(Place after, const QByteArray &collected, QByteArrayView tail)
{
    if (after < Place::ScratchDir && collectInFile(Place::ScratchDir, collected, tail))
        return Outcome::Collecting;
    if (after < Place::FallbackDir && collectInFile(Place::FallbackDir, collected, tail))
        return Outcome::Collecting;
    return collectInMemory(collected, tail);
}

// Read back and removed while still open here, so that no other run takes the name up in between.
std::optional<QByteArray> ListTransfer::Private::takeFile()
{
    const QString filePath = std::exchange(path, QString());
    const qint64 expected = std::exchange(written, 0);
    std::optional<QByteArray> bytes;
    try {
        bytes = protocol::FileLayer::readAll(filePath, expected);
    } catch (const std::bad_alloc &) {
        protocol::FileLayer::remove(filePath);
        files.close(fileNumber);
        throw;
    }
    protocol::FileLayer::remove(filePath);
    files.close(fileNumber);
    // Shorter than what went in is as bad as unreadable: the list would come out cut.
    if (bytes && bytes->size() != expected)
        bytes.reset();
    return bytes;
}

Outcome ListTransfer::Private::take(QByteArrayView text)
{
    if (text.size() > limits.bytes - received)
        return Outcome::TooLarge;
    lines.add(text);
    if (lines.lines() > limits.entries)
        return Outcome::TooManyEntries;
    return store(text);
}

Outcome ListTransfer::Private::store(QByteArrayView text)
{
    received += text.size();
    if (text.isEmpty())
        return Outcome::Collecting;
    if (place == Place::Memory) {
        try {
            memory.append(text);
        } catch (const std::bad_alloc &) {
            return Outcome::OutOfMemory;
        }
        return Outcome::Collecting;
    }
    const qsizetype done = files.append(fileNumber, text);
    written += done;
    if (done == text.size())
        return Outcome::Collecting;
    // The file failed part way (a full disk): move what it holds, and the rest, to the next place.
    const Place failed = place;
    try {
        const std::optional<QByteArray> collected = takeFile();
        if (!collected)
            return Outcome::Unreadable;
        return settle(failed, *collected, text.sliced(done));
    } catch (const std::bad_alloc &) {
        return Outcome::OutOfMemory;
    }
}

void ListTransfer::Private::giveUp()
{
    if (place == Place::ScratchDir || place == Place::FallbackDir) {
        if (!path.isEmpty())
            protocol::FileLayer::remove(path); // while it is still ours
        files.close(fileNumber);
    }
    place = Place::Idle;
    path.clear();
    received = 0;
    written = 0;
    lines = LineCounter();
    memory = QByteArray();
}

void ListTransfer::Private::removeLeftovers() const
{
    for (const QString &dir : {scratchDir, fallbackDir}) {
        if (!dir.isEmpty())
            protocol::FileLayer::removeUnused(QDir(dir).filePath(ScratchName));
    }
}

ListTransfer::ListTransfer(QString scratchDir, QString fallbackDir, ListLimits limits)
    : d(std::make_unique<Private>(std::move(scratchDir), std::move(fallbackDir), limits))
{
    // Only a run that ended without cleaning up leaves a scratch file.
    d->removeLeftovers();
}

ListTransfer::~ListTransfer()
{
    d->giveUp();
}

bool ListTransfer::isCollecting() const
{
    return d->place != Place::Idle;
}

const ListLimits &ListTransfer::limits() const
{
    return d->limits;
}

ListTransfer::Outcome ListTransfer::begin(QByteArrayView text)
{
    d->giveUp();
    // Only this transfer's file is ever open, so a number is always free.
    d->fileNumber = d->files.freeFile();
    Outcome outcome = d->settle(Place::Idle, QByteArray(), QByteArrayView());
    if (outcome == Outcome::Collecting)
        outcome = d->take(text);
    if (outcome != Outcome::Collecting)
        d->giveUp();
    return outcome;
}

ListTransfer::Outcome ListTransfer::append(QByteArrayView text)
{
    if (!isCollecting())
        return Outcome::Ignored;
    const Outcome outcome = d->take(text);
    if (outcome != Outcome::Collecting)
        d->giveUp();
    return outcome;
}

ListTransfer::Outcome ListTransfer::finish(QByteArrayView text, QByteArray *list)
{
    if (!isCollecting())
        return Outcome::Ignored;
    Outcome outcome = d->take(text);
    if (outcome == Outcome::Collecting) {
        if (d->place == Place::Memory) {
            *list = std::exchange(d->memory, QByteArray());
            outcome = Outcome::Finished;
        } else {
            try {
                std::optional<QByteArray> bytes = d->takeFile();
                outcome = bytes ? Outcome::Finished : Outcome::Unreadable;
                if (bytes)
                    *list = std::move(*bytes);
            } catch (const std::bad_alloc &) {
                outcome = Outcome::OutOfMemory;
            }
        }
    }
    d->giveUp();
    return outcome;
}

void ListTransfer::giveUp()
{
    d->giveUp();
}

int ListTransfer::fileNumber() const
{
    return d->fileNumber;
}

QString ListTransfer::scratchPath() const
{
    return d->path;
}

namespace protocol {

namespace {

QString sizeText(qint64 bytes)
{
    constexpr qint64 KB = 1024;
    constexpr qint64 MB = KB * 1024;
    if (bytes % MB == 0)
        return QStringLiteral("%1 MB").arg(bytes / MB);
    if (bytes % KB == 0)
        return QStringLiteral("%1 KB").arg(bytes / KB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString countText(qint64 entries)
{
    if (entries % 1'000'000 == 0)
        return QStringLiteral("%1 million").arg(entries / 1'000'000);
    return QString::number(entries);
}

} // namespace

QString abandonedMessage(ListTransfer::Outcome outcome, const ListLimits &limits)
{
    switch (outcome) {
    case Outcome::TooLarge:
        return QStringLiteral("The remote player sent a file list larger than %1. It was not loaded.")
            .arg(sizeText(limits.bytes));
    case Outcome::TooManyEntries:
        return QStringLiteral("The remote player sent a file list of more than %1 entries. It was not loaded.")
            .arg(countText(limits.entries));
    case Outcome::OutOfMemory:
        return QStringLiteral("There is not enough memory for the file list that the remote player sent. "
                              "It was not loaded.");
    case Outcome::Unreadable:
        return QStringLiteral("The file list that the remote player sent could not be stored and read back. "
                              "It was not loaded.");
    case Outcome::Ignored:
    case Outcome::Collecting:
    case Outcome::Finished:
        break;
    }
    return QString();
}

} // namespace protocol
