#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Which of the listed kinds of file this machine's GStreamer can decode, so that the list
// offers only files that will play.
namespace DecoderProbe {

struct Finding
{
    QString extension; // lower case, without the dot
    QString missing;   // what this machine lacks ("a decoder for MPEG-4 AAC"); empty when it plays
};

// One finding per extension that the player knows how to check, in a fixed order.
// Needs gst_init().
QList<Finding> probe();

// Leaves the extensions with something missing out of the list from now on. Call it once at
// start-up, before the folder is first read; until then nothing is left out.
void leaveOut(const QList<Finding> &findings);

// False for an extension (any letter case, without the dot) that has been left out.
bool isDecodable(QStringView extension);

} // namespace DecoderProbe
