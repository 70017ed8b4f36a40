/*
 * Puts the main window's playback state on the D-Bus session bus as an MPRIS player and answers
 * what the desktop asks for. State comes from the MPD face while it is up and the window's
 * connection is open; otherwise it is estimated from the commands sent through Winsock, the titles
 * shown and a local clock. Every source of change ends in schedulePublish(), which arms one timer;
 * publish() then takes a snapshot, compares it with the previous one and sends only the
 * differences. The two adaptors hold no state and call back into this object.
 */
#include "app/mpris/Mpris2.h"

#include "app/mpris/MediaPlayer2.h"
#include "app/mpris/MediaPlayer2Player.h"
#include "connection/Winsock.h"
#include "mpd/MpdStatus.h"
#include "ui/PictureButton.h"
#include "ui/PlayerStateView.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <QUrl>

#include <cmath>

const QString Mpris2::kServiceName = QStringLiteral("org.mpris.MediaPlayer2.quillory");
const QString Mpris2::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Mpris2::kPlaying = QStringLiteral("Playing");
const QString Mpris2::kPaused = QStringLiteral("Paused");
const QString Mpris2::kStopped = QStringLiteral("Stopped");

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Tells the desktop which player properties changed and their new values.
void sendPropertiesChanged(QDBusConnection &bus, const QVariantMap &changed)
{
    // The arguments follow the standard signal's order: interface name, changed values, then names
    // of properties invalidated without a value. That last list stays empty because each change is
    // sent with its new value.
    QDBusMessage signal = QDBusMessage::createSignal(Mpris2::kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    bus.send(signal);
}

} // namespace

Mpris2::Mpris2(frmMain *window, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_bus(bus)
    , m_root(new MediaPlayer2(this))
    , m_player(new MediaPlayer2Player(this))
    , m_status(kStopped)
{
    connect(window->Winsock, &Winsock::dataSent, this, &Mpris2::commandSent);
    connect(window->Winsock, &Winsock::connected, this, &Mpris2::connectionChanged);
    connect(window->Winsock, &Winsock::closed, this, &Mpris2::connectionChanged);
    // A refused call reports an error too, but leaves an open connection as it was.
    connect(window->Winsock, &Winsock::error, this, [this] {
        // The error can arrive while the connection is still open; resetting then would report
        // Stopped and lose the position of a track that is still playing.
        if (!isConnected())
            connectionChanged();
    });
    connect(window, &frmMain::trackTitleShown, this, &Mpris2::titleShown);
    for (PictureButton *b : window->transportButtons())
        b->installEventFilter(this);
    // Random mode shows on the Randomize button's face.
    connect(window->cmdRandomize, &PictureButton::pictureShown, this, &Mpris2::schedulePublish);
    // A modal box coming or going changes what may be clicked.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &Mpris2::schedulePublish);
    // Without a stateView no face is set, so hasFace() stays false and status, title and position
    // rest on the estimate alone.
    if (window->stateView) {
        m_face = window->stateView->mpd();
        connect(m_face, &MpdStatus::upChanged, this, &Mpris2::schedulePublish);
        connect(m_face, &MpdStatus::changed, this, &Mpris2::schedulePublish);
        connect(m_face, &MpdStatus::seeked, m_player, [this](double seconds) {
            emit m_player->Seeked(qlonglong(seconds * 1e6));
        });
    }
    // The baseline for the first publish(), which then sends only what changed since construction.
    // It is taken after the face is set, because current() reads through it.
    m_published = current();
    m_publishTimer.setSingleShot(true);
    connect(&m_publishTimer, &QTimer::timeout, this, &Mpris2::publish);

    if (!m_bus.isConnected()) {
        m_unavailable = QStringLiteral("no D-Bus session bus");
        return;
    }
    // The object is registered before the name is requested, so a client that reacts to the name
    // appearing already finds the interfaces there. ExportAdaptors exposes only the adaptors, not
    // this object's own slots.
    if (!m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        m_unavailable = QStringLiteral("could not register %1 on the session bus").arg(kObjectPath);
        return;
    }
    // The fallback when another process holds the plain name: process 4711 asks for the name
    // ending in .instance4711. The first name obtained is kept in m_service, which stays empty if
    // neither is, and publish() then sends nothing.
    const QString instance = kServiceName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    for (const QString &name : {kServiceName, instance}) {
        if (m_bus.registerService(name)) {
            m_service = name;
            return;
        }
    }
    m_unavailable = QStringLiteral("could not own %1 on the session bus").arg(kServiceName);
    m_bus.unregisterObject(kObjectPath);
}

Mpris2::~Mpris2()
{
    if (m_service.isEmpty())
        return;
    m_bus.unregisterService(m_service);
    m_bus.unregisterObject(kObjectPath);
}

bool Mpris2::mayClick(const QWidget *button) const
{
    // A modal box keeps the buttons from being clicked; a key must not slip a handler in under it.
    return button->isEnabled() && !QApplication::activeModalWidget();
}

bool Mpris2::isConnected() const
{
    return m_window->Winsock->State() == Winsock::sckConnected;
}

// Every reader of m_face's data goes through this test first, as m_face may be null, and a face
// that is down or outlasts the connection must not be believed.
bool Mpris2::hasFace() const
{
    return m_face && m_face->isUp() && isConnected();
}

QString Mpris2::playbackStatus() const
{
    if (!isConnected())
        return kStopped;
    if (!hasFace())
        return m_status;
    switch (m_face->status().state) {
    case mpd::PlayState::Playing:
        return kPlaying;
    case mpd::PlayState::Paused:
        return kPaused;
    default:
        return kStopped;
    }
}

// An empty result means there is no current track; metadata() is then empty too. With a face, song
// id 12 gives .../song/12 and a negative id gives .../song/none; without one, the third title
// shown gives .../track/3.
QString Mpris2::trackId() const
{
    if (hasFace()) {
        const mpd::Song &song = m_face->song();
        if (song.file.isEmpty())
            return {};
        // Song ids are the player's own and never reused for another song in its queue.
        return QStringLiteral("/org/quillory/Quillory/song/%1").arg(song.id >= 0 ? QString::number(song.id) : QStringLiteral("none"));
    }
    return m_track == 0 ? QString() : QStringLiteral("/org/quillory/Quillory/track/%1").arg(m_track);
}

QVariantMap Mpris2::metadata() const
{
    const QString id = trackId();
    if (id.isEmpty())
        return {};
    // Wrapped as QDBusObjectPath so that it travels as a D-Bus object path, the type MPRIS expects
    // here, and not as a plain string.
    QVariantMap m{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(id))}};
    if (!hasFace()) {
        m.insert(QStringLiteral("xesam:title"), m_title);
        return m;
    }
    const mpd::Song &song = m_face->song();
    m.insert(QStringLiteral("xesam:title"), song.title.isEmpty() ? mpd::displayTitle(song) : song.title);
    if (!song.artist.isEmpty())
        m.insert(QStringLiteral("xesam:artist"), QStringList{song.artist});
    if (!song.album.isEmpty())
        m.insert(QStringLiteral("xesam:album"), song.album);
    if (const qlonglong len = length(); len > 0)
        m.insert(QStringLiteral("mpris:length"), len);
    // The player's name for the file, as a URL reference (relative to its music folder unless it
    // names a stream).
    m.insert(QStringLiteral("xesam:url"), QString::fromLatin1(QUrl(song.file).toEncoded()));
    return m;
}

qlonglong Mpris2::position() const
{
    if (hasFace()) {
        const double at = m_face->elapsed();
        return at > 0 ? qlonglong(at * 1e6) : 0;
    }
    if (!isConnected())
        return 0;
    // The base holds the microseconds gathered up to the last pause, and the clock counts
    // milliseconds since. A base of 30,000,000 and 2,500 ms on the clock give 32,500,000; an
    // invalid clock means the position stands still.
    return m_positionBase + (m_positionClock.isValid() ? m_positionClock.elapsed() * 1000 : 0);
}

qlonglong Mpris2::length() const
{
    if (!hasFace())
        return 0;
    // The status's duration wins and the song's own is the fallback. If neither is positive the
    // length is 0, meaning unknown: metadata() leaves it out and canSeek() refuses.
    const double d = m_face->status().duration > 0 ? m_face->status().duration : m_face->song().duration;
    return d > 0 ? qlonglong(d * 1e6) : 0;
}

bool Mpris2::canSeek() const
{
    return hasFace() && length() > 0 && m_face->status().state != mpd::PlayState::Stopped && !QApplication::activeModalWidget();
}

void Mpris2::seekTo(qlonglong microseconds)
{
    if (canSeek())
        m_face->seek(microseconds / 1e6);
}

double Mpris2::volume() const
{
    if (hasFace() && m_face->status().volume >= 0)
        return m_face->status().volume / 100.0;
    // With no face, or one that reports a negative volume, the last known value stands, so losing
    // the face does not look like a volume change.
    return m_lastVolume;
}

void Mpris2::setVolume(double volume)
{
    // The last test is true only for NaN, which qBound would not bring into range. Other values
    // are clamped and rounded to a percentage: 0.456 becomes 46 and 1.7 becomes 100.
    if (!hasFace() || m_face->status().volume < 0 || QApplication::activeModalWidget() || volume != volume)
        return;
    m_face->setVolume(int(std::lround(qBound(0.0, volume, 1.0) * 100)));
}

void Mpris2::refuseCall()
{
    // An error reply needs a D-Bus call to answer; outside one this does nothing.
    if (calledFromDBus())
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("Not possible now"));
}

void Mpris2::raiseWindow()
{
    m_window->bringToFront();
}

// Follows what was asked of the remote player; every command goes out on its own.
void Mpris2::commandSent(const QByteArray &data)
{
    const QByteArray code = data.left(2);
    // Both codes mean Playing, but only 02 restarts a halted clock, continuing from the stored
    // base. After 01 the clock waits for titleShown(), which starts it from zero.
    if (code == "01" || code == "02") {
        m_status = kPlaying;
        if (code == "02" && m_track != 0 && !m_positionClock.isValid())
            m_positionClock.start();
    } else if (code == "03") {
        m_status = kPaused;
        // Must come before the clock is invalidated, since position() adds the clock's time. A
        // second pause finds the clock already invalid and keeps the same base.
        m_positionBase = position();
        m_positionClock.invalidate();
    } else if (code == "04") {
        m_status = kStopped;
        m_positionBase = 0;
        m_positionClock.invalidate();
    } else {
        return;
    }
    schedulePublish();
}

// A connection that comes up or goes down starts from Stopped: nothing has been asked on it yet.
void Mpris2::connectionChanged()
{
    m_status = kStopped;
    m_positionBase = 0;
    m_positionClock.invalidate();
    schedulePublish();
}

void Mpris2::titleShown(const QString &title)
{
    m_title = title;
    // Counts even when the same title is shown again, so a repeat gets a new track id and the
    // metadata differs from the last published.
    ++m_track;
    // A title is a track that has started.
    m_positionBase = 0;
    m_positionClock.start();
    schedulePublish();
}

bool Mpris2::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        schedulePublish();
    // The event is only observed; the base class returns false, so the button still handles it.
    return QObject::eventFilter(watched, event);
}

// The nine transport buttons change together and a handler may send more than one command: the
// desktop hears of it once, after the handler has run. A remote player that floods titles must not
// flood the session bus: changes are told at most ten times a second, and the last state always goes.
void Mpris2::schedulePublish()
{
    if (m_publishPosted)
        return;
    m_publishPosted = true;
    // Before anything has been sent, the full gap counts as elapsed and the timer fires on the
    // next pass of the event loop. With a gap of 100 ms and 30 ms elapsed, it waits 70.
    const qint64 since = m_lastPublish.isValid() ? m_lastPublish.elapsed() : kMinPublishGapMs;
    m_publishTimer.start(int(qBound<qint64>(0, kMinPublishGapMs - since, qint64(kMinPublishGapMs))));
}

// Position is left out on purpose of the comparison: it moves constantly, and MPRIS clients work
// it out themselves between Seeked signals.
Mpris2::Published Mpris2::current() const
{
    Published p;
    p.status = playbackStatus();
    p.metadata = metadata();
    p.volume = volume();
    p.canSeek = canSeek();
    p.shuffle = m_window->blnRandom;
    p.canControl = m_player->CanControl();
    p.canPlay = m_player->CanPlay();
    p.canPause = m_player->CanPause();
    p.canGoNext = m_player->CanGoNext();
    p.canGoPrevious = m_player->CanGoPrevious();
    return p;
}

void Mpris2::publish()
{
    // Cleared first, so that a change arriving from here on arms the timer again.
    m_publishPosted = false;
    if (!isConnected())
        m_status = kStopped;
    // Stored before the snapshot, so volume() has this value to fall back on once the face is
    // gone.
    if (hasFace() && m_face->status().volume >= 0)
        m_lastVolume = m_face->status().volume / 100.0;
    const Published now = current();
    QVariantMap changed;
    if (now.status != m_published.status)
        changed.insert(QStringLiteral("PlaybackStatus"), now.status);
    if (now.metadata != m_published.metadata)
        changed.insert(QStringLiteral("Metadata"), now.metadata);
    if (now.volume != m_published.volume)
        changed.insert(QStringLiteral("Volume"), now.volume);
    if (now.shuffle != m_published.shuffle)
        changed.insert(QStringLiteral("Shuffle"), now.shuffle);
    const auto flag = [&](const char *name, bool was, bool is) {
        if (was != is)
            changed.insert(QLatin1String(name), is);
    };
    flag("CanControl", m_published.canControl, now.canControl);
    flag("CanSeek", m_published.canSeek, now.canSeek);
    flag("CanPlay", m_published.canPlay, now.canPlay);
    flag("CanPause", m_published.canPause, now.canPause);
    flag("CanGoNext", m_published.canGoNext, now.canGoNext);
    flag("CanGoPrevious", m_published.canGoPrevious, now.canGoPrevious);
    m_published = now;
    if (!changed.isEmpty() && !m_service.isEmpty()) {
        sendPropertiesChanged(m_bus, changed);
        // Restarted only when a signal was sent; a pass that finds no difference does not delay
        // the next real change.
        m_lastPublish.start();
    }
}
