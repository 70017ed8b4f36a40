#pragma once

#include <QByteArray>
#include <QString>

// Encodes a mono 44.1 kHz sine tone `tenths` tenths of a second long into `path` through
// `encoder` (a gst-launch description such as "vorbisenc ! oggmux"), with a title tag unless
// `title` is empty. Needs gst_init(). Returns an empty string, or what went wrong.
QByteArray encodeTone(const QString &path, const QByteArray &encoder, int tenths, const QByteArray &title = {},
                      int frequency = 440);

// The same with any stream tags, as taginject reads them: `title="A b",artist="C",track-number=3`.
QByteArray encodeTaggedTone(const QString &path, const QByteArray &encoder, int tenths, const QByteArray &tags,
                            int frequency = 440);
