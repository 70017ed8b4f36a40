#include "mpdface.h"

#include "clientconnection.h"
#include "mpdack.h"
#include "mpdsession.h"
#include "playerlog.h"

#include <QDateTime>

using PlayerLog::escaped;

namespace {

struct NamedBit
{
    unsigned bit;
    QByteArrayView name;
};

constexpr NamedBit tagNames[] = {
    {SongTags::Artist, "Artist"}, {SongTags::Album, "Album"}, {SongTags::Title, "Title"},
    {SongTags::Track, "Track"},   {SongTags::Date, "Date"},
};

constexpr NamedBit subsystemNames[] = {
    {MpdSubsystem::Database, "database"},
    {MpdSubsystem::Update, "update"},
    {MpdSubsystem::StoredPlaylist, "stored_playlist"},
    {MpdSubsystem::Playlist, "playlist"},
    {MpdSubsystem::Player, "player"},
    {MpdSubsystem::Mixer, "mixer"},
    {MpdSubsystem::Output, "output"},
    {MpdSubsystem::Options, "options"},
    {MpdSubsystem::Partition, "partition"},
    {MpdSubsystem::Sticker, "sticker"},
    {MpdSubsystem::Subscription, "subscription"},
    {MpdSubsystem::Message, "message"},
    {MpdSubsystem::Neighbor, "neighbor"},
    {MpdSubsystem::Mount, "mount"},
};

} // namespace

QByteArrayView SongTags::tagName(Tag tag)
{
    for (const NamedBit &named : tagNames) {
        if (named.bit == tag)
            return named.name;
    }
    return {};
}

unsigned SongTags::tagByName(QByteArrayView name)
{
    for (const NamedBit &named : tagNames) {
        if (named.name.compare(name, Qt::CaseInsensitive) == 0)
            return named.bit;
    }
    return 0;
}

QByteArrayView MpdSubsystem::name(unsigned subsystem)
{
    for (const NamedBit &named : subsystemNames) {
        if (named.bit == subsystem)
            return named.name;
    }
    return {};
}

unsigned MpdSubsystem::byName(QByteArrayView name)
{
    for (const NamedBit &named : subsystemNames) {
        if (named.name == name)
            return named.bit;
    }
    return 0;
}

MpdFace::MpdFace(PlayerServer *server, QObject *parent)
    : QObject(parent)
    , m_server(server)
{
    m_uptime.start();
    m_databaseTime = QDateTime::currentSecsSinceEpoch();
    Playback *playback = server->playback();
    // Connected after the server's own handlers, so the server has already acted on each.
    connect(playback, &Playback::started, this, &MpdFace::onStarted);
    connect(playback, &Playback::stateChanged, this, &MpdFace::onStateChanged);
    connect(playback, &Playback::failed, this, &MpdFace::onFailed);
    connect(server, &PlayerServer::volumeChanged, this, [this] { notify(MpdSubsystem::Mixer); });
    // The folder is read in the background (on a "00", an update): a new list is a new database,
    // told at once to the sessions there are, and with none, built at the next command.
    connect(&server->library(), &MediaLibrary::listReady, this, [this](bool changed) {
        if (changed)
            m_wholeListing = {}; // the old folder's, not to be kept beside the new list
        if (changed && m_sessions.isEmpty())
            m_catalog.release();
        else if (changed)
            catalog();
    });
    server->setFace(this);
}

MpdFace::~MpdFace()
{
    m_server->setFace(nullptr);
}

void MpdFace::takeClient(ClientConnection *client)
{
    auto *session = new MpdSession(this, client);
    m_sessions.append(session);
    connect(session, &QObject::destroyed, this, [this, session] { m_sessions.removeOne(session); });
}

// A "01": the file becomes the queue's current song, right after the one it replaces; a song
// chosen so before it leaves the queue once this one plays, so the queue keeps what MPD
// clients put in it and at most the one file a remote-control client is playing.
void MpdFace::chosenOverWire(const QByteArray &name, bool followsCurrent)
{
    const qsizetype current = m_queue.current();
    const int id = m_queue.add(name, current >= 0 ? current + 1 : -1, true);
    notify(MpdSubsystem::Playlist);
    if (followsCurrent) {
        m_pendingId = id; // current once its first samples play
        return;
    }
    const int previous = m_queue.currentId();
    m_pendingId = 0;
    m_queue.setCurrentId(id);
    leave(previous);
    notify(MpdSubsystem::Player);
}

QByteArray MpdFace::followOn()
{
    if (m_pendingId != 0 && m_queue.positionOf(m_pendingId) >= 0) {
        // The song handed over failed before it started: what follows is what comes after it.
        const int previous = m_queue.currentId();
        m_queue.setCurrentId(std::exchange(m_pendingId, 0));
        leave(previous);
    }
    m_pendingId = 0;
    const qsizetype next = m_queue.followOn();
    if (next < 0)
        return {};
    if (m_queue.single() == PlayQueue::Single::Oneshot) {
        m_queue.setSingle(PlayQueue::Single::Off);
        notify(MpdSubsystem::Options);
    }
    m_pendingId = m_queue.at(next).id;
    PlayerLog::event("mpd-queue-next " + QByteArray::number(next) + ' ' + escaped(m_queue.at(next).name));
    return m_queue.at(next).name;
}

CatalogView &MpdFace::catalog()
{
    const int before = m_catalog.generation();
    m_catalog.refresh(m_server->library());
    if (m_catalog.generation() != before && before != 0) {
        m_databaseTime = QDateTime::currentSecsSinceEpoch();
        notify(MpdSubsystem::Database);
    }
    return m_catalog;
}

const SongTags *MpdFace::known(const QByteArray &name) const
{
    const auto it = m_known.constFind(name);
    return it == m_known.cend() ? nullptr : &*it;
}

QByteArrayView MpdFace::stateName() const
{
    switch (m_server->playback()->state()) {
    case Playback::State::Stopped: return "stop";
    case Playback::State::Paused: return "pause";
    case Playback::State::Starting:
    case Playback::State::Playing: return "play";
    }
    return "stop";
}

qint64 MpdFace::playtimeSeconds() const
{
    return (m_playedMs + (m_playing.isValid() ? m_playing.elapsed() : 0)) / 1000;
}

void MpdFace::playPosition(qsizetype position)
{
    const PlayQueue::Entry entry = m_queue.at(position);
    const int previous = m_queue.currentId();
    m_queue.setCurrentId(entry.id);
    m_pendingId = 0;
    QByteArray refusal;
    PlayerLog::event("mpd-play " + QByteArray::number(position) + ' ' + escaped(entry.name));
    if (!m_server->playEntry(entry.name, &refusal))
        throw MpdAck{MpdAck::NoExist, "Cannot play " + entry.name + ": " + refusal};
    if (previous != entry.id)
        leave(previous);
    notify(MpdSubsystem::Player);
}

void MpdFace::stop()
{
    m_pendingId = 0;
    m_server->stop();
}

void MpdFace::notify(unsigned subsystems)
{
    const QList<MpdSession *> sessions = m_sessions; // an answer may close a session that reads nothing
    for (MpdSession *session : sessions)
        session->notify(subsystems);
}

int MpdFace::update()
{
    m_server->library().refresh(); // the new list, if any, comes in the background
    catalog();
    notify(MpdSubsystem::Update);
    return ++m_updateJob;
}

// A track has started: the song handed over is now the current one.
void MpdFace::onStarted()
{
    if (m_pendingId != 0 && m_queue.positionOf(m_pendingId) >= 0) {
        const int previous = m_queue.currentId();
        m_queue.setCurrentId(std::exchange(m_pendingId, 0));
        leave(previous);
    }
    m_pendingId = 0;
    remember(m_server->currentName());
    notify(MpdSubsystem::Player);
}

void MpdFace::onStateChanged()
{
    const Playback::State state = playback().state();
    const bool playing = state == Playback::State::Playing;
    if (playing && !m_playing.isValid())
        m_playing.start();
    else if (!playing && m_playing.isValid()) {
        m_playedMs += m_playing.elapsed();
        m_playing.invalidate();
    }
    if (state != m_lastState) {
        m_lastState = state;
        notify(MpdSubsystem::Player);
    }
}

void MpdFace::onFailed(const QString &reason)
{
    m_error = "Cannot play " + m_server->currentName() + ": " + reason.toUtf8();
    notify(MpdSubsystem::Player);
}

// The song at `id` is no longer the current one: a file a remote-control client chose leaves
// the queue, and so does every song in consume mode.
void MpdFace::leave(int id)
{
    const qsizetype position = m_queue.positionOf(id);
    if (position < 0 || !(m_queue.at(position).overWire || m_queue.consume()))
        return;
    m_queue.remove(position, position + 1);
    notify(MpdSubsystem::Playlist);
}

void MpdFace::rememberCurrent()
{
    if (playback().state() != Playback::State::Stopped)
        remember(m_server->currentName());
}

// Keeps the tags and the length that the current track has shown.
void MpdFace::remember(const QByteArray &name)
{
    if (name.isEmpty())
        return;
    if (m_known.size() >= maxKnownSongs && !m_known.contains(name))
        m_known.clear();
    SongTags &song = m_known[name];
    song.tags = playback().tags();
    const qint64 duration = playback().durationMs();
    if (duration >= 0)
        song.durationMs = duration;
}
