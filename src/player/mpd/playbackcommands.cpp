// Controlling playback and its options: the same playback the remote-control clients drive.
#include "mpdcommand.h"
#include "mpdface.h"

#include <cmath>

namespace {

// Reads argument `i` as a queue position. With 3 songs, 0 to 2 pass and 3 is refused. The test is
// made on the 64-bit value, before it is narrowed.
qsizetype position(MpdRequest &request, qsizetype i)
{
    const qint64 value = request.integer(i);
    if (value < 0 || value >= request.face.queue().size())
        throw MpdAck{MpdAck::Arg, "Bad song index"};
    return qsizetype(value);
}

// "play" alone resumes, or starts the current song (the first when there is none); "play N" plays song N.
void playAt(MpdFace &face, qsizetype at)
{
    // A negative `at` means that the client named no song; play() and playid() pass -1 for it.
    if (at >= 0) {
        face.playPosition(at);
        return;
    }
    Playback &playback = face.playback();
    // Paused, Starting and Playing all end here, so a bare "play" never restarts a song that is
    // under way.
    if (playback.state() != Playback::State::Stopped) {
        face.server().playOrResume();
        return;
    }
    const qsizetype current = face.queue().current();
    if (current >= 0)
        face.playPosition(current);
    else if (face.queue().size() > 0)
        face.playPosition(0);
}

void play(MpdRequest &request, MpdReply &)
{
    playAt(request.face, request.has(0) ? position(request, 0) : -1);
}

void playid(MpdRequest &request, MpdReply &)
{
    playAt(request.face, request.has(0) ? request.songId(0) : -1);
}

// "pause" alone toggles (as older clients send it); "pause 1" pauses, "pause 0" resumes.
void pause(MpdRequest &request, MpdReply &)
{
    PlayerServer &server = request.face.server();
    const Playback::State state = request.face.playback().state();
    // Without an argument, every state but Paused asks for a pause. "pause 0" acts only on a
    // paused player, so it doesn't start a stopped one.
    const bool pauseIt = request.has(0) ? request.flag(0) : state != Playback::State::Paused;
    if (pauseIt)
        server.pause();
    else if (state == Playback::State::Paused)
        server.playOrResume();
}

void stop(MpdRequest &request, MpdReply &)
{
    request.face.stop();
}

// The queue's next song; with none after the current one, the remote-control clients choose
// (as at a track end), and with none of them either, playback stops.
void next(MpdRequest &request, MpdReply &)
{
    MpdFace &face = request.face;
    // Negative when the queue has nothing to go on to; only then is askForNext() tried, and stop()
    // only when that returns false.
    const qsizetype to = face.queue().next();
    if (to >= 0)
        face.playPosition(to);
    else if (!face.server().askForNext())
        face.stop();
}

// The song before; at the first one, the current song again from its start.
void previous(MpdRequest &request, MpdReply &)
{
    MpdFace &face = request.face;
    const qsizetype to = face.queue().previous();
    if (to >= 0)
        face.playPosition(to);
    else if (face.queue().current() >= 0)
        face.playPosition(face.queue().current());
}

void seekTo(MpdFace &face, qsizetype at, double seconds, bool relative)
{
    // Another song, or a stopped player, needs a start first; a seek within the running song must
    // not restart it. seekcur passes -1 and so never starts anything.
    if (at >= 0 && (at != face.queue().current() || face.playback().state() == Playback::State::Stopped))
        face.playPosition(at);
    Playback &playback = face.playback();
    if (playback.state() == Playback::State::Stopped)
        throw MpdAck{MpdAck::PlayerSync, "Not playing"};
    // Whole milliseconds, rounded to the nearest: 12.5 gives 12500.
    qint64 target = qint64(std::llround(seconds * 1000.0));
    // A negative position counts as 0, so that it can't shift the target.
    if (relative)
        target += qMax<qint64>(0, playback.positionMs());
    // A negative duration means the length is not known, and the target then has no upper bound.
    const qint64 duration = playback.durationMs();
    if (duration >= 0)
        target = qMin(target, duration);
    // The lower bound matters for relative jumps: "seekcur -5" at 3 s gives 3000 - 5000 = -2000,
    // which becomes 0.
    if (!playback.seek(qMax<qint64>(0, target)))
        throw MpdAck{MpdAck::PlayerSync, "Cannot seek in this song now"};
    face.notify(MpdSubsystem::Player);
}

void seek(MpdRequest &request, MpdReply &)
{
    // Both arguments are parsed before seekTo() runs, so a bad time doesn't change the song.
    seekTo(request.face, position(request, 0), request.seconds(1), false);
}

void seekid(MpdRequest &request, MpdReply &)
{
    seekTo(request.face, request.songId(0), request.seconds(1), false);
}

// "seekcur 30" jumps to 0:30; "seekcur +5" and "seekcur -5" jump from where it is.
void seekcur(MpdRequest &request, MpdReply &)
{
    bool relative = false;
    const double seconds = request.seconds(0, &relative);
    seekTo(request.face, -1, seconds, relative);
}

void setvol(MpdRequest &request, MpdReply &)
{
    // Out of range is refused here, not clamped as in volume(). No notify() is needed: MpdFace
    // reports the mixer change on the server's volumeChanged signal.
    const qint64 volume = request.integer(0);
    if (volume < 0 || volume > 100)
        throw MpdAck{MpdAck::Arg, "Invalid volume value"};
    request.face.server().setVolume(int(volume));
}

// "volume +5" / "volume -5": a change, bounded to 0..100.
void volume(MpdRequest &request, MpdReply &)
{
    const qint64 change = request.integer(0);
    if (change < -100 || change > 100)
        throw MpdAck{MpdAck::Arg, "Invalid volume value"};
    PlayerServer &server = request.face.server();
    // At 95, "volume +10" gives 105, bounded to 100.
    server.setVolume(int(qBound(qint64(0), server.volume() + change, qint64(100))));
}

void getvol(MpdRequest &request, MpdReply &reply)
{
    reply.add("volume", request.face.server().volume());
}

void random(MpdRequest &request, MpdReply &)
{
    // flag() throws on a bad value before the mode is touched, so sessions hear of "options" only
    // after the mode was set.
    request.face.queue().setRandom(request.flag(0));
    request.face.notify(MpdSubsystem::Options);
}

void repeat(MpdRequest &request, MpdReply &)
{
    request.face.queue().setRepeat(request.flag(0));
    request.face.notify(MpdSubsystem::Options);
}

void single(MpdRequest &request, MpdReply &)
{
    PlayQueue::Single mode = PlayQueue::Single::Oneshot;
    // "oneshot" has to be tested first, as flag() takes only "0" or "1". MpdFace::followOn() turns
    // Oneshot to Off when it hands over a next song.
    if (request.args.at(0) != "oneshot")
        mode = request.flag(0) ? PlayQueue::Single::On : PlayQueue::Single::Off;
    request.face.queue().setSingle(mode);
    request.face.notify(MpdSubsystem::Options);
}

void consume(MpdRequest &request, MpdReply &)
{
    request.face.queue().setConsume(request.flag(0));
    request.face.notify(MpdSubsystem::Options);
}

// Each row gives the name, the fewest and the most arguments, and the handler. MpdSession::run()
// checks the counts before the call, so a handler may read its required arguments unchecked; the
// optional ones need has().
constexpr MpdCommand table[] = {
    {"play", 0, 1, play},
    {"playid", 0, 1, playid},
    {"pause", 0, 1, pause},
    {"stop", 0, 0, stop},
    {"next", 0, 0, next},
    {"previous", 0, 0, previous},
    {"seek", 2, 2, seek},
    {"seekid", 2, 2, seekid},
    {"seekcur", 1, 1, seekcur},
    {"setvol", 1, 1, setvol},
    {"volume", 1, 1, volume},
    {"getvol", 0, 0, getvol},
    {"random", 1, 1, random},
    {"repeat", 1, 1, repeat},
    {"single", 1, 1, single},
    {"consume", 1, 1, consume},
};

} // namespace

std::span<const MpdCommand> playbackCommands()
{
    // The table has static storage, so the span stays valid for the whole run.
    return table;
}
