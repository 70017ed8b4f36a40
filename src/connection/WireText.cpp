#include "connection/WireText.h"

#include <QList>

#include <array>
#include <cstdint>
#include <cstring>

namespace wire {
namespace {

// 0x80..0x9F of Windows-1252; the five undefined positions keep their own value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The byte for a character, or -1 when the code page has none.
int codePageByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c)
            return int(0x80 + i);
    }
    return -1;
}

// The length of the well-formed UTF-8 sequence at p, 0 when it is ill-formed, -1 when it is a
// well-formed start that the end (left bytes from p on) cuts short.
int sequenceLength(const unsigned char *p, qsizetype left)
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    int follow = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2;
        if (lead == 0xE0)
            low = 0xA0; // shorter forms are overlong
        else if (lead == 0xED)
            high = 0x9F; // U+D800..U+DFFF are surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (int k = 1; k <= follow; ++k) {
        if (k >= left)
            return -1;
        const unsigned char c = p[k];
        if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            return 0;
    }
    return follow + 1;
}

struct Utf8Scan
{
    qsizetype valid = 0;   // bytes of whole, well-formed sequences from the start
    bool cutShort = false; // what follows them is a well-formed start that the end cuts off
};

Utf8Scan scanUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        // Names are mostly ASCII: eight bytes at a time while they are.
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= size)
            break;
        const int length = sequenceLength(p + i, size - i);
        if (length <= 0)
            return {i, length < 0};
        i += length;
    }
    return {size, false};
}

} // namespace

bool isUtf8(QByteArrayView bytes)
{
    return scanUtf8(bytes).valid == bytes.size();
}

QString displayText(QByteArrayView bytes)
{
    return isUtf8(bytes) ? QString::fromUtf8(bytes) : toText(bytes);
}

QString shownText(QByteArrayView bytes)
{
    if (bytes.size() <= kShownBytes)
        return displayText(bytes);
    const QByteArrayView part = bytes.first(kShownBytes);
    const Utf8Scan scan = scanUtf8(part);
    QString text = (scan.valid == part.size() || scan.cutShort) ? QString::fromUtf8(part.first(scan.valid))
                                                                 : toText(part);
    text += QChar(0x2026);
    return text;
}

bool shownAsUtf8(QByteArrayView bytes)
{
    const QByteArrayView part = bytes.size() > kShownBytes ? bytes.first(kShownBytes) : bytes;
    const Utf8Scan scan = scanUtf8(part);
    return scan.valid == part.size() || (part.size() < bytes.size() && scan.cutShort);
}

std::u32string caseFolded(QStringView text)
{
    std::u32string folded;
    for (char32_t c : text.toUcs4())
        folded += QChar::toCaseFolded(c);
    return folded;
}

// The entry's bytes read either way, UTF-8 and Windows-1252; only one whose start matches a reading
// is looked at whole, to learn whether it shows that way. Most entries cost a byte or two.
bool shownStartsWith(QByteArrayView bytes, std::u32string_view folded)
{
    const auto fold = [](char32_t c) -> char32_t {
        if (c < 0x80)
            return (c >= 'A' && c <= 'Z') ? char32_t(c + ('a' - 'A')) : c;
        return QChar::toCaseFolded(c);
    };
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    const qsizetype k = qsizetype(folded.size());

    qsizetype at = 0;
    qsizetype matched = 0;
    bool multiByte = false;
    for (; matched < k && at < size; ++matched) {
        const int length = sequenceLength(p + at, size - at);
        if (length <= 0)
            break;
        char32_t c = length == 1 ? p[at] : char32_t(p[at] & (0x7F >> length));
        for (int i = 1; i < length; ++i)
            c = c << 6 | (p[at + i] & 0x3F);
        if (fold(c) != folded[size_t(matched)])
            break;
        multiByte = multiByte || length > 1;
        at += length;
    }
    // ASCII reads the same both ways.
    if (matched == k && (!multiByte || shownAsUtf8(bytes)))
        return true;
    if (size < k)
        return false;
    bool highByte = false;
    for (qsizetype i = 0; i < k; ++i) {
        const unsigned char b = p[i];
        const char16_t c = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
        if (fold(c) != folded[size_t(i)])
            return false;
        highByte = highByte || b >= 0x80;
    }
    // All ASCII would have matched above.
    return highByte && !shownAsUtf8(bytes);
}

QString toText(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
    }
    return text;
}

QByteArray toBytes(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = codePageByte(text[i].unicode());
        bytes[i] = b < 0 ? '?' : char(b);
    }
    return bytes;
}

std::optional<QByteArray> toCodePage(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = codePageByte(text[i].unicode());
        if (b < 0)
            return std::nullopt;
        bytes[i] = char(b);
    }
    return bytes;
}

QByteArray toUtf8(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    const auto put = [&bytes](char32_t c) {
        if (c < 0x80) {
            bytes += char(c);
        } else if (c < 0x800) {
            bytes += char(0xC0 | (c >> 6));
            bytes += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += char(0xE0 | (c >> 12));
            bytes += char(0x80 | ((c >> 6) & 0x3F));
            bytes += char(0x80 | (c & 0x3F));
        } else {
            bytes += char(0xF0 | (c >> 18));
            bytes += char(0x80 | ((c >> 12) & 0x3F));
            bytes += char(0x80 | ((c >> 6) & 0x3F));
            bytes += char(0x80 | (c & 0x3F));
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            put(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            put(0xFFFD);
        } else {
            put(c);
        }
    }
    return bytes;
}

} // namespace wire
