#pragma once

#include "catalogview.h"
#include "playback.h"
#include "playerserver.h"
#include "playqueue.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>

class ClientConnection;
class MpdSession;

// What is known of a song: its tags once it has played, and its length.
struct SongTags
{
    // The tags the face offers, as bits of a session's tag mask.
    enum Tag : unsigned {
        Artist = 1u << 0,
        Album = 1u << 1,
        Title = 1u << 2,
        Track = 1u << 3,
        Date = 1u << 4,
    };
    static constexpr unsigned allTags = Artist | Album | Title | Track | Date;
    static QByteArrayView tagName(Tag tag);
    // The tag of that name in any letter case ("artist"); 0 when the face has no such tag.
    static unsigned tagByName(QByteArrayView name);

    TrackTags tags;
    qint64 durationMs = -1;
};

// The subsystems that "idle" waits on, as bits.
namespace MpdSubsystem {
enum : unsigned {
    Database = 1u << 0,
    Update = 1u << 1,
    StoredPlaylist = 1u << 2,
    Playlist = 1u << 3,
    Player = 1u << 4,
    Mixer = 1u << 5,
    Output = 1u << 6,
    Options = 1u << 7,
    Partition = 1u << 8,
    Sticker = 1u << 9,
    Subscription = 1u << 10,
    Message = 1u << 11,
    Neighbor = 1u << 12,
    Mount = 1u << 13,
};
constexpr unsigned all = (1u << 14) - 1;
// "player" for Player; empty for none.
QByteArrayView name(unsigned subsystem);
unsigned byName(QByteArrayView name);
} // namespace MpdSubsystem

// The player's MPD face: serves the MPD protocol's clients on the same playback as the
// remote-control clients. It keeps the queue that the player goes on with by itself; a track
// end reaches the remote-control clients only when the queue has nothing after the song.
class MpdFace : public QObject, public PlayerFace
{
    Q_OBJECT

public:
    static constexpr int protocolMajor = 0;
    static constexpr int protocolMinor = 23;
    // Tags of this many songs at most are kept.
    static constexpr qsizetype maxKnownSongs = 10000;

    explicit MpdFace(PlayerServer *server, QObject *parent = nullptr);
    ~MpdFace() override;

    void takeClient(ClientConnection *client) override;
    void chosenOverWire(const QByteArray &name, bool followsCurrent) override;
    QByteArray followOn() override;

    PlayerServer &server() { return *m_server; }
    Playback &playback() { return *m_server->playback(); }
    PlayQueue &queue() { return m_queue; }
    // The folder's files, read again when the folder changed.
    CatalogView &catalog();

    // What is known of a file: the tags it played with, the length it had; nullptr when nothing is.
    const SongTags *known(const QByteArray &name) const;
    // Takes in what the playing track has shown since it started (a length known only now).
    void rememberCurrent();
    // "play", "pause" or "stop".
    QByteArrayView stateName() const;
    // The last error (a file that could not be played), until "clearerror".
    const QByteArray &error() const { return m_error; }
    void clearError() { m_error.clear(); }
    qint64 uptimeSeconds() const { return m_uptime.elapsed() / 1000; }
    qint64 playtimeSeconds() const;
    qint64 databaseUpdateTime() const { return m_databaseTime; }

    // Plays the queue's song at `position` from its start; MpdAck::NoExist when its file is gone.
    void playPosition(qsizetype position);
    // Stops, and forgets the song's place when the queue no longer holds it.
    void stop();
    // Tells every session's "idle" of a change.
    void notify(unsigned subsystems);
    // Reads the folder again; tells of "database" when it changed. Returns the job number.
    int update();

    // An answer kept until the folder changes (the whole folder's "listall"), shared by every client.
    struct KeptAnswer
    {
        int generation = -1;
        QByteArray text;
    };
    KeptAnswer &wholeListing() { return m_wholeListing; }

private:
    void onStarted();
    void onStateChanged();
    void onFailed(const QString &reason);
    void leave(int id);
    void remember(const QByteArray &name);
    void dropSession(MpdSession *session);

    PlayerServer *m_server;
    PlayQueue m_queue;
    CatalogView m_catalog;
    QHash<QByteArray, SongTags> m_known;
    QList<MpdSession *> m_sessions;
    int m_pendingId = 0; // the queue's song that follows the current one, handed over, not yet started
    QByteArray m_error;
    QElapsedTimer m_uptime;
    QElapsedTimer m_playing; // runs while something plays
    qint64 m_playedMs = 0;
    qint64 m_databaseTime = 0;
    int m_updateJob = 0;
    KeptAnswer m_wholeListing;
    Playback::State m_lastState = Playback::State::Stopped;
};
