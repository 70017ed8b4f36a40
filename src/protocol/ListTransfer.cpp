#include "protocol/ListTransfer.h"

#include "protocol/FileLayer.h"

#include <QDir>

#include <new>

namespace {

const QString ScratchName = QStringLiteral("tracks.temp");

// Where a transfer is collected, tried in this order; each place is left for the next one when the
// file layer fails there.
enum class Place { Idle, ScratchDir, FallbackDir, Memory };

} // namespace

class ListTransfer::Private
{
public:
    Private(QString scratch, QString fallback)
        : scratchDir(std::move(scratch))
        , fallbackDir(std::move(fallback))
    {
    }

    // Takes up the transfer in the first place after `after` that accepts the bytes collected so
    // far and then tail, ending in memory.
    void settle(Place after, const QByteArray &collected, QByteArrayView tail);
    bool collectInFile(Place place, const QByteArray &collected, QByteArrayView tail);
    void collectInMemory(const QByteArray &collected, QByteArrayView tail);
    void store(QByteArrayView text);
    // Closes and deletes the file being written, handing back what it held.
    QByteArray takeFile();
    void giveUp();

    QString scratchDir;
    QString fallbackDir;
    protocol::FileLayer files;
    Place place = Place::Idle;
    int fileNumber = 0;
    QString path;
    qsizetype written = 0; // bytes known to be in the file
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
    if (files.append(fileNumber, collected) != collected.size()
        || files.append(fileNumber, tail) != tail.size()) {
        files.close(fileNumber);
        protocol::FileLayer::remove(filePath);
        return false;
    }
    place = target;
    path = filePath;
    written = collected.size() + tail.size();
    return true;
}

void ListTransfer::Private::collectInMemory(const QByteArray &collected, QByteArrayView tail)
{
    place = Place::Memory;
    path.clear();
    written = 0;
    try {
        memory = collected;
        memory.append(tail);
    } catch (const std::bad_alloc &) {
        memory = collected; // shared, so this cannot fail
    }
}

void ListTransfer::Private::settle(Place after, const QByteArray &collected, QByteArrayView tail)
{
    if (after < Place::ScratchDir && collectInFile(Place::ScratchDir, collected, tail))
        return;
    if (after < Place::FallbackDir && collectInFile(Place::FallbackDir, collected, tail))
        return;
    collectInMemory(collected, tail);
}

QByteArray ListTransfer::Private::takeFile()
{
    files.close(fileNumber);
    std::optional<QByteArray> bytes = protocol::FileLayer::readAll(path, written);
    // A file that cannot be read back stays where it is, like one left by an unfinished transfer.
    if (bytes)
        protocol::FileLayer::remove(path);
    path.clear();
    written = 0;
    return bytes.value_or(QByteArray());
}

void ListTransfer::Private::store(QByteArrayView text)
{
    if (text.isEmpty())
        return;
    if (place == Place::Memory) {
        try {
            memory.append(text);
        } catch (const std::bad_alloc &) {
        }
        return;
    }
    const qsizetype done = files.append(fileNumber, text);
    written += done;
    if (done == text.size())
        return;
    // The file failed part way (a full disk): move what it holds, and the rest, to the next place.
    const Place failed = place;
    const QByteArray collected = takeFile();
    settle(failed, collected, text.sliced(done));
}

void ListTransfer::Private::giveUp()
{
    if (place == Place::ScratchDir || place == Place::FallbackDir) {
        files.close(fileNumber);
        protocol::FileLayer::remove(path);
    }
    place = Place::Idle;
    path.clear();
    written = 0;
    memory = QByteArray();
}

ListTransfer::ListTransfer(QString scratchDir, QString fallbackDir)
    : d(std::make_unique<Private>(std::move(scratchDir), std::move(fallbackDir)))
{
}

// A transfer still collecting keeps its file on disk, as when the program ends in the middle of one.
ListTransfer::~ListTransfer() = default;

bool ListTransfer::isCollecting() const
{
    return d->place != Place::Idle;
}

int ListTransfer::begin(QByteArrayView text)
{
    d->giveUp();
    // Only this transfer's file is ever open, so a number is always free.
    d->fileNumber = d->files.freeFile();
    d->settle(Place::Idle, QByteArray(), text);
    return d->fileNumber;
}

void ListTransfer::append(QByteArrayView text)
{
    if (isCollecting())
        d->store(text);
}

std::optional<QByteArray> ListTransfer::finish(QByteArrayView text)
{
    if (!isCollecting())
        return std::nullopt;
    d->store(text);
    std::optional<QByteArray> list;
    if (d->place == Place::Memory) {
        list = std::move(d->memory);
        d->memory = QByteArray();
    } else {
        d->files.close(d->fileNumber);
        list = protocol::FileLayer::readAll(d->path);
        if (list)
            protocol::FileLayer::remove(d->path);
    }
    d->place = Place::Idle;
    d->path.clear();
    d->written = 0;
    return list;
}

QString ListTransfer::scratchPath() const
{
    return d->path;
}
