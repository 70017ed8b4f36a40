#pragma once

#include "mpdack.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <span>
#include <utility>

class MpdFace;
class MpdSession;
struct SongTags;

// What one handler sees: the face (the shared playback, queue and folder), the client's
// session, and the arguments after the command's name.
struct MpdRequest
{
    MpdFace &face;
    MpdSession &session;
    QByteArray name;
    QList<QByteArray> args;

    bool has(qsizetype i) const { return i < args.size(); }
    // The argument as a whole number; MpdAck::Arg when it is none.
    qint64 integer(qsizetype i) const;
    // "0" or "1" (the play modes' switches).
    bool flag(qsizetype i) const;
    // Seconds, possibly with a fraction ("12", "12.5"); `relative` tells of a leading sign.
    double seconds(qsizetype i, bool *relative = nullptr) const;
    // A position ("3": [3, 4)) or a range ("3:7": [3, 7); "3:" to the end, given as `size`).
    std::pair<qsizetype, qsizetype> range(qsizetype i, qsizetype size) const;
    // A file or folder of the media folder, relative to it, without a trailing '/' ("" for the folder itself).
    QByteArray path(qsizetype i) const;
    // The queue position of the song with the id given; MpdAck::NoExist when no song has it.
    qsizetype songId(qsizetype i) const;
};

// The lines of one answer, "key: value" each, without the closing "OK".
class MpdReply
{
public:
    void add(QByteArrayView key, QByteArrayView value);
    void add(QByteArrayView key, qint64 value);
    // A song as the protocol shows one: its file, the tags the session asked for, what is
    // known of its length, and its place in the queue when it is in it (pos -1: not).
    void addSong(QByteArrayView name, const SongTags *tags, unsigned tagMask, qsizetype pos = -1, int id = 0);
    void addRaw(QByteArrayView lines) { m_text += lines; }
    // "file: NAME" alone, for a name known to hold no line feed (the catalog's).
    void addFile(QByteArrayView name)
    {
        m_text.append("file: ", 6).append(name).append('\n');
    }
    // The whole answer at once, shared rather than copied.
    void setText(const QByteArray &text) { m_text = text; }
    void reserve(qsizetype size) { m_text.reserve(size); }
    QByteArray &text() { return m_text; }

private:
    QByteArray m_text;
};

using MpdHandler = void (*)(MpdRequest &request, MpdReply &reply);

struct MpdCommand
{
    const char *name;
    int minArgs;
    int maxArgs;
    MpdHandler handler;
    bool listed = true; // shown by "commands"; false for those that only answer that they are not served
};

// The handlers by the sections of the protocol's document, one file each.
std::span<const MpdCommand> connectionCommands();
std::span<const MpdCommand> statusCommands();
std::span<const MpdCommand> playbackCommands();
std::span<const MpdCommand> queueCommands();
std::span<const MpdCommand> databaseCommands();

// The command of that name from any section; nullptr when there is none.
const MpdCommand *findMpdCommand(QByteArrayView name);
// The names "commands" lists, in byte order.
QList<QByteArray> listedMpdCommands();
