#pragma once

#include "mpd/MpdStatus.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>

// An MPD server driven as a player of the window's own wire: the window's commands ("00" to "06") are
// carried out with MPD's commands, and what the server does comes back as the arrivals the window
// already acts on (a list transfer, a title, a track end), so its handlers run unchanged over it.
//
// The user's queue stays theirs: a file to play is inserted right after the current song and played;
// an entry added so is removed from the queue once another song is current. The server is asked to
// stop after each song ("single oneshot"), so that the window, not the server, picks what comes next;
// a song that plays to its end gives one track end, a song that another client skips away from or
// stops gives none (its successor shows only as a new title).
class MpdPlayerLink : public QObject
{
    Q_OBJECT

public:
    explicit MpdPlayerLink(QObject *parent = nullptr);

    void open(const QString &host, quint16 port);
    void close();
    bool isOpen() const { return m_mpd.isUp(); }
    MpdStatus &status() { return m_mpd; }

    // Carries out one command of the window's wire; false for one that is no command of it.
    bool send(const QByteArray &command);

signals:
    // The server greeted and its state has been read.
    void opened();
    // One arrival, as a player of the window's wire would send it.
    void arrival(const QByteArray &bytes);
    // The server has gone, or could not be reached.
    void gone();

private:
    void stateChanged();
    void play(const QByteArray &file);
    void sendList();
    void changeVolume(int step);

    MpdStatus m_mpd;
    QSet<int> m_added;  // not yet current
    QSet<int> m_played; // current now or before
    bool m_wasUp = false;
    int m_lastSongId = -1;
    mpd::PlayState m_lastState = mpd::PlayState::Unknown;
    double m_lastElapsed = -1;
    double m_lastDuration = -1;
    QElapsedTimer m_lastSeen;
    int m_endedSongId = -1;
};
