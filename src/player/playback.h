#pragma once

#include <QObject>
#include <QString>

#include <gst/gst.h>

#include <atomic>
#include <memory>

// Plays one file at a time through a GStreamer playbin, with the chosen audio sink and no
// video output. Bus messages are handed over to the Qt event loop, so every signal is
// emitted on the thread that owns this object.
class Playback : public QObject
{
    Q_OBJECT

public:
    enum class State { Stopped, Starting, Playing, Paused };

    // Builds the pipeline. `audioSink` is a gst-launch style description such as
    // "fakesink sync=true"; empty means the system's audio output. Returns nullptr and
    // sets `error` when GStreamer cannot build it.
    static std::unique_ptr<Playback> create(const QString &audioSink, QString *error);
    ~Playback() override;

    State state() const { return m_state; }

    void playFile(const QByteArray &path); // from its beginning
    void pause();
    void resume();
    void stop();
    void setVolume(int percent); // 0..100 on the cubic scale that desktop mixers use

signals:
    // The file has started (prerolled); `tagTitle` is its title tag, empty if it has none.
    void started(const QString &tagTitle);
    void ended();
    void failed(const QString &message);

private:
    explicit Playback(GstElement *playbin);
    static GstBusSyncReply onSyncMessage(GstBus *bus, GstMessage *message, gpointer self);
    void drainBus();
    void handleMessage(GstMessage *message);
    void toNull();

    GstElement *m_playbin = nullptr;
    GstBus *m_bus = nullptr;
    State m_state = State::Stopped;
    QString m_tagTitle;
    bool m_pausedWhileStarting = false;
    std::atomic_bool m_drainQueued = false;
};
