#include "playback.h"

#include <gst/audio/audio.h>
#include <gst/audio/streamvolume.h>
#include <gst/pbutils/pbutils.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// playbin's "flags": the video and subtitle streams are never decoded.
constexpr guint playFlagVideo = 1u << 0;
constexpr guint playFlagText = 1u << 2;

// Notices that the streaming threads put on the bus, so they arrive in order with the rest.
constexpr const char noticeAboutToFinish[] = "quillory-about-to-finish";
constexpr const char noticeNewStream[] = "quillory-new-stream";
constexpr const char noticeFirstSamples[] = "quillory-first-samples";

// The child that autoaudiosink chose; it falls back to a fakesink when there is no device or server.
bool choosesDummy(GstElement *autoSink)
{
    if (gst_element_set_state(autoSink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(autoSink, GST_STATE_NULL);
        return true;
    }
    bool dummy = false;
    GstIterator *children = gst_bin_iterate_elements(GST_BIN(autoSink));
    GValue child = G_VALUE_INIT;
    while (gst_iterator_next(children, &child) == GST_ITERATOR_OK) {
        GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&child)));
        if (factory && qstrcmp(GST_OBJECT_NAME(factory), "fakesink") == 0)
            dummy = true;
        g_value_reset(&child);
    }
    g_value_unset(&child);
    gst_iterator_free(children);
    gst_element_set_state(autoSink, GST_STATE_NULL);
    return dummy;
}

// "no decoder for MPEG-4 AAC audio": what the missing plug-in would have done, in a few words.
QString missingPluginReason(GstMessage *message)
{
    const GstStructure *details = gst_message_get_structure(message);
    const gchar *type = gst_structure_get_string(details, "type");
    const GValue *detail = gst_structure_get_value(details, "detail");
    if (type && qstrcmp(type, "decoder") == 0 && detail && GST_VALUE_HOLDS_CAPS(detail)) {
        const GstCaps *caps = gst_value_get_caps(detail);
        gchar *codec = gst_pb_utils_get_codec_description(caps);
        QString reason;
        if (codec) {
            const GstStructure *media = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
            const bool audio = media && g_str_has_prefix(gst_structure_get_name(media), "audio/");
            reason = QStringLiteral("no decoder for %1%2").arg(QString::fromUtf8(codec), audio ? QStringLiteral(" audio") : QString());
        }
        g_free(codec);
        if (!reason.isEmpty())
            return reason;
    }
    gchar *description = gst_missing_plugin_message_get_description(message);
    const QString reason = QStringLiteral("no %1").arg(QString::fromUtf8(description ? description : "plug-in for it"));
    g_free(description);
    return reason;
}

// GStreamer's sentence ("Could not determine type of stream.") as the end of a short message.
QString plainReason(const QString &sentence)
{
    QString reason = sentence.trimmed();
    while (reason.endsWith(u'.'))
        reason.chop(1);
    if (reason.size() > 1 && reason.at(0).isUpper() && !reason.at(1).isUpper())
        reason[0] = reason.at(0).toLower();
    return reason.isEmpty() ? QStringLiteral("unknown error") : reason;
}

// GStreamer's own AIFF demuxer stalls when playbin reuses it for a later file; libav's does not.
void preferWorkingDemuxers()
{
    GstRegistry *registry = gst_registry_get();
    GstPluginFeature *stalling = gst_registry_lookup_feature(registry, "aiffparse");
    GstPluginFeature *working = gst_registry_lookup_feature(registry, "avdemux_aiff");
    if (stalling && working && gst_plugin_feature_get_rank(working) >= GST_RANK_MARGINAL)
        gst_plugin_feature_set_rank(stalling, GST_RANK_NONE);
    if (stalling)
        gst_object_unref(stalling);
    if (working)
        gst_object_unref(working);
}

// Fills in the fields still empty from one tag message: the first value of each wins.
void takeTags(const GstTagList *list, TrackTags *tags)
{
    const auto take = [list](const char *tag, QString *field) {
        gchar *value = nullptr;
        if (field->isEmpty() && gst_tag_list_get_string(list, tag, &value))
            *field = QString::fromUtf8(value);
        g_free(value);
    };
    take(GST_TAG_TITLE, &tags->title);
    take(GST_TAG_ARTIST, &tags->artist);
    take(GST_TAG_ALBUM, &tags->album);
    guint number = 0;
    if (tags->track.isEmpty() && gst_tag_list_get_uint(list, GST_TAG_TRACK_NUMBER, &number) && number > 0) {
        guint count = 0;
        tags->track = QString::number(number);
        if (gst_tag_list_get_uint(list, GST_TAG_TRACK_COUNT, &count) && count > 0)
            tags->track += u'/' + QString::number(count);
    }
    if (tags->date.isEmpty()) {
        GstDateTime *when = nullptr;
        GDate *date = nullptr;
        if (gst_tag_list_get_date_time(list, GST_TAG_DATE_TIME, &when)) {
            gchar *text = gst_date_time_to_iso8601_string(when);
            tags->date = QString::fromUtf8(text ? text : "");
            g_free(text);
            gst_date_time_unref(when);
        } else if (gst_tag_list_get_date(list, GST_TAG_DATE, &date)) {
            if (g_date_valid(date))
                tags->date = QString::asprintf("%04d-%02d-%02d", int(g_date_get_year(date)), int(g_date_get_month(date)),
                                               int(g_date_get_day(date)));
            g_date_free(date);
        }
    }
    guint bitrate = 0;
    if (gst_tag_list_get_uint(list, GST_TAG_BITRATE, &bitrate) && bitrate > 0)
        tags->bitrate = bitrate;
    else if (tags->bitrate == 0 && gst_tag_list_get_uint(list, GST_TAG_NOMINAL_BITRATE, &bitrate))
        tags->bitrate = bitrate;
}

} // namespace

std::unique_ptr<Playback> Playback::create(const QString &audioSink, QString *error)
{
    gst_pb_utils_init();
    preferWorkingDemuxers();
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        *error = QStringLiteral("GStreamer has no playbin element (is gstreamer1.0-plugins-base installed?)");
        return nullptr;
    }

    GstElement *sink = nullptr;
    const bool systemOutput = audioSink.trimmed().isEmpty();
    if (systemOutput) {
        sink = gst_element_factory_make("autoaudiosink", nullptr);
        if (!sink)
            *error = QStringLiteral("GStreamer has no autoaudiosink element (is gstreamer1.0-plugins-good installed?)");
    } else {
        GError *parseError = nullptr;
        sink = gst_parse_bin_from_description_full(audioSink.toUtf8().constData(), TRUE, nullptr,
                                                   GST_PARSE_FLAG_FATAL_ERRORS, &parseError);
        if (!sink)
            *error = QStringLiteral("bad audio sink \"%1\": %2")
                         .arg(audioSink, parseError ? QString::fromUtf8(parseError->message) : QString());
        g_clear_error(&parseError);
    }
    if (!sink) {
        gst_object_unref(playbin);
        return nullptr;
    }

    GstElement *videoSink = gst_element_factory_make("fakesink", nullptr);
    guint flags = 0;
    g_object_get(playbin, "flags", &flags, nullptr);
    g_object_set(playbin, "audio-sink", sink, "video-sink", videoSink, "flags",
                 flags & ~(playFlagVideo | playFlagText), nullptr);
    return std::unique_ptr<Playback>(new Playback(playbin, sink, systemOutput));
}

Playback::Playback(GstElement *playbin, GstElement *audioSink, bool systemOutput)
    : m_playbin(playbin)
    , m_bus(gst_element_get_bus(playbin))
    , m_sinkPad(gst_element_get_static_pad(audioSink, "sink"))
    , m_audioSink(audioSink)
    , m_systemOutput(systemOutput)
{
    m_busWatch = gst_bus_add_watch(m_bus, &Playback::onBusMessage, this);
    m_handOverWatch.setSingleShot(true);
    m_handOverWatch.setInterval(handOverStartMs);
    connect(&m_handOverWatch, &QTimer::timeout, this, &Playback::onHandOverStalled);
    m_startWatch.setSingleShot(true);
    m_startWatch.setInterval(startTimeoutMs);
    connect(&m_startWatch, &QTimer::timeout, this, &Playback::onStartTimedOut);
    g_signal_connect(m_playbin, "about-to-finish", G_CALLBACK(&Playback::onAboutToFinish), this);
    if (m_sinkPad)
        m_sinkProbe = gst_pad_add_probe(m_sinkPad,
                                        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST
                                                        | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                                        &Playback::onSinkData, this, nullptr);
}

Playback::~Playback()
{
    // Going to NULL joins the streaming threads, so no callback is under way after it.
    toNull();
    g_signal_handlers_disconnect_by_data(m_playbin, this);
    if (m_sinkPad) {
        gst_pad_remove_probe(m_sinkPad, m_sinkProbe);
        gst_object_unref(m_sinkPad);
    }
    g_source_remove(m_busWatch);
    gst_object_unref(m_bus);
    gst_object_unref(m_playbin);
}

bool Playback::outputIsDummy() const
{
    return m_systemOutput && m_state == State::Stopped && choosesDummy(m_audioSink);
}

// Runs on the main context, once for every message, in the order they were posted.
gboolean Playback::onBusMessage(GstBus *, GstMessage *message, gpointer data)
{
    auto *self = static_cast<Playback *>(data);
    self->handleMessage(message);
    // The rest that is waiting too, in this turn: a start takes a few dozen messages, and a
    // busy event loop must not make it wait a turn for each.
    self->drainBus();
    return TRUE;
}

// Runs on a streaming thread when the current file has been read to its end. The output still
// holds its last samples: wait a little for the next file, which then follows without a gap.
void Playback::onAboutToFinish(GstElement *playbin, gpointer data)
{
    auto *self = static_cast<Playback *>(data);
    std::unique_lock lock(self->m_handOverMutex);
    if (self->m_stopping)
        return;
    self->m_window = Window::Open;
    self->m_handOverUri.clear();
    self->m_handOverDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(handOverWaitMs);
    self->postNotice(noticeAboutToFinish);
    // The deadline moves when the end is told only later, at the track's start.
    while (self->m_window == Window::Open && !self->m_stopping
           && std::chrono::steady_clock::now() < self->m_handOverDeadline)
        self->m_handOverChanged.wait_until(lock, self->m_handOverDeadline);
    if (self->m_window == Window::HandedOver && !self->m_stopping)
        g_object_set(playbin, "uri", self->m_handOverUri.constData(), nullptr);
    self->m_window = Window::Closed;
}

// Runs on the streaming thread that feeds the output: marks where each new stream's samples begin.
GstPadProbeReturn Playback::onSinkData(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *self = static_cast<Playback *>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_STREAM_START) {
            self->m_newStream = true;
            self->postNotice(noticeNewStream);
        }
    } else if (self->m_newStream.exchange(false)) {
        self->postNotice(noticeFirstSamples);
    }
    return GST_PAD_PROBE_OK;
}

void Playback::postNotice(const char *name)
{
    gst_element_post_message(m_playbin,
                             gst_message_new_application(GST_OBJECT(m_playbin), gst_structure_new_empty(name)));
}

// Handles what is on the bus now, before the watch would; used where a call must report at once.
void Playback::drainBus()
{
    while (GstMessage *message = gst_bus_pop(m_bus)) {
        handleMessage(message);
        gst_message_unref(message);
    }
}

void Playback::handleMessage(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_TAG:
        if (m_state == State::Starting || m_collectingTags) {
            GstTagList *tags = nullptr;
            gst_message_parse_tag(message, &tags);
            takeTags(tags, &m_tags);
            gst_tag_list_unref(tags);
        }
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (m_state == State::Starting) {
            m_startWatch.stop();
            setState(m_pausedWhileStarting ? State::Paused : State::Playing);
            emit started(m_tags.title);
            if (m_seekMs >= 0 && m_state != State::Stopped)
                startSeek(m_seekMs); // asked for before the file had started
            if (m_endAfterStart && m_state != State::Stopped)
                announceEnd();
        } else {
            m_seekMs = -1; // the jump is done
        }
        break;
    case GST_MESSAGE_APPLICATION:
        handleNotice(gst_message_get_structure(message));
        break;
    case GST_MESSAGE_ELEMENT:
        if (gst_is_missing_plugin_message(message) && m_missingPlugin.isEmpty())
            m_missingPlugin = missingPluginReason(message);
        break;
    case GST_MESSAGE_EOS: {
        const bool announced = m_endAnnounced;
        const QByteArray afterEnd = m_afterEnd;
        toNull();
        if (!announced)
            emit ended();
        else if (!afterEnd.isEmpty())
            playFile(afterEnd);
        break;
    }
    case GST_MESSAGE_ERROR: {
        if (m_state == State::Stopped || gst_util_seqnum_compare(gst_message_get_seqnum(message), m_firstLiveSeqnum) < 0)
            break; // of a file stopped since, and told already
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString reason = !m_missingPlugin.isEmpty() ? m_missingPlugin
                               : error                    ? plainReason(QString::fromUtf8(error->message))
                                                          : QStringLiteral("unknown error");
        g_clear_error(&error);
        toNull();
        emit failed(reason);
        break;
    }
    default:
        break;
    }
}

void Playback::handleNotice(const GstStructure *notice)
{
    if (gst_structure_has_name(notice, noticeAboutToFinish)) {
        if (m_state == State::Starting || m_switchPending) {
            m_endAfterStart = true; // the client hears of a track's end only after its start
            // which may be later than the wait (a short track read at once, queued behind the
            // one playing): the window stays open until then, and the wait runs from there.
            std::lock_guard lock(m_handOverMutex);
            if (m_window == Window::Open)
                m_handOverDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
        } else if (m_state != State::Stopped)
            announceEnd();
    } else if (gst_structure_has_name(notice, noticeNewStream)) {
        if (m_switchPending) {
            m_tags = {};
            m_collectingTags = true;
        }
    } else if (gst_structure_has_name(notice, noticeFirstSamples)) {
        if (m_switchPending && m_collectingTags) {
            const bool endNow = m_endAfterStart;
            m_handOverWatch.stop();
            m_switchPending = false;
            m_collectingTags = false;
            m_endAnnounced = false;
            // The file before has played out: its descriptor is no longer read.
            if (m_nextFd >= 0) {
                if (m_currentFd >= 0)
                    ::close(m_currentFd);
                m_currentFd = std::exchange(m_nextFd, -1);
            }
            m_endAfterStart = false;
            m_missingPlugin.clear();
            emit started(m_tags.title);
            if (endNow && m_state != State::Stopped)
                announceEnd();
        }
    }
}

void Playback::onHandOverStalled()
{
    if (!m_switchPending)
        return;
    if (m_state != State::Playing) {
        m_handOverWatch.start(); // paused: nothing is expected to flow
        return;
    }
    const QByteArray path = m_nextPath;
    toNull();
    playFile(path);
}

void Playback::onStartTimedOut()
{
    if (m_state != State::Starting)
        return;
    toNull();
    emit failed(QStringLiteral("did not start within %1 s").arg(startTimeoutMs / 1000));
}

void Playback::announceEnd()
{
    if (m_endAnnounced)
        return;
    m_endAnnounced = true;
    // Answers from now on are to this end: one naming the file handed over before is no repeat.
    m_nextPath.clear();
    {
        // The clients hear of the end only now (the track may have been read to its end long
        // before it started): the answer they send has the full wait from here.
        std::lock_guard lock(m_handOverMutex);
        if (m_window == Window::Open)
            m_handOverDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(handOverWaitMs);
    }
    m_handOverChanged.notify_all();
    emit ended();
}

// Going to NULL flushes the bus (here once more, for what the stopping threads posted), so no message
// of the old file reaches the next one.
void Playback::toNull()
{
    {
        // A streaming thread waiting for the next file must not hold up the join below.
        std::lock_guard lock(m_handOverMutex);
        m_stopping = true;
    }
    m_handOverChanged.notify_all();
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    // A file that fails while it is handed over can report twice (the type finder, then the
    // source's "internal data stream error"), the second made while the first is handled: it is
    // of the file already told as failed, and neither it nor anything else left is for the next.
    gst_bus_set_flushing(m_bus, TRUE);
    gst_bus_set_flushing(m_bus, FALSE);
    m_firstLiveSeqnum = gst_util_seqnum_next();
    {
        std::lock_guard lock(m_handOverMutex);
        m_stopping = false;
        m_window = Window::Closed;
    }
    setState(State::Stopped);
    m_seekMs = -1;
    closeFiles();
    m_afterEnd.clear();
    m_newStream = false;
    m_startWatch.stop();
    m_handOverWatch.stop();
    m_switchPending = false;
    m_collectingTags = false;
    m_endAnnounced = false;
    m_endAfterStart = false;
}

void Playback::closeFiles()
{
    for (int *fd : {&m_currentFd, &m_nextFd}) {
        if (*fd >= 0)
            ::close(std::exchange(*fd, -1));
    }
}

// Opens `path` the way that cannot block or be raced: first without reading (a FIFO or a device
// swapped in for the file is never opened for reading), then, once that very file is known to
// be a regular one, for reading through its descriptor. Returns the file's /proc/self/fd path
// for the pipeline and keeps the descriptor in m_nextFd; empty, with `reason`, when it cannot
// be played.
QByteArray Playback::openForPlaying(const QByteArray &path, QString *reason)
{
    const auto errorText = [](int error) {
        switch (error) {
        case ENOENT: return QStringLiteral("no such file");
        case EACCES:
        case EPERM: return QStringLiteral("permission denied");
        default: return QString::fromLocal8Bit(std::strerror(error));
        }
    };
    const int found = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (found < 0) {
        *reason = errno == ELOOP ? QStringLiteral("not a file") : errorText(errno);
        return {};
    }
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(found);
    struct stat info{};
    if (::fstat(found, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(found);
        *reason = QStringLiteral("not a file");
        return {};
    }
    // The folders on the way may have been swapped since the name was checked.
    char where[PATH_MAX + 1];
    const ssize_t length = ::readlink(link.constData(), where, PATH_MAX);
    if (length != path.size() || std::memcmp(where, path.constData(), size_t(length)) != 0) {
        ::close(found);
        *reason = QStringLiteral("the file moved");
        return {};
    }
    const int readable = ::open(link.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int openError = errno;
    ::close(found);
    if (readable < 0) {
        *reason = errorText(openError);
        return {};
    }
    if (m_nextFd >= 0)
        ::close(m_nextFd);
    m_nextFd = readable;
    return "/proc/self/fd/" + QByteArray::number(readable);
}

void Playback::playFile(const QByteArray &path)
{
    QString reason;
    const QByteArray opened = openForPlaying(path, &reason);
    if (opened.isEmpty()) {
        if (m_state == State::Stopped || m_state == State::Starting) {
            toNull();
            emit failed(reason);
        } else {
            // The track now playing goes on to its end; the client hears why this one cannot follow.
            emit failed(reason);
        }
        return;
    }
    gchar *uri = gst_filename_to_uri(opened.constData(), nullptr);
    if (m_state == State::Playing || m_state == State::Paused) {
        std::unique_lock lock(m_handOverMutex);
        if (m_window == Window::Open && uri) {
            m_handOverUri = uri;
            m_window = Window::HandedOver;
            lock.unlock();
            m_handOverChanged.notify_all();
            g_free(uri);
            m_nextPath = path;
            m_handedOver.start();
            m_switchPending = true;
            m_collectingTags = false;
            m_handOverWatch.start();
            return;
        }
    }

    if (m_state == State::Playing && m_endAnnounced && !m_switchPending) {
        // Too late to follow without a gap, but the track's last samples are still queued
        // for the output: cutting them off would lose the end of the track.
        g_free(uri);
        ::close(std::exchange(m_nextFd, -1)); // opened again when the track has played out
        m_afterEnd = path;
        return;
    }

    const int fd = std::exchange(m_nextFd, -1);
    toNull();
    m_currentFd = fd;
    m_nextPath.clear();
    g_object_set(m_playbin, "uri", uri, nullptr);
    g_free(uri);
    m_tags = {};
    m_missingPlugin.clear();
    m_pausedWhileStarting = false;
    setState(State::Starting);
    m_startWatch.start();
    if (gst_element_set_state(m_playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The bus normally holds an error message saying why; report one even if it does not.
        drainBus();
        if (m_state == State::Starting) {
            toNull();
            emit failed(QStringLiteral("cannot start playing"));
        }
    }
}

bool Playback::isNext(const QByteArray &path) const
{
    return !m_nextPath.isEmpty() && path == m_nextPath && m_state != State::Stopped && m_handedOver.isValid()
        && m_handedOver.elapsed() < repeatAnswerMs;
}

bool Playback::isAwaitingNext()
{
    std::lock_guard lock(m_handOverMutex);
    return m_window == Window::Open && (m_state == State::Playing || m_state == State::Paused);
}

void Playback::declineNext()
{
    {
        std::lock_guard lock(m_handOverMutex);
        if (m_window != Window::Open)
            return;
        m_window = Window::Closed;
    }
    m_handOverChanged.notify_all();
}

void Playback::pause()
{
    if (m_state == State::Playing || m_state == State::Starting) {
        gst_element_set_state(m_playbin, GST_STATE_PAUSED);
        if (m_state == State::Playing)
            setState(State::Paused);
        else
            m_pausedWhileStarting = true;
    }
}

void Playback::resume()
{
    if (m_state == State::Paused || m_state == State::Starting) {
        gst_element_set_state(m_playbin, GST_STATE_PLAYING);
        if (m_state == State::Paused)
            setState(State::Playing);
        else
            m_pausedWhileStarting = false;
    }
}

void Playback::stop()
{
    toNull();
}

void Playback::setVolume(int percent)
{
    gst_stream_volume_set_volume(GST_STREAM_VOLUME(m_playbin), GST_STREAM_VOLUME_FORMAT_CUBIC,
                                 qBound(0, percent, 100) / 100.0);
}

void Playback::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

qint64 Playback::positionMs() const
{
    if (m_seekMs >= 0 && m_state != State::Stopped)
        return m_seekMs; // until the jump is done, the position is where it goes
    gint64 position = 0;
    if (m_state == State::Stopped || !gst_element_query_position(m_playbin, GST_FORMAT_TIME, &position) || position < 0)
        return m_state == State::Stopped ? -1 : 0;
    return position / GST_MSECOND;
}

qint64 Playback::durationMs() const
{
    gint64 duration = 0;
    if (m_state == State::Stopped || !gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &duration) || duration < 0)
        return -1;
    return duration / GST_MSECOND;
}

AudioFormat Playback::audioFormat() const
{
    AudioFormat format;
    if (m_state == State::Stopped || !m_sinkPad)
        return format;
    GstCaps *caps = gst_pad_get_current_caps(m_sinkPad);
    GstAudioInfo info;
    if (caps && gst_audio_info_from_caps(&info, caps)) {
        format.rate = GST_AUDIO_INFO_RATE(&info);
        format.bits = GST_AUDIO_INFO_DEPTH(&info);
        format.channels = GST_AUDIO_INFO_CHANNELS(&info);
    }
    if (caps)
        gst_caps_unref(caps);
    return format;
}

bool Playback::seek(qint64 positionMs)
{
    if (m_state == State::Stopped || m_switchPending || !m_afterEnd.isEmpty())
        return false;
    declineNext(); // a streaming thread waiting for the next file would hold the flush up
    m_seekMs = qMax<qint64>(0, positionMs);
    if (m_state == State::Starting)
        return true; // done once the file has started
    return startSeek(m_seekMs);
}

bool Playback::startSeek(qint64 positionMs)
{
    if (!gst_element_seek_simple(m_playbin, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 positionMs * GST_MSECOND)) {
        m_seekMs = -1;
        return false;
    }
    // Back before the end: the track will be about to finish again, and that end is announced.
    m_endAnnounced = false;
    m_endAfterStart = false;
    return true;
}
