#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

// Bytes from the remote player are kept as they came; only what is shown is decoded. A text whose
// bytes are valid UTF-8 (as a Linux music folder names its files) reads as UTF-8; any other text reads
// as Windows-1252, one character per byte, as a single-byte peer writes it. The bytes that code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control with the same value, so every
// byte value shows as something and nothing is hidden.
namespace wire {

// Shown text is decoded from at most this many bytes of an entry or title; a longer one is shown
// cut short with an ellipsis, so that one huge name costs no more to paint than a short one.
constexpr qsizetype kShownBytes = 8192;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(QByteArrayView bytes);

// The whole text as shown: UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString displayText(QByteArrayView bytes);

// The text painted for bytes: displayText of at most the first kShownBytes, followed by an ellipsis
// when the bytes go on. The part is judged on its own, a UTF-8 sequence cut by the bound included.
QString shownText(QByteArrayView bytes);

// Whether shownText reads the bytes as UTF-8.
bool shownAsUtf8(QByteArrayView bytes);

// Letter case as QString compares it: each character case-folded on its own.
std::u32string caseFolded(QStringView text);

// Whether shownText(bytes) starts with the characters of `folded` (from caseFolded), letter case
// aside. Fast for a long list: reads a character at a time and stops at the first that differs.
bool shownStartsWith(QByteArrayView bytes, std::u32string_view folded);

// Windows-1252, one character per byte.
QString toText(QByteArrayView bytes);

// Characters that have no byte in the code page become '?'.
QByteArray toBytes(QStringView text);

// The Windows-1252 bytes of text, or nothing when a character has no byte in the code page.
std::optional<QByteArray> toCodePage(QStringView text);

// UTF-8 bytes of text; a lone surrogate, which UTF-8 cannot carry, becomes U+FFFD, never '?'.
QByteArray toUtf8(QStringView text);

} // namespace wire
