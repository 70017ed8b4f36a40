#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class MpdStatus;
class QLabel;
class SettingsStore;
class TrackProgress;
class frmMain;

// What plays, shown in the window where the player has an MPD face: a thin bar and the time under the
// title (a click or drag on the bar seeks), the volume level for a moment when it changes (and in the
// volume buttons' tips and accessible descriptions), "Artist – Title" where the tags have both, and a
// paused song dimmed. Without a face nothing of it shows and the window is as it always was.
//
// The face is looked for once each time the window's connection comes up, on the same host.
class PlayerStateView : public QObject
{
    Q_OBJECT

public:
    static inline const QString kMpdPortKey = QStringLiteral("MpdPort");
    // How long a volume change stays in the time's place.
    static constexpr int kVolumeShownMs = 2000;

    PlayerStateView(frmMain *window, SettingsStore *settings);
    ~PlayerStateView() override;

    MpdStatus *mpd() const { return m_mpd; }
    TrackProgress *progress() const { return m_progress; }
    QLabel *timeLabel() const { return m_time; }

    // The port that discovery found in the player's announcement (TXT "mpd=PORT"); 0 for none.
    void setDiscoveredMpdPort(quint16 port);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectionUp();
    void connectionDown();
    void faceChanged();
    void showTime();
    void showVolume(int percent);
    void titleShown(const QString &title);
    void applyTitle();

    frmMain *m_window;
    SettingsStore *m_settings;
    MpdStatus *m_mpd;
    TrackProgress *m_progress;
    QLabel *m_time;
    QTimer m_tick;
    QTimer m_volumeShown;
    int m_volume = -1;
    QString m_songKey;
    bool m_paused = false;
};
