#include "protocol/Arrival.h"

namespace protocol {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

bool equalsIgnoringCase(QByteArrayView text, QByteArrayView word)
{
    return text.size() == word.size() && text.compare(word, Qt::CaseInsensitive) == 0;
}

// "&H1F" or "&O17": nonzero unless every digit is 0.
std::optional<bool> parseRadixNumber(QByteArrayView text)
{
    if (text.size() < 3 || text[0] != '&')
        return std::nullopt;
    const char radix = text[1];
    const bool hex = radix == 'h' || radix == 'H';
    const bool octal = radix == 'o' || radix == 'O';
    if (!hex && !octal)
        return std::nullopt;
    bool nonzero = false;
    for (char c : text.sliced(2)) {
        if (hex ? !isHexDigit(c) : !isOctalDigit(c))
            return std::nullopt;
        nonzero = nonzero || c != '0';
    }
    return nonzero;
}

// [sign] digits [. digits] [E [sign] digits], with at least one digit before the exponent.
// The value is zero exactly when every digit before the exponent is 0, whatever the exponent says.
std::optional<bool> parseDecimalNumber(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool anyDigit = false;
    bool nonzero = false;
    for (; i < n && isDigit(text[i]); ++i) {
        anyDigit = true;
        nonzero = nonzero || text[i] != '0';
    }
    if (i < n && text[i] == '.') {
        for (++i; i < n && isDigit(text[i]); ++i) {
            anyDigit = true;
            nonzero = nonzero || text[i] != '0';
        }
    }
    if (!anyDigit)
        return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i == n || !isDigit(text[i]))
            return std::nullopt;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    if (i != n)
        return std::nullopt;
    return nonzero;
}

} // namespace

// Each test looks only at a fixed prefix or suffix, so the order of the tests is what decides.
Arrival classifyArrival(QByteArrayView arrival)
{
    if (arrival.startsWith("CODE_11")) {
        // A track's end that reached us in the same arrival as the title before it (a lost segment
        // resent together with the next one) would otherwise be shown as part of the title and never
        // move on: the title is shown without it, and the end is acted on.
        if (arrival.size() >= 14 && arrival.endsWith("CODE_12"))
            return {ArrivalKind::TitleThenEnded, arrival.sliced(7, arrival.size() - 14)};
        return {ArrivalKind::TrackTitle, arrival.sliced(7)};
    }
    if (arrival == QByteArrayView("CODE_12"))
        return {ArrivalKind::TrackEnded, arrival.sliced(7)};
    if (arrival.startsWith("CODE_13"))
        return {ArrivalKind::RandomMode, arrival.sliced(7)};
    if (arrival.startsWith("START"))
        return {ArrivalKind::FirstPiece, arrival.sliced(5)};
    if (arrival.endsWith("END"))
        return {ArrivalKind::LastPiece, arrival.chopped(3)};
    return {ArrivalKind::MiddlePiece, arrival};
}

// Accepted, with blanks (space, tab, CR, LF, VT, FF) allowed around the flag:
// - "true" or "false" in any letter case;
// - a decimal number: optional sign, digits with an optional decimal point, optional exponent
//   ("1", "-1", "0.0", "2.5", ".5", "1E3"); zero is false, any other value true;
// - a hexadecimal or octal number in the classic form "&H1F" or "&O17".
// Anything else, the empty flag included, cannot be read.
std::optional<bool> parseRandomFlag(QByteArrayView flag)
{
    qsizetype begin = 0;
    qsizetype end = flag.size();
    while (begin < end && isBlank(flag[begin]))
        ++begin;
    while (end > begin && isBlank(flag[end - 1]))
        --end;
    const QByteArrayView text = flag.sliced(begin, end - begin);
    if (text.isEmpty())
        return std::nullopt;
    if (equalsIgnoringCase(text, "true"))
        return true;
    if (equalsIgnoringCase(text, "false"))
        return false;
    if (text[0] == '&')
        return parseRadixNumber(text);
    return parseDecimalNumber(text);
}

} // namespace protocol
