// The queue: the songs the player goes on with by itself, in order or as the play modes say.
#include "mpdcommand.h"
#include "mpdface.h"
#include "mpdsession.h"

namespace {

std::pair<qsizetype, qsizetype> checkedRange(MpdRequest &request, qsizetype i)
{
    // An empty queue refuses every range, since even 0 is not below a size of 0. The end may equal
    // the size, as it is exclusive.
    const qsizetype size = request.face.queue().size();
    const auto [from, to] = request.range(i, size);
    if (from >= size || to > size)
        throw MpdAck{MpdAck::Arg, "Bad song index"};
    return {from, to};
}

// "add FILE" queues a file, "add FOLDER" every file below it, in the folder's list order.
void add(MpdRequest &request, MpdReply &)
{
    MpdFace &face = request.face;
    const QByteArray path = request.path(0);
    CatalogView &catalog = face.catalog();
    // Views only, not copies: the single-file case points into `path`, which has to live until the
    // loop below has made a QByteArray of each for the queue.
    std::vector<QByteArrayView> files;
    if (!path.isEmpty() && catalog.hasFile(path))
        files.push_back(path);
    else if (catalog.hasFolder(path))
        files = catalog.filesUnder(path);
    else
        throw MpdAck{MpdAck::NoExist, "No such directory"};
    // -1 means the end of the queue, and the check below lets a client give it outright too.
    qsizetype at = -1;
    if (request.has(1))
        at = qsizetype(request.integer(1));
    if (at < -1 || at > face.queue().size())
        throw MpdAck{MpdAck::Arg, "Bad song index"};
    // Checked for the whole batch before the first insert, so a folder that does not fit leaves
    // the queue as it was.
    if (face.queue().size() + qsizetype(files.size()) > PlayQueue::maxSize)
        throw MpdAck{MpdAck::PlaylistMax, "Playlist is too large (at most " + QByteArray::number(PlayQueue::maxSize)
                                              + " songs)"};
    // The position moves on with each file to keep the folder's order: three files at 3 go to 3, 4
    // and 5, where a fixed 3 would reverse them. At -1 it stays put, and each file is appended.
    for (const QByteArrayView file : files) {
        face.queue().add(file.toByteArray(), at);
        if (at >= 0)
            ++at;
    }
    face.notify(MpdSubsystem::Playlist);
}

void addid(MpdRequest &request, MpdReply &reply)
{
    MpdFace &face = request.face;
    const QByteArray &name = request.args.at(0);
    if (!face.catalog().hasFile(name))
        throw MpdAck{MpdAck::NoExist, "No such song"};
    qsizetype at = -1;
    if (request.has(1)) {
        at = qsizetype(request.integer(1));
        // Unlike "add", an explicit -1 is refused here; the end is asked for by leaving the
        // argument out or by giving the queue's size.
        if (at < 0 || at > face.queue().size())
            throw MpdAck{MpdAck::Arg, "Bad song index"};
    }
    if (face.queue().size() >= PlayQueue::maxSize)
        throw MpdAck{MpdAck::PlaylistMax, "Playlist is too large"};
    reply.add("Id", face.queue().add(name, at));
    face.notify(MpdSubsystem::Playlist);
}

// Empties the queue and stops, as the protocol has it.
void clear(MpdRequest &request, MpdReply &)
{
    MpdFace &face = request.face;
    // Runs while the queue still has its songs and current id; clear() then drops both.
    face.stop();
    face.queue().clear();
    face.notify(MpdSubsystem::Playlist);
}

void deleteSongs(MpdRequest &request, MpdReply &)
{
    const auto [from, to] = checkedRange(request, 0);
    // If the current song is in the range, remove() also resets the current id, and the queue has
    // no current song from then on.
    request.face.queue().remove(from, to);
    request.face.notify(MpdSubsystem::Playlist);
}

void deleteid(MpdRequest &request, MpdReply &)
{
    const qsizetype position = request.songId(0);
    // One song at position p is the half-open range [p, p + 1).
    request.face.queue().remove(position, position + 1);
    request.face.notify(MpdSubsystem::Playlist);
}

void move(MpdRequest &request, MpdReply &)
{
    PlayQueue &queue = request.face.queue();
    const auto [from, to] = checkedRange(request, 0);
    const qint64 destination = request.integer(1);
    // The destination is where the first moved song ends up, so the whole block must fit behind
    // it. With five songs and the range [1, 3), 3 is the last one allowed: 4 + 2 is more than 5.
    if (destination < 0 || destination + (to - from) > queue.size())
        throw MpdAck{MpdAck::Arg, "Bad song index"};
    queue.move(from, to, qsizetype(destination));
    request.face.notify(MpdSubsystem::Playlist);
}

void addEntry(MpdRequest &request, MpdReply &reply, qsizetype position)
{
    // A reference into the queue, good only as long as the queue is not changed. The listing
    // commands below all reply through here, so a song looks the same in each.
    const PlayQueue::Entry &entry = request.face.queue().at(position);
    reply.addSong(entry.name, request.face.known(entry.name), request.session.tagMask(), position, entry.id);
}

void playlistinfo(MpdRequest &request, MpdReply &reply)
{
    const qsizetype size = request.face.queue().size();
    // Without an argument checkedRange is passed by, because it would turn the listing of an empty
    // queue into an error instead of an empty reply.
    auto [from, to] = request.has(0) ? checkedRange(request, 0) : std::pair<qsizetype, qsizetype>{0, size};
    for (qsizetype i = from; i < to; ++i)
        addEntry(request, reply, i);
}

void playlistid(MpdRequest &request, MpdReply &reply)
{
    if (request.has(0)) {
        addEntry(request, reply, request.songId(0));
        return;
    }
    for (qsizetype i = 0; i < request.face.queue().size(); ++i)
        addEntry(request, reply, i);
}

// The songs whose place or content changed since that queue version.
void plchanges(MpdRequest &request, MpdReply &reply)
{
    const qint64 version = request.integer(0);
    const qsizetype size = request.face.queue().size();
    const auto [from, to] = request.has(1) ? request.range(1, size) : std::pair<qsizetype, qsizetype>{0, size};
    // Clamped before narrowing: a plain cast would turn -1 into 4294967295 and list nothing, while
    // 0 lists every song, as the first stamp given is 2. Removed songs cannot appear here; a
    // client sees a shortened end by the queue's length in "status".
    for (const qsizetype position : request.face.queue().changedSince(quint32(qBound<qint64>(0, version, UINT32_MAX)))) {
        if (position >= from && position < to)
            addEntry(request, reply, position);
    }
}

// The two numbers match the arguments a handler reads: "addid" takes args.at(0) without asking
// has(), but asks before it reads the second. Change a row and its handler together.
constexpr MpdCommand table[] = {
    {"add", 1, 2, add},
    {"addid", 1, 2, addid},
    {"clear", 0, 0, clear},
    {"delete", 1, 1, deleteSongs},
    {"deleteid", 1, 1, deleteid},
    {"move", 2, 2, move},
    {"playlistinfo", 0, 1, playlistinfo},
    {"playlistid", 0, 1, playlistid},
    {"plchanges", 1, 2, plchanges},
};

} // namespace

std::span<const MpdCommand> queueCommands()
{
    return table;
}
