// The music database: here the media folder's files as the player lists them, with no tag index.
#include "decoderprobe.h"
#include "mediacatalog.h"
#include "mpdcommand.h"
#include "mpdface.h"
#include "mpdsession.h"

#include <QSet>

namespace {

QByteArrayView parentOf(QByteArrayView name)
{
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArrayView() : name.first(slash);
}

// Every file below `folder`, each after the folders that lead to it (a folder once, where it
// first appears), in the folder's list order. With `info`, each file with what is known of it.
void listBelow(MpdRequest &request, MpdReply &reply, bool info)
{
    MpdFace &face = request.face;
    const QByteArray path = request.path(0);
    CatalogView &catalog = face.catalog();
    if (!path.isEmpty() && catalog.hasFile(path)) {
        reply.addSong(path, info ? face.known(path) : nullptr, request.session.tagMask());
        return;
    }
    if (!catalog.hasFolder(path))
        throw MpdAck{MpdAck::NoExist, "No such directory"};
    std::vector<QByteArrayView> below;
    if (!path.isEmpty())
        below = catalog.filesUnder(path);
    const std::vector<QByteArrayView> &files = path.isEmpty() ? catalog.names() : below;
    qsizetype size = 0;
    for (const QByteArrayView file : files)
        size += file.size() + 7;
    reply.reserve(size + size / 8); // and the folders' lines
    QSet<QByteArrayView> shown;
    QByteArrayView lastParent;
    const qsizetype skip = path.isEmpty() ? 0 : path.size() + 1;
    for (const QByteArrayView file : files) {
        // The folders between `path` and the file, outermost first.
        const QByteArrayView parent = parentOf(file);
        if (parent != lastParent && parent.size() > path.size() && !shown.contains(parent)) {
            qsizetype from = skip;
            while (true) {
                const qsizetype slash = parent.indexOf('/', from);
                const QByteArrayView folder = slash < 0 ? parent : parent.first(slash);
                if (!shown.contains(folder)) {
                    shown.insert(folder);
                    reply.add("directory", folder);
                }
                if (slash < 0)
                    break;
                from = slash + 1;
            }
        }
        lastParent = parent;
        if (info)
            reply.addSong(file, face.known(file.toByteArray()), request.session.tagMask());
        else
            reply.addFile(file);
    }
}

void listall(MpdRequest &request, MpdReply &reply)
{
    if (!request.path(0).isEmpty()) {
        listBelow(request, reply, false);
        return;
    }
    // The whole folder's list is kept until the folder changes, as the remote-control list is.
    MpdFace::KeptAnswer &kept = request.face.wholeListing();
    const int generation = request.face.catalog().generation();
    if (kept.generation != generation) {
        listBelow(request, reply, false);
        kept = {generation, reply.text()};
        return;
    }
    reply.setText(kept.text);
}

void listallinfo(MpdRequest &request, MpdReply &reply)
{
    listBelow(request, reply, true);
}

// What a folder holds directly: its folders, then its files with what is known of them.
void lsinfo(MpdRequest &request, MpdReply &reply)
{
    MpdFace &face = request.face;
    const QByteArray path = request.path(0);
    CatalogView &catalog = face.catalog();
    if (!path.isEmpty() && catalog.hasFile(path)) {
        reply.addSong(path, face.known(path), request.session.tagMask());
        return;
    }
    if (!catalog.hasFolder(path))
        throw MpdAck{MpdAck::NoExist, "No such directory"};
    const qsizetype skip = path.isEmpty() ? 0 : path.size() + 1;
    QList<QByteArrayView> folders;
    QSet<QByteArrayView> seen;
    QList<QByteArrayView> files;
    for (const QByteArrayView file : catalog.filesUnder(path)) {
        const qsizetype slash = file.indexOf('/', skip);
        if (slash < 0) {
            files.append(file);
            continue;
        }
        const QByteArrayView folder = file.first(slash);
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(folder);
        }
    }
    for (const QByteArrayView folder : std::as_const(folders))
        reply.add("directory", folder);
    for (const QByteArrayView file : std::as_const(files)) {
        const QByteArray name = file.toByteArray();
        reply.addSong(name, face.known(name), request.session.tagMask());
    }
}

// Reads the folder again now; "idle database" tells when the list changed.
void update(MpdRequest &request, MpdReply &reply)
{
    reply.add("updating_db", request.face.update());
}

// The tag commands need a tag index of the whole folder, which the player does not keep:
// an honest error rather than an empty or made-up answer.
void notServed(MpdRequest &request, MpdReply &)
{
    throw MpdAck{MpdAck::Unknown, '"' + request.name + "\" is not served: this player keeps no tag database"};
}

void decoders(MpdRequest &, MpdReply &reply)
{
    static const char *const candidates[] = {"aac", "aif", "aiff", "ape", "flac", "m4a", "m4b", "mka", "mp2", "mp3",
                                             "mp4", "oga", "ogg", "opus", "spx", "wav", "webm", "wma", "wv"};
    reply.add("plugin", "gstreamer");
    for (const char *suffix : candidates) {
        const QByteArray file = QByteArray("a.") + suffix;
        if (MediaCatalog::isPlayableName(file) && DecoderProbe::isDecodable(QString::fromLatin1(suffix)))
            reply.add("suffix", suffix);
    }
}

// Only files of the media folder play: no URL schemes.
void urlhandlers(MpdRequest &, MpdReply &) {}

constexpr MpdCommand table[] = {
    {"listall", 0, 1, listall},
    {"listallinfo", 0, 1, listallinfo},
    {"lsinfo", 0, 1, lsinfo},
    {"update", 0, 1, update},
    {"rescan", 0, 1, update},
    {"decoders", 0, 0, decoders},
    {"urlhandlers", 0, 0, urlhandlers},
    {"list", 0, -1, notServed, false},
    {"find", 0, -1, notServed, false},
    {"search", 0, -1, notServed, false},
    {"findadd", 0, -1, notServed, false},
    {"searchadd", 0, -1, notServed, false},
    {"count", 0, -1, notServed, false},
};

} // namespace

std::span<const MpdCommand> databaseCommands()
{
    return table;
}
