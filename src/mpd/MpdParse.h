#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// What a player's MPD face reports, read from its answers. Free functions over the bytes of one
// answer (the "name: value" lines before its "OK"), so they are tested without a connection.
namespace mpd {

enum class PlayState { Unknown, Stopped, Playing, Paused };

// The answer to "status", as far as the window and the desktop use it.
struct PlayerStatus
{
    PlayState state = PlayState::Unknown;
    int volume = -1;       // 0..100; -1 while the player has no mixer
    bool random = false;
    double elapsed = -1;   // seconds into the current song; -1 when none
    double duration = -1;  // seconds; -1 when unknown
    int songId = -1;       // the current song's id in the queue; -1 when none

    bool operator==(const PlayerStatus &) const = default;
};

// The answer to "currentsong".
struct Song
{
    QString file;
    QString title;
    QString artist;
    QString album;
    double duration = -1;
    int id = -1;

    bool operator==(const Song &) const = default;
};

PlayerStatus parseStatus(const QByteArray &answer);
Song parseSong(const QByteArray &answer);
// The subsystems an "idle" answer names ("changed: player" lines).
QStringList parseChanged(const QByteArray &answer);

// The protocol version of a greeting ("OK MPD 0.23.0"); nothing when the line is not one.
std::optional<QString> greetingVersion(QByteArrayView line);

// How the window names a song: "Artist – Title" when its tags have both, else the title, else the
// file's name without its folders; empty for no song.
QString displayTitle(const Song &song);

// "1:05", "12:00", "1:02:03"; negative seconds give "-:--".
QString formatTime(double seconds);

// Where the song stands `sinceStatusMs` after the status was read: the elapsed time moves only while
// it plays, and never past the duration.
double elapsedAt(const PlayerStatus &status, qint64 sinceStatusMs);

} // namespace mpd
