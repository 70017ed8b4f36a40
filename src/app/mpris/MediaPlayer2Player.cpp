#include "app/mpris/MediaPlayer2Player.h"

#include "app/mpris/Mpris2.h"
#include "ui/PictureButton.h"
#include "ui/frmMain.h"

MediaPlayer2Player::MediaPlayer2Player(Mpris2 *owner) : QDBusAbstractAdaptor(owner), m_owner(owner) {}

QString MediaPlayer2Player::PlaybackStatus() const
{
    return m_owner->playbackStatus();
}

QVariantMap MediaPlayer2Player::Metadata() const
{
    return m_owner->metadata();
}

bool MediaPlayer2Player::CanGoNext() const
{
    return m_owner->mayClick(m_owner->window()->cmdNext);
}

bool MediaPlayer2Player::CanGoPrevious() const
{
    return m_owner->mayClick(m_owner->window()->cmdBack);
}

bool MediaPlayer2Player::CanPlay() const
{
    return m_owner->mayClick(m_owner->window()->cmdPlay);
}

bool MediaPlayer2Player::CanPause() const
{
    return m_owner->mayClick(m_owner->window()->cmdPause);
}

bool MediaPlayer2Player::CanSeek() const
{
    return m_owner->canSeek();
}

double MediaPlayer2Player::Volume() const
{
    return m_owner->volume();
}

void MediaPlayer2Player::setVolume(double volume)
{
    m_owner->setVolume(volume);
}

qlonglong MediaPlayer2Player::Position() const
{
    return m_owner->position();
}

bool MediaPlayer2Player::Shuffle() const
{
    return m_owner->window()->blnRandom;
}

// Random mode is the window's own (Next picks at random); the Randomize button switches it.
void MediaPlayer2Player::setShuffle(bool on)
{
    if (m_owner->window()->blnRandom != on)
        click(&frmMain::cmdRandomize, &frmMain::cmdRandomize_Click);
}

// Runs a button's click handler, as a click would: only while the button could be clicked.
bool MediaPlayer2Player::click(PictureButton *frmMain::*button, void (frmMain::*handler)())
{
    frmMain *w = m_owner->window();
    if (!m_owner->mayClick(w->*button))
        return false;
    (w->*handler)();
    return true;
}

void MediaPlayer2Player::refuse()
{
    m_owner->refuseCall();
}

void MediaPlayer2Player::Next()
{
    if (!click(&frmMain::cmdNext, &frmMain::cmdNext_Click))
        refuse();
}

void MediaPlayer2Player::Previous()
{
    click(&frmMain::cmdBack, &frmMain::cmdBack_Click);
}

void MediaPlayer2Player::Pause()
{
    click(&frmMain::cmdPause, &frmMain::cmdPause_Click);
}

// One key for both: pause what is playing, otherwise play.
void MediaPlayer2Player::PlayPause()
{
    const bool done = m_owner->playbackStatus() == Mpris2::kPlaying
                        ? click(&frmMain::cmdPause, &frmMain::cmdPause_Click)
                        : click(&frmMain::cmdPlay, &frmMain::cmdPlay_Click);
    if (!done)
        refuse();
}

void MediaPlayer2Player::Stop()
{
    if (!click(&frmMain::cmdStop, &frmMain::cmdStop_Click))
        refuse();
}

// A jump from here, in microseconds; past the end it is the next track, before the start the start.
void MediaPlayer2Player::Seek(qlonglong Offset)
{
    if (!m_owner->canSeek())
        return;
    const qlonglong to = m_owner->position() + Offset;
    if (to >= m_owner->length())
        click(&frmMain::cmdNext, &frmMain::cmdNext_Click);
    else
        m_owner->seekTo(qMax<qlonglong>(0, to));
}

// Ignored unless it names the current track and a place within it, as the interface says.
void MediaPlayer2Player::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
{
    if (!m_owner->canSeek() || TrackId.path() != m_owner->trackId() || Position < 0 || Position > m_owner->length())
        return;
    m_owner->seekTo(Position);
}

void MediaPlayer2Player::Play()
{
    click(&frmMain::cmdPlay, &frmMain::cmdPlay_Click);
}
