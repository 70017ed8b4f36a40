#include "decoderprobe.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

namespace DecoderProbe {

namespace {

// What a file of each extension needs, as the caps a demuxer and a decoder must take; an
// empty string where that stage is not needed. Each takes the common case of its kind.
struct Need
{
    const char *extensions;
    const char *container;
    const char *codec;
};

constexpr Need needs[] = {
    {"aac", "", "audio/mpeg, mpegversion=(int)4, stream-format=(string)adts"},
    {"aif aiff", "audio/x-aiff", ""},
    {"ape", "application/x-ape", "audio/x-ffmpeg-parsed-ape"},
    {"flac", "", "audio/x-flac"},
    {"m4a m4b mp4", "video/quicktime", "audio/mpeg, mpegversion=(int)4, stream-format=(string)raw"},
    {"mka", "audio/x-matroska", ""},
    {"mp2", "", "audio/mpeg, mpegversion=(int)1, layer=(int)2"},
    {"mp3", "", "audio/mpeg, mpegversion=(int)1, layer=(int)3"},
    {"oga ogg", "application/ogg", "audio/x-vorbis"},
    {"opus", "application/ogg", "audio/x-opus"},
    {"spx", "application/ogg", "audio/x-speex"},
    {"wav", "audio/x-wav", ""},
    {"webm", "video/webm", ""},
    {"wma", "video/x-ms-asf", "audio/x-wma, wmaversion=(int)2"},
    {"wv", "", "audio/x-wavpack"},
};

// Set once at start-up, before any list is read, and only read afterwards.
QStringList leftOut;

// True when an element that decodebin would pick (rank marginal or better) takes `caps`.
bool hasElementFor(GstElementFactoryListType type, const char *capsText)
{
    GstCaps *caps = gst_caps_from_string(capsText);
    if (!caps)
        return false;
    GList *all = gst_element_factory_list_get_elements(type, GST_RANK_MARGINAL);
    GList *taking = gst_element_factory_list_filter(all, caps, GST_PAD_SINK, FALSE);
    const bool found = taking != nullptr;
    gst_plugin_feature_list_free(taking);
    gst_plugin_feature_list_free(all);
    gst_caps_unref(caps);
    return found;
}

QString describe(const char *capsText)
{
    GstCaps *caps = gst_caps_from_string(capsText);
    gchar *description = caps ? gst_pb_utils_get_codec_description(caps) : nullptr;
    const QString text = QString::fromUtf8(description ? description : capsText);
    g_free(description);
    if (caps)
        gst_caps_unref(caps);
    return text;
}

} // namespace

QList<Finding> probe()
{
    gst_pb_utils_init();
    QList<Finding> findings;
    for (const Need &need : needs) {
        QString missing;
        if (*need.container && !hasElementFor(GST_ELEMENT_FACTORY_TYPE_DEMUXER, need.container))
            missing = QStringLiteral("a demuxer for %1").arg(describe(need.container));
        else if (*need.codec && !hasElementFor(GST_ELEMENT_FACTORY_TYPE_DECODER, need.codec))
            missing = QStringLiteral("a decoder for %1").arg(describe(need.codec));
        for (const QString &extension : QString::fromLatin1(need.extensions).split(u' '))
            findings.append({extension, missing});
    }
    return findings;
}

void leaveOut(const QList<Finding> &findings)
{
    leftOut.clear();
    for (const Finding &finding : findings) {
        if (!finding.missing.isEmpty())
            leftOut.append(finding.extension);
    }
}

bool isDecodable(QStringView extension)
{
    for (const QString &out : std::as_const(leftOut)) {
        if (extension.compare(out, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

} // namespace DecoderProbe
