#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Plays one file at a time through a GStreamer playbin, with the chosen audio sink and no
// video output. Every bus message is handled by a bus watch on the main context (which the
// Qt event loop runs), so each is seen once, in order, and every signal is emitted on the
// thread that owns this object.
//
// When a track is about to finish, `ended` is emitted while the track still plays: a file
// given to playFile within handOverWaitMs then follows it without a gap, and `started` is
// emitted when its first samples reach the audio output.
// What a track's stream tags say about it; empty where they say nothing.
struct TrackTags
{
    QString title;
    QString artist;
    QString album;
    QString track; // as the tag has it: "3", or "3/12" with the count
    QString date;
    uint bitrate = 0; // bits per second, nominal where the stream gives no other

    bool isEmpty() const { return title.isEmpty() && artist.isEmpty() && album.isEmpty() && track.isEmpty() && date.isEmpty(); }
};

// The format of the samples reaching the output, where known.
struct AudioFormat
{
    int rate = 0;
    int bits = 0;
    int channels = 0;
};

class Playback : public QObject
{
    Q_OBJECT

public:
    enum class State { Stopped, Starting, Playing, Paused };

    // How long a track about to finish holds its last samples back for the next file. Beyond
    // this the track ends as if no next file were coming. A track read to its end before its
    // first samples were heard (a short one, queued behind the one before) is told as ended only
    // once it starts, and waits this long from then.
    static constexpr int handOverWaitMs = 400;
    // A second answer naming the file already handed over, within this time, is the same answer.
    static constexpr int repeatAnswerMs = 2000;
    // A file handed over whose samples have not begun within this time while playing (some
    // demuxers stall in a gapless switch) is started again from its beginning.
    static constexpr int handOverStartMs = 1500;
    // A file that has not started this long after it was asked for is given up (a pipeline
    // that hangs must not keep the player from everything else).
    static constexpr int startTimeoutMs = 5000;

    // Builds the pipeline. `audioSink` is a gst-launch style description such as
    // "fakesink sync=true"; empty means the system's audio output. Returns nullptr and
    // sets `error` when GStreamer cannot build it.
    static std::unique_ptr<Playback> create(const QString &audioSink, QString *error);
    ~Playback() override;

    State state() const { return m_state; }
    // True when the system's audio output was asked for and there is only a silent dummy
    // (no sound device or sound server). Opens the output once to find out.
    bool outputIsDummy() const;

    // Plays a file, named by its path in the file system's bytes, from its beginning; while
    // the current track is about to finish it is handed over to follow that track gaplessly,
    // and once that time has passed it starts when the track has played out.
    void playFile(const QByteArray &path);
    // True when `path` is the file handed over to follow the current track, until its own end
    // has been announced (an answer after that is to the new end, not a repeat).
    bool isNext(const QByteArray &path) const;
    // True while the track about to finish waits for the next file (playFile hands it over).
    bool isAwaitingNext();
    // Lets a track that is about to finish end now: no next file is coming.
    void declineNext();
    void pause();
    void resume();
    void stop();
    void setVolume(int percent); // 0..100 on the cubic scale that desktop mixers use

    // The current track's tags, as far as they have arrived.
    const TrackTags &tags() const { return m_tags; }
    // Where the current track is, and how long it is; -1 where unknown (nothing playing).
    qint64 positionMs() const;
    qint64 durationMs() const;
    AudioFormat audioFormat() const;
    // Jumps within the current track. False when nothing plays, the stream cannot seek, or the
    // next track has already been handed over (the jump would come after its start).
    bool seek(qint64 positionMs);

signals:
    // The file has started (prerolled, or its first samples reached the output after a
    // gapless hand-over); `tagTitle` is its title tag, empty if it has none.
    void started(const QString &tagTitle);
    // Once per track: when it is about to finish, or at its end if that came first.
    void ended();
    // The file cannot be played; `reason` is short and plain ("no decoder for AAC audio").
    void failed(const QString &reason);
    // state() changed.
    void stateChanged();

private:
    enum class Window { Closed, Open, HandedOver };

    Playback(GstElement *playbin, GstElement *audioSink, bool systemOutput);
    static gboolean onBusMessage(GstBus *bus, GstMessage *message, gpointer self);
    static void onAboutToFinish(GstElement *playbin, gpointer self);
    static GstPadProbeReturn onSinkData(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    void postNotice(const char *name);
    void drainBus();
    void handleMessage(GstMessage *message);
    void handleNotice(const GstStructure *notice);
    void announceEnd();
    void onHandOverStalled();
    void onStartTimedOut();
    void toNull();
    void setState(State state);
    bool startSeek(qint64 positionMs);
    QByteArray openForPlaying(const QByteArray &path, QString *reason);
    void closeFiles();

    GstElement *m_playbin = nullptr;
    GstBus *m_bus = nullptr;
    guint m_busWatch = 0;
    // Errors made before this sequence number are of a file that was stopped since.
    guint32 m_firstLiveSeqnum = 0;
    GstPad *m_sinkPad = nullptr;
    gulong m_sinkProbe = 0;
    GstElement *m_audioSink = nullptr;
    bool m_systemOutput = false;

    // Owned by the thread of this object.
    State m_state = State::Stopped;
    TrackTags m_tags;
    QString m_missingPlugin;
    bool m_pausedWhileStarting = false;
    bool m_endAnnounced = false;    // `ended` has been emitted for the current track
    bool m_endAfterStart = false;   // the track was about to finish before it had started
    bool m_switchPending = false;   // a next file has been handed over and has not started yet
    bool m_collectingTags = false;  // its stream has begun: its tags are arriving
    QByteArray m_nextPath;
    QByteArray m_afterEnd; // a file asked for while the track plays out its last samples
    qint64 m_seekMs = -1;  // where a jump under way goes, until it is done
    QElapsedTimer m_handedOver;
    QTimer m_handOverWatch;
    QTimer m_startWatch;
    // The files being played, held open so that the pipeline reads exactly the file that was
    // checked (through its /proc/self/fd link), whatever happens to its name meanwhile.
    int m_currentFd = -1;
    int m_nextFd = -1;

    // Shared with the streaming thread that waits in about-to-finish.
    std::mutex m_handOverMutex;
    std::condition_variable m_handOverChanged;
    Window m_window = Window::Closed;
    std::chrono::steady_clock::time_point m_handOverDeadline; // the window closes then
    bool m_stopping = false;
    QByteArray m_handOverUri;

    // Set by the streaming thread at a new stream, cleared at its first buffer.
    std::atomic_bool m_newStream = false;
};
