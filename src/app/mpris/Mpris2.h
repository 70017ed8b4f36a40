#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QString>
#include <QVariantMap>

class frmMain;
class MpdStatus;
class MediaPlayer2;
class MediaPlayer2Player;
class QWidget;

// Makes the main window a media player that the desktop can see and drive over D-Bus (MPRIS 2): media
// keys, the desktop's media controls and phone remotes reach the window's own click handlers. Where
// the player has an MPD face, the desktop is told what plays as the player reports it (state, place,
// length, tags, volume) and can seek and set the volume. Without one it is told only what is known:
// what Quillory last asked the remote player to do, the title it last reported, and the time since
// that title while nothing paused or stopped it.
//
// It owns org.mpris.MediaPlayer2.quillory on the given bus for as long as it lives (a second Quillory
// takes org.mpris.MediaPlayer2.quillory.instance<pid>). Without a bus it does nothing but say why.
class Mpris2 : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    static const QString kServiceName;
    static const QString kObjectPath;
    static const QString kPlaying;
    static const QString kPaused;
    static const QString kStopped;

    Mpris2(frmMain *window, const QDBusConnection &bus, QObject *parent = nullptr);
    ~Mpris2() override;

    // The name owned on the bus; empty when none could be had, and unavailable() says why.
    QString serviceName() const { return m_service; }
    QString unavailable() const { return m_unavailable; }

    frmMain *window() const { return m_window; }
    // True while the user could click the button: it is enabled and no box waits for an answer.
    bool mayClick(const QWidget *button) const;
    // With a face, the player's state. Without: "Playing" after a play entry ("01") or play ("02"),
    // "Paused" after pause ("03"), "Stopped" after stop ("04"). "Stopped" whenever the connection is not up.
    QString playbackStatus() const;
    // With a face, the current song's tags, length and file. Without: the last title the remote player
    // reported, as lblTrack shows it. Each under a track id of its own; empty until the first.
    QVariantMap metadata() const;
    QString trackId() const;
    // Microseconds into the track, and its length (0 when unknown).
    qlonglong position() const;
    qlonglong length() const;
    bool canSeek() const;
    void seekTo(qlonglong microseconds);
    // 0.0 to 1.0: the face's level, or the last one known; set only through a face.
    double volume() const;
    void setVolume(double volume);
    // Answers the method call being handled with an error: not possible now.
    void refuseCall();
    // Shows the window in front, unfolded.
    void raiseWindow();
    // True while a change waits to be told to the desktop (the desktop hears at most ten a second).
    bool hasUntoldChanges() const { return m_publishPosted; }

    // The shortest time between two change signals.
    static constexpr int kMinPublishGapMs = 100;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Published
    {
        QString status;
        QVariantMap metadata;
        double volume = 1.0;
        bool canSeek = false;
        bool shuffle = false;
        bool canControl = false;
        bool canPlay = false;
        bool canPause = false;
        bool canGoNext = false;
        bool canGoPrevious = false;
    };

    bool isConnected() const;
    void commandSent(const QByteArray &data);
    void connectionChanged();
    void titleShown(const QString &title);
    bool hasFace() const;
    void schedulePublish();
    void publish();
    Published current() const;

    frmMain *m_window;
    QDBusConnection m_bus;
    MediaPlayer2 *m_root;
    MediaPlayer2Player *m_player;
    QString m_service;
    QString m_unavailable;
    QString m_status;
    QString m_title;
    quint64 m_track = 0;
    MpdStatus *m_face = nullptr;
    double m_lastVolume = 1.0;
    // Without a face: the time since the last title, stopped by pause and stop.
    qlonglong m_positionBase = 0;
    QElapsedTimer m_positionClock;
    Published m_published;
    bool m_publishPosted = false;
    QTimer m_publishTimer;
    QElapsedTimer m_lastPublish;
};
