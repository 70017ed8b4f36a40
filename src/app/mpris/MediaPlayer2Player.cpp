/*
 * Turns calls on the player interface into presses of the main window's transport buttons. Queries
 * are answered at the moment of asking, through Mpris2, from the window's buttons or the last
 * command sent, so no state is kept here. The action slots go through click(), which drops a call
 * without an error when Mpris2::mayClick refuses it.
 */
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
    return m_owner->window()->cmdNext->isEnabled();
}

bool MediaPlayer2Player::CanGoPrevious() const
{
    return m_owner->window()->cmdBack->isEnabled();
}

bool MediaPlayer2Player::CanPlay() const
{
    return m_owner->window()->cmdPlay->isEnabled();
}

bool MediaPlayer2Player::CanPause() const
{
    return m_owner->window()->cmdPause->isEnabled();
}

bool MediaPlayer2Player::CanControl() const
{
    // Control has no state of its own: it follows cmdPlay, so this and CanPlay() give the same
    // answer.
    return m_owner->window()->cmdPlay->isEnabled();
}

// Runs a button's click handler, as a click would: only while the button could be clicked.
void MediaPlayer2Player::click(PictureButton *frmMain::*button, void (frmMain::*handler)())
{
    frmMain *w = m_owner->window();
    if (m_owner->mayClick(w->*button))
        (w->*handler)();
}

void MediaPlayer2Player::Next()
{
    click(&frmMain::cmdNext, &frmMain::cmdNext_Click);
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
    // The status comes from the last command sent, so Paused and Stopped both lead to Play().
    if (m_owner->playbackStatus() == Mpris2::kPlaying)
        Pause();
    else
        Play();
}

void MediaPlayer2Player::Stop()
{
    click(&frmMain::cmdStop, &frmMain::cmdStop_Click);
}

void MediaPlayer2Player::Play()
{
    click(&frmMain::cmdPlay, &frmMain::cmdPlay_Click);
}
