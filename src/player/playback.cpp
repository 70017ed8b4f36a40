#include "playback.h"

#include <QFile>

#include <gst/audio/streamvolume.h>

namespace {

// playbin's "flags": the video and subtitle streams are never decoded.
constexpr guint playFlagVideo = 1u << 0;
constexpr guint playFlagText = 1u << 2;

} // namespace

std::unique_ptr<Playback> Playback::create(const QString &audioSink, QString *error)
{
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        *error = QStringLiteral("GStreamer has no playbin element (is gstreamer1.0-plugins-base installed?)");
        return nullptr;
    }

    GstElement *sink = nullptr;
    if (audioSink.trimmed().isEmpty()) {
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
    return std::unique_ptr<Playback>(new Playback(playbin));
}

Playback::Playback(GstElement *playbin)
    : m_playbin(playbin)
    , m_bus(gst_element_get_bus(playbin))
{
    gst_bus_set_sync_handler(m_bus, &Playback::onSyncMessage, this, nullptr);
}

Playback::~Playback()
{
    // Going to NULL joins the streaming threads, so no sync handler call is under way after it.
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    gst_bus_set_sync_handler(m_bus, nullptr, nullptr, nullptr);
    gst_object_unref(m_bus);
    gst_object_unref(m_playbin);
}

// Runs on whichever thread posts the message: it only asks the owner's thread to drain the bus.
GstBusSyncReply Playback::onSyncMessage(GstBus *, GstMessage *, gpointer data)
{
    auto *self = static_cast<Playback *>(data);
    if (!self->m_drainQueued.exchange(true))
        QMetaObject::invokeMethod(self, [self] { self->drainBus(); }, Qt::QueuedConnection);
    return GST_BUS_PASS;
}

void Playback::drainBus()
{
    m_drainQueued = false;
    while (GstMessage *message = gst_bus_pop(m_bus)) {
        handleMessage(message);
        gst_message_unref(message);
    }
}

void Playback::handleMessage(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_TAG:
        if (m_state == State::Starting && m_tagTitle.isEmpty()) {
            GstTagList *tags = nullptr;
            gst_message_parse_tag(message, &tags);
            gchar *title = nullptr;
            if (gst_tag_list_get_string(tags, GST_TAG_TITLE, &title))
                m_tagTitle = QString::fromUtf8(title);
            g_free(title);
            gst_tag_list_unref(tags);
        }
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (m_state == State::Starting) {
            m_state = m_pausedWhileStarting ? State::Paused : State::Playing;
            emit started(m_tagTitle);
        }
        break;
    case GST_MESSAGE_EOS:
        toNull();
        emit ended();
        break;
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
        g_clear_error(&error);
        toNull();
        emit failed(text);
        break;
    }
    default:
        break;
    }
}

// Going to NULL also flushes the bus, so no message of the old file reaches the next one.
void Playback::toNull()
{
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    m_state = State::Stopped;
}

void Playback::playFile(const QByteArray &path)
{
    toNull();
    gchar *uri = gst_filename_to_uri(path.constData(), nullptr);
    g_object_set(m_playbin, "uri", uri, nullptr);
    g_free(uri);
    m_tagTitle.clear();
    m_pausedWhileStarting = false;
    m_state = State::Starting;
    if (gst_element_set_state(m_playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The bus normally holds an error message saying why; report one even if it does not.
        drainBus();
        if (m_state == State::Starting) {
            toNull();
            emit failed(QStringLiteral("cannot start playing"));
        }
    }
}

void Playback::pause()
{
    if (m_state == State::Playing || m_state == State::Starting) {
        gst_element_set_state(m_playbin, GST_STATE_PAUSED);
        if (m_state == State::Playing)
            m_state = State::Paused;
        else
            m_pausedWhileStarting = true;
    }
}

void Playback::resume()
{
    if (m_state == State::Paused || m_state == State::Starting) {
        gst_element_set_state(m_playbin, GST_STATE_PLAYING);
        if (m_state == State::Paused)
            m_state = State::Playing;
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
