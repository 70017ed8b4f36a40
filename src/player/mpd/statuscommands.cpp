// Querying the player's status, and its outputs: what plays, where, and how it got there.
#include "mpdcommand.h"
#include "mpdface.h"
#include "mpdsession.h"

namespace {

// Three decimals keep the milliseconds: 83456 becomes "83.456".
QByteArray seconds(qint64 ms)
{
    return QByteArray::number(double(ms) / 1000.0, 'f', 3);
}

void status(MpdRequest &request, MpdReply &reply)
{
    MpdFace &face = request.face;
    PlayQueue &queue = face.queue();
    Playback &playback = face.playback();
    // Comes before known() is asked further down; currentsong keeps the same order.
    face.rememberCurrent();
    reply.add("volume", face.server().volume());
    reply.add("repeat", queue.repeat() ? 1 : 0);
    reply.add("random", queue.random() ? 1 : 0);
    // On and Oneshot are told apart for the client here, though followOn() treats them alike.
    const PlayQueue::Single single = queue.single();
    reply.add("single", single == PlayQueue::Single::Oneshot ? QByteArrayView("oneshot")
                        : single == PlayQueue::Single::On    ? QByteArrayView("1")
                                                             : QByteArrayView("0"));
    reply.add("consume", queue.consume() ? 1 : 0);
    reply.add("playlist", qint64(queue.version()));
    reply.add("playlistlength", queue.size());
    const QByteArrayView state = face.stateName();
    reply.add("state", state);
    const qsizetype current = queue.current();
    // The queue may have no current song, for instance after it was removed; both lines are then
    // left out, whatever the state says.
    if (current >= 0) {
        reply.add("song", current);
        reply.add("songid", queue.at(current).id);
    }
    if (state != "stop") {
        const qint64 elapsed = qMax<qint64>(0, playback.positionMs());
        const SongTags *known = face.known(face.server().currentName());
        // The playback's own length wins, then the one known from the song's tags; -1 means
        // neither has it.
        const qint64 duration = playback.durationMs() >= 0 ? playback.durationMs() : known ? known->durationMs : -1;
        // Whole seconds, the elapsed time cut and the duration rounded: 83999 and 215700 ms give
        // "83:216". An unknown duration of -1 gives 499 / 1000, which is 0, so the field is still
        // sent.
        reply.add("time", QByteArray::number(elapsed / 1000) + ':' + QByteArray::number(qMax<qint64>(0, duration + 500) / 1000));
        reply.add("elapsed", seconds(elapsed));
        // Unlike "time", this line is left out when the length is unknown, so a client can tell
        // that from a length of 0.
        if (duration >= 0)
            reply.add("duration", seconds(duration));
        // Rounded to the nearest thousand: 191800 is sent as 192.
        if (playback.tags().bitrate > 0)
            reply.add("bitrate", (playback.tags().bitrate + 500) / 1000);
        const AudioFormat format = playback.audioFormat();
        // Sent as rate:bits:channels, such as "44100:16:2", once the rate is known.
        if (format.rate > 0)
            reply.add("audio", QByteArray::number(format.rate) + ':' + QByteArray::number(format.bits) + ':'
                                   + QByteArray::number(format.channels));
    }
    // With single and repeat both on, the next song is the current one again; with single alone
    // there is none, and both lines are left out.
    const qsizetype next = current >= 0 ? queue.followOn() : -1;
    if (next >= 0) {
        reply.add("nextsong", next);
        reply.add("nextsongid", queue.at(next).id);
    }
    if (!face.error().isEmpty())
        reply.add("error", face.error());
}

// The song playing: the queue's current song, with what its stream's tags said.
void currentsong(MpdRequest &request, MpdReply &reply)
{
    MpdFace &face = request.face;
    face.rememberCurrent();
    const qsizetype current = face.queue().current();
    // No current song is not an error: the reply is just empty.
    if (current < 0)
        return;
    const PlayQueue::Entry &entry = face.queue().at(current);
    reply.addSong(entry.name, face.known(entry.name), request.session.tagMask(), current, entry.id);
}

// Counts the face knows; artists and albums are left out, since no tag database is kept.
void stats(MpdRequest &request, MpdReply &reply)
{
    MpdFace &face = request.face;
    reply.add("songs", qint64(face.catalog().names().size()));
    reply.add("uptime", face.uptimeSeconds());
    reply.add("playtime", face.playtimeSeconds());
    reply.add("db_update", face.databaseUpdateTime());
}

void clearerror(MpdRequest &request, MpdReply &)
{
    request.face.clearError();
    // The error text is part of what "status" reports, so clients following the player are told
    // that it has gone.
    request.face.notify(MpdSubsystem::Player);
}

// One output: the player's GStreamer sink, always on.
void outputs(MpdRequest &, MpdReply &reply)
{
    // Fixed values: the output is reported as enabled even while the player is stopped.
    reply.add("outputid", 0);
    reply.add("outputname", "GStreamer");
    reply.add("plugin", "gstreamer");
    reply.add("outputenabled", 1);
}

// None of these handlers reads an argument, hence the zeros.
constexpr MpdCommand table[] = {
    {"status", 0, 0, status},
    {"currentsong", 0, 0, currentsong},
    {"stats", 0, 0, stats},
    {"clearerror", 0, 0, clearerror},
    {"outputs", 0, 0, outputs},
};

} // namespace

// The span points at the table itself, which is static and so stays valid for the whole run.
std::span<const MpdCommand> statusCommands()
{
    return table;
}
