/*
 * Builds a gst-launch description of a sine tone, runs it to its end while the caller waits, and
 * reports failure as text that includes the description.
 */
#include "tonefile.h"

#include <QFile>

#include <gst/gst.h>

QByteArray encodeTone(const QString &path, const QByteArray &encoder, int tenths, const QByteArray &title, int frequency)
{
    // The backslashes keep the inner quotes through the launch parser, since the whole list is
    // quoted again below: title=\"A b\" reaches taginject as title="A b".
    return encodeTaggedTone(path, encoder, tenths, title.isEmpty() ? QByteArray() : "title=\\\"" + title + "\\\"",
                            frequency);
}

QByteArray encodeTaggedTone(const QString &path, const QByteArray &encoder, int tenths, const QByteArray &tagList,
                            int frequency)
{
    const QByteArray tags = tagList.isEmpty() ? QByteArray() : "taginject tags=\"" + tagList + "\" ! ";
    // A buffer of 4410 samples at 44100 Hz lasts a tenth of a second, so `tenths` is the buffer
    // count: 3 gives 0.3 s.
    const QByteArray description = "audiotestsrc num-buffers=" + QByteArray::number(tenths)
        + " samplesperbuffer=4410 volume=0.8 freq=" + QByteArray::number(frequency)
        + " ! audio/x-raw,rate=44100,channels=1 ! " + tags + "audioconvert ! audioresample ! " + encoder
        + " ! filesink location=\"" + QFile::encodeName(path) + '"';
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.constData(), &error);
    if (!pipeline) {
        const QByteArray why = error ? error->message : "no pipeline";
        g_clear_error(&error);
        return why + ": " + description;
    }
    // A pipeline can come back with a recoverable error set as well, so it is freed here too.
    g_clear_error(&error);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    // Null after 10 s without either message, which counts as a failure like an error does.
    GstMessage *done = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
    if (done)
        gst_message_unref(done);
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok ? QByteArray() : "encoding failed: " + description;
}
