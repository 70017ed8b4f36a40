#pragma once

#include "mpd/MpdStatus.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

// An MPD server driven as a player of the window's own wire: the window's commands ("00" to "06") are
// carried out with MPD's commands, and what the server does comes back as the arrivals the window
// already acts on (a list transfer, a title, a track end), so its handlers run unchanged over it.
//
// The user's queue stays theirs: a file to play is inserted right after the current song and played;
// an entry added so is removed from the queue once another song is current.
//
// Gapless advance: shortly before a song that Quillory started ends (kLeadSeconds, or at once for a
// shorter song), its track end is presented to the window early (earlyEnd). The window answers as it
// does at any track end, with the "01" of the entry it picks next; that answer, given while the owner
// has said answering(true), is not played at once but placed right after the current song, so the
// server goes on to it by itself. A "01" at any other time (Next, Back, a double-click) plays at once
// and takes the place of what was placed. The server's single mode is left alone: switching it while
// a song plays makes the server drop what it has buffered for the next. Each song gives one track end
// at most, early or (where the early one could not be given) when it ends; a song that another client skips away from or stops
// before that gives none, its successor showing only as a new title. A song another client started
// gives a track end only when the server stops after it.
class MpdPlayerLink : public QObject
{
    Q_OBJECT

public:
    // How long before a song's end the window is asked for the next entry.
    static constexpr double kLeadSeconds = 2.5;

    explicit MpdPlayerLink(QObject *parent = nullptr);

    // `password` is sent first, when the server asks for one; empty for none yet.
    void open(const QString &host, quint16 port);
    void close();
    bool isOpen() const { return m_mpd.isUp(); }
    MpdStatus &status() { return m_mpd; }

    // Carries out one command of the window's wire; false for one that is no command of it.
    bool send(const QByteArray &command);
    // Set by the owner while the window handles an early track end: a "01" sent meanwhile is the
    // entry to place next.
    void answering(bool on) { m_answering = on; }
    // The password the user gave after passwordNeeded.
    void givePassword(const QByteArray &password) { m_mpd.givePassword(password); }

signals:
    // The server greeted and its state has been read.
    void opened();
    // One arrival, as a player of the window's wire would send it.
    void arrival(const QByteArray &bytes);
    // The current song's end, told ahead of time: the owner delivers it as the track end arrival and
    // calls answering() around its handling.
    void earlyEnd();
    // The server has gone, or could not be reached.
    void gone();
    // The server asks for a password (and one was not given, or not enough); see MpdStatus.
    void passwordNeeded();
    // The server refused the password.
    void passwordRefused();

private:
    void stateChanged();
    void play(const QByteArray &file);
    void place(const QByteArray &file);
    void dropPlaced();
    int takeAdded(const QByteArray &answer);
    void sendList();
    void changeVolume(int step);
    bool isOurs(int songId) const { return m_added.contains(songId) || m_played.contains(songId); }
    void scheduleEarlyEnd();
    void presentEnd();

    MpdStatus m_mpd;
    QSet<int> m_added;  // not yet current
    QSet<int> m_played; // current now or before
    bool m_wasUp = false;
    bool m_answering = false;
    int m_lastSongId = -1;
    mpd::PlayState m_lastState = mpd::PlayState::Unknown;
    double m_lastElapsed = -1;
    double m_lastDuration = -1;
    QElapsedTimer m_lastSeen;
    int m_endedSongId = -1;    // the last song whose end the window has been told of
    int m_placedId = -1;       // the entry placed after the current song, not yet current
    bool m_placing = false;    // a placement is on its way to the server
    bool m_stoppedBeforePlaced = false; // the song ended (the server stopped) before the placement came
    QTimer m_endTimer;
};
