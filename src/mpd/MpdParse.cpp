/*
 * Turns the text answers of an MPD server into status, song and change lists, and formats songs
 * and times for display. The parsers share forEachPair(), which cuts an answer into name and value
 * views; each parser picks the names it knows and ignores the rest. Numbers that are missing their
 * meaning or out of range become -1, which elapsedAt() and formatTime() treat as unknown. No
 * function keeps state between calls.
 */
#include "mpd/MpdParse.h"

#include <QList>

namespace mpd {

namespace {

// Calls `take` with each "name: value" line of an answer; lines of any other form are skipped.
template <typename Take>
void forEachPair(const QByteArray &answer, Take take)
{
    // The views given to `take` point into `whole` and last only for that call, so anything kept
    // must be copied, as text() does.
    for (const QByteArray &whole : answer.split('\n')) {
        QByteArrayView line(whole);
        if (line.endsWith('\r'))
            line.chop(1);
        // The first ": " splits, so "Title: Act 1: Dawn" keeps "Act 1: Dawn" as its value. A
        // closing "OK" has no separator and is skipped.
        const qsizetype colon = line.indexOf(QByteArrayView(": "));
        if (colon <= 0)
            continue;
        take(line.first(colon), line.sliced(colon + 2));
    }
}

// A number as MPD writes one, or `fallback` for anything else.
double toNumber(QByteArrayView value, double fallback)
{
    bool ok = false;
    const double d = value.toByteArray().toDouble(&ok);
    return ok && d == d ? d : fallback;
}

int toInt(QByteArrayView value, int fallback)
{
    bool ok = false;
    const int i = value.toByteArray().toInt(&ok);
    return ok ? i : fallback;
}

QString text(QByteArrayView value)
{
    return QString::fromUtf8(value);
}

} // namespace

PlayerStatus parseStatus(const QByteArray &answer)
{
    PlayerStatus s;
    forEachPair(answer, [&s](QByteArrayView name, QByteArrayView value) {
        if (name == "state") {
            s.state = value == "play" ? PlayState::Playing
                    : value == "pause" ? PlayState::Paused
                    : value == "stop"  ? PlayState::Stopped
                                       : PlayState::Unknown;
        } else if (name == "volume") {
            const int v = toInt(value, -1);
            // A volume outside 0 to 100, such as 150, is stored as -1.
            s.volume = v >= 0 && v <= 100 ? v : -1;
        } else if (name == "random") {
            s.random = value == "1";
        } else if (name == "elapsed") {
            // Clamped to 0 because a negative elapsed time stands for an unknown one.
            s.elapsed = qMax(0.0, toNumber(value, 0));
        } else if (name == "duration") {
            const double d = toNumber(value, -1);
            s.duration = d > 0 ? d : -1;
        } else if (name == "time" && s.duration < 0) {
            // Older servers give only "elapsed:total" in whole seconds.
            const QList<QByteArray> parts = value.toByteArray().split(':');
            if (parts.size() == 2) {
                // "75:240" gives 75 elapsed and 240 in total, but an elapsed value already read is
                // kept, as it can hold fractions. An "elapsed" or "duration" line that comes later
                // overwrites what was taken from here.
                if (s.elapsed < 0)
                    s.elapsed = qMax(0.0, toNumber(parts.at(0), 0));
                const double d = toNumber(parts.at(1), -1);
                s.duration = d > 0 ? d : -1;
            }
        } else if (name == "songid") {
            s.songId = toInt(value, -1);
        }
    });
    // Done after the loop because the state line may come before or after the times it cancels.
    if (s.state == PlayState::Stopped) {
        s.elapsed = -1;
        s.duration = -1;
    }
    return s;
}

Song parseSong(const QByteArray &answer)
{
    Song song;
    // Each match overwrites the field, so of several Artist lines the last one counts.
    forEachPair(answer, [&song](QByteArrayView name, QByteArrayView value) {
        if (name == "file")
            song.file = text(value);
        else if (name == "Title")
            song.title = text(value);
        else if (name == "Artist")
            song.artist = text(value);
        else if (name == "Album")
            song.album = text(value);
        else if (name == "duration") {
            const double d = toNumber(value, -1);
            song.duration = d > 0 ? d : -1;
        } else if (name == "Time" && song.duration < 0) {
            // "Time" is used only while no positive duration is known; a "duration" line that
            // follows still replaces it.
            const double d = toNumber(value, -1);
            song.duration = d > 0 ? d : -1;
        } else if (name == "Id")
            song.id = toInt(value, -1);
    });
    return song;
}

QStringList parseChanged(const QByteArray &answer)
{
    QStringList changed;
    forEachPair(answer, [&changed](QByteArrayView name, QByteArrayView value) {
        if (name == "changed")
            changed << text(value);
    });
    return changed;
}

std::optional<QString> greetingVersion(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    // The prefix is 7 characters long, so a line of exactly that size has no version. "OK MPD
    // 0.23.5" gives "0.23.5".
    if (!line.startsWith("OK MPD ") || line.size() == 7)
        return std::nullopt;
    const QByteArrayView version = line.sliced(7);
    for (char c : version)
        if (!(c >= '0' && c <= '9') && c != '.')
            return std::nullopt;
    return QString::fromLatin1(version);
}

QString displayTitle(const Song &song)
{
    if (!song.artist.isEmpty() && !song.title.isEmpty())
        return song.artist + QStringLiteral(" \u2013 ") + song.title;
    if (!song.title.isEmpty())
        return song.title;
    // Without a title, even when the artist is known, the last part of the path is shown:
    // "rock/live/one.flac" gives "one.flac".
    const qsizetype slash = song.file.lastIndexOf(u'/');
    return slash < 0 ? song.file : song.file.mid(slash + 1);
}

QString formatTime(double seconds)
{
    // The second test catches NaN, which would pass the first and has no defined conversion to an
    // integer.
    if (seconds < 0 || seconds != seconds)
        return QStringLiteral("-:--");
    // Fractions are cut off, not rounded: 3725.9 becomes 3725 and gives "1:02:05", while 65 gives
    // "1:05".
    const qint64 whole = qint64(seconds);
    const qint64 h = whole / 3600, m = (whole / 60) % 60, s = whole % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

double elapsedAt(const PlayerStatus &status, qint64 sinceStatusMs)
{
    if (status.elapsed < 0)
        return -1;
    double at = status.elapsed;
    // Only a playing song moves on: 10 s elapsed and 2500 ms since the status give 12.5, while a
    // paused song stays at 10. A negative interval counts as zero.
    if (status.state == PlayState::Playing)
        at += qMax<qint64>(0, sinceStatusMs) / 1000.0;
    // A known duration caps the estimate, so it does not run past the end of the song before the
    // next status arrives.
    return status.duration > 0 ? qMin(at, status.duration) : at;
}

} // namespace mpd
