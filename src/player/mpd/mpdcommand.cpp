/*
 * Gathers the command tables of the sections into one look-up, and gives handlers the means to
 * read arguments and write answer lines. The readers in MpdRequest throw MpdAck on a malformed
 * value, so a handler that gets a value back need not check its form. MpdReply appends "key:
 * value" lines to one text, with line feeds in values replaced so that a value cannot start a line
 * of its own.
 */
#include "mpdcommand.h"

#include "mpdface.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

QByteArray oneLine(QByteArrayView value)
{
    QByteArray text = value.toByteArray();
    text.replace('\n', ' ');
    return text;
}

const QHash<QByteArrayView, const MpdCommand *> &commandTable()
{
    // Built on the first call and then kept. Keys and pointers refer into the section tables,
    // which therefore have to outlive it; a name found in two sections would resolve to the later
    // one.
    static const QHash<QByteArrayView, const MpdCommand *> table = [] {
        QHash<QByteArrayView, const MpdCommand *> commands;
        for (const auto section : {connectionCommands(), statusCommands(), playbackCommands(), queueCommands(),
                                   databaseCommands()}) {
            for (const MpdCommand &command : section)
                commands.insert(QByteArrayView(command.name), &command);
        }
        return commands;
    }();
    return table;
}

} // namespace

qint64 MpdRequest::integer(qsizetype i) const
{
    bool ok = false;
    // value() gives an empty array for an absent argument, which fails to parse and ends in the
    // same error as bad text. flag(), seconds() and range() use at() instead, so their argument
    // must exist.
    const qint64 value = args.value(i).toLongLong(&ok, 10);
    if (!ok)
        throw MpdAck{MpdAck::Arg, "Integer expected: " + args.value(i)};
    return value;
}

bool MpdRequest::flag(qsizetype i) const
{
    const QByteArray &value = args.at(i);
    if (value == "0")
        return false;
    if (value == "1")
        return true;
    throw MpdAck{MpdAck::Arg, "Boolean (0/1) expected: " + value};
}

double MpdRequest::seconds(qsizetype i, bool *relative) const
{
    const QByteArray &value = args.at(i);
    // The sign alone marks an offset: "+5" and "-5" are relative, "5" is absolute. The returned
    // number keeps its sign.
    if (relative)
        *relative = value.startsWith('+') || value.startsWith('-');
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || std::fabs(number) > 1e9)
        throw MpdAck{MpdAck::Arg, "Number expected: " + value};
    return number;
}

// Returns a half-open range. With size 10, "3" gives {3, 4}, "2:5" gives {2, 5} and "2:" gives {2,
// 10}. Apart from the open form nothing is compared with `size`, so callers must expect positions
// past the end.
std::pair<qsizetype, qsizetype> MpdRequest::range(qsizetype i, qsizetype size) const
{
    const QByteArray &value = args.at(i);
    const qsizetype colon = value.indexOf(':');
    bool ok = false;
    const qsizetype start = (colon < 0 ? value : value.first(colon)).toLongLong(&ok, 10);
    if (!ok || start < 0)
        throw MpdAck{MpdAck::Arg, "Bad song index: " + value};
    if (colon < 0)
        return {start, start + 1};
    // qMax() keeps the end from falling below the start: "12:" with size 10 gives the empty range
    // {12, 12}.
    if (colon == value.size() - 1)
        return {start, qMax(start, size)};
    const qsizetype end = value.sliced(colon + 1).toLongLong(&ok, 10);
    if (!ok || end < start)
        throw MpdAck{MpdAck::Arg, "Bad range: " + value};
    return {start, end};
}

QByteArray MpdRequest::path(qsizetype i) const
{
    QByteArray path = args.value(i);
    // "a/b//" becomes "a/b". Both "/" and an absent argument become "", which the catalog takes as
    // the media folder itself.
    while (path.endsWith('/'))
        path.chop(1);
    return path;
}

qsizetype MpdRequest::songId(qsizetype i) const
{
    const qint64 id = integer(i);
    // The bounds are tested before the cast, as a larger number could otherwise wrap round to the
    // id of another song.
    const qsizetype found = id > 0 && id <= std::numeric_limits<int>::max() ? face.queue().positionOf(int(id)) : -1;
    if (found < 0)
        throw MpdAck{MpdAck::NoExist, "No such song"};
    return found;
}

void MpdReply::add(QByteArrayView key, QByteArrayView value)
{
    m_text += key;
    m_text += ": ";
    if (value.contains('\n'))
        m_text += oneLine(value);
    else
        m_text += value;
    m_text += '\n';
}

void MpdReply::add(QByteArrayView key, qint64 value)
{
    add(key, QByteArray::number(value));
}

void MpdReply::addSong(QByteArrayView name, const SongTags *tags, unsigned tagMask, qsizetype pos, int id)
{
    add("file", name);
    if (tags) {
        const struct {
            SongTags::Tag tag;
            const QString &value;
        } fields[] = {{SongTags::Artist, tags->tags.artist},
                      {SongTags::Album, tags->tags.album},
                      {SongTags::Title, tags->tags.title},
                      {SongTags::Track, tags->tags.track},
                      {SongTags::Date, tags->tags.date}};
        for (const auto &field : fields) {
            if ((tagMask & field.tag) && !field.value.isEmpty())
                add(SongTags::tagName(field.tag), field.value.toUtf8());
        }
        // A negative duration means unknown and leaves out both lines. "Time" is rounded to whole
        // seconds: 1500 ms gives 2 there and "1.500" in "duration".
        if (tags->durationMs >= 0) {
            add("Time", (tags->durationMs + 500) / 1000);
            add("duration", QByteArray::number(double(tags->durationMs) / 1000.0, 'f', 3));
        }
    }
    // A negative position stands for a song listed outside the queue, which has no id to send
    // either.
    if (pos >= 0) {
        add("Pos", pos);
        add("Id", id);
    }
}

const MpdCommand *findMpdCommand(QByteArrayView name)
{
    return commandTable().value(name, nullptr);
}

QList<QByteArray> listedMpdCommands()
{
    QList<QByteArray> names;
    for (const MpdCommand *command : commandTable()) {
        if (command->listed)
            names.append(QByteArray(command->name));
    }
    // QHash iterates in no fixed order, so sorting makes the answer stable.
    std::sort(names.begin(), names.end());
    return names;
}
