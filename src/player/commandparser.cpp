/*
 * Keeps the known names as sorted spans into one text and uses them to cut a client's bytes into
 * commands. Building an index sorts the spans, drops duplicates and notes which lengths occur;
 * both lookups are binary searches that rely on that order. parseCommands asks first whether a
 * name may still grow, then which known name is longest, and reports how many bytes it used so
 * that the rest can be offered again. classifyFirstBytes stands apart: it needs no names and only
 * compares the opening bytes with HTTP markers.
 */
#include "commandparser.h"

#include <algorithm>

KnownNames::KnownNames(const QList<QByteArray> &names)
{
    for (const QByteArray &name : names)
        m_text += name + "\r\n";
    index(0);
}

KnownNames::KnownNames(const QByteArray &text, qsizetype from)
    : m_text(text)
{
    index(from);
}

// Nothing is sorted or checked here: spans out of byte order would make the binary searches miss
// names.
KnownNames::KnownNames(const QByteArray &text, Index spansInByteOrder)
    : m_text(text)
    , m_sorted(std::move(spansInByteOrder))
{
    learnLengths();
}

const std::vector<KnownNames::Span> &KnownNames::sorted() const
{
    // A default-constructed object has no index; the shared empty vector lets the lookups run and
    // find nothing.
    static const std::vector<Span> none;
    return m_sorted ? *m_sorted : none;
}

void KnownNames::index(qsizetype from)
{
    const QByteArrayView text(m_text);
    std::vector<Span> spans;
    while (from < text.size()) {
        qsizetype end = text.indexOf("\r\n", from);
        // A last name without CR LF still counts, and the step past its end then simply finishes
        // the loop.
        if (end < 0)
            end = text.size();
        // Empty lines are skipped, so no span made here has length zero.
        if (end > from)
            spans.push_back({from, end - from});
        from = end + 2;
    }
    std::sort(spans.begin(), spans.end(),
              [this](const Span &a, const Span &b) { return nameAt(a) < nameAt(b); });
    // std::unique only drops equal neighbours, so the sort has to come first.
    spans.erase(std::unique(spans.begin(), spans.end(),
                            [this](const Span &a, const Span &b) { return nameAt(a) == nameAt(b); }),
                spans.end());
    m_sorted = std::make_shared<const std::vector<Span>>(std::move(spans));
    learnLengths();
}

void KnownNames::learnLengths()
{
    qsizetype longest = 0;
    for (const Span &span : sorted())
        longest = std::max(longest, span.length);
    // One slot more than the longest length, so that length is itself a valid index; with no names
    // there is just slot 0.
    std::vector<bool> seen(size_t(longest) + 1);
    for (const Span &span : sorted())
        seen[size_t(span.length)] = true;
    m_lengthsLongestFirst.clear();
    for (qsizetype length = longest; length > 0; --length) {
        if (seen[size_t(length)])
            m_lengthsLongestFirst.append(length);
    }
}

QByteArray KnownNames::longestPrefixOf(QByteArrayView text) const
{
    // One binary search per distinct name length keeps this cheap for large folders and long input.
    for (const qsizetype length : m_lengthsLongestFirst) {
        // Lengths run downwards, so the first hit is the longest: with "ab" and "abc" known,
        // "abc02" gives "abc".
        if (length > text.size())
            continue;
        const QByteArrayView candidate = text.first(length);
        const auto it = std::lower_bound(sorted().cbegin(), sorted().cend(), candidate,
                                         [this](const Span &span, QByteArrayView t) { return nameAt(span) < t; });
        if (it != sorted().cend() && nameAt(*it) == candidate)
            return candidate.toByteArray();
    }
    return {};
}

bool KnownNames::isStartOfLongerName(QByteArrayView text) const
{
    // The first name not less than `text` is the only one that can begin with it.
    const auto it = std::lower_bound(sorted().cbegin(), sorted().cend(), text,
                                     [this](const Span &span, QByteArrayView t) { return nameAt(span) < t; });
    // Names are unique, so stepping over one equal entry is enough. An empty text starts every
    // name, so a bare "01" waits whenever names are known.
    const auto longer = (it != sorted().cend() && nameAt(*it) == text) ? it + 1 : it;
    return longer != sorted().cend() && nameAt(*longer).startsWith(text);
}

ParsedCommands parseCommands(QByteArrayView input, const KnownNames &names, bool settled)
{
    ParsedCommands parsed;
    parsed.commands.reserve(qMin<qsizetype>(input.size() / 2, 1024));
    qsizetype pos = 0;
    while (pos < input.size()) {
        if (input[pos] != '0') {
            parsed.commands.append({PlayerCommand::Kind::Unknown, input.sliced(pos).toByteArray()});
            pos = input.size();
            break;
        }
        if (input.size() - pos < 2)
            break; // the second digit is still on its way

        const char digit = input[pos + 1];
        if (digit == '1') {
            const QByteArrayView rest = input.sliced(pos + 2);
            // Must precede the lookup: with "ab" and "abc" known, "01ab" would otherwise play "ab"
            // while the "c" is still coming.
            if (!settled && names.isStartOfLongerName(rest))
                break;
            const QByteArray known = names.longestPrefixOf(rest);
            const QByteArray name = known.isEmpty() ? rest.toByteArray() : known;
            parsed.commands.append({PlayerCommand::Kind::PlayName, name});
            // With "song" known, "01song02" moves from 0 to 6, where "02" is read next. An empty
            // name still advances by two.
            pos += 2 + name.size();
            continue;
        }

        PlayerCommand::Kind kind;
        switch (digit) {
        case '0': kind = PlayerCommand::Kind::List; break;
        case '2': kind = PlayerCommand::Kind::Play; break;
        case '3': kind = PlayerCommand::Kind::Pause; break;
        case '4': kind = PlayerCommand::Kind::Stop; break;
        case '5': kind = PlayerCommand::Kind::VolumeUp; break;
        case '6': kind = PlayerCommand::Kind::VolumeDown; break;
        default:
            parsed.commands.append({PlayerCommand::Kind::Unknown, input.sliced(pos).toByteArray()});
            pos = input.size();
            // Continues the while loop, not the switch, so no second command is appended; the
            // position is already at the end.
            continue;
        }
        parsed.commands.append({kind, {}});
        pos += 2;
    }
    parsed.consumed = pos;
    return parsed;
}

FirstBytes classifyFirstBytes(QByteArrayView start)
{
    // Methods are case-sensitive in HTTP, header names are not.
    struct Marker {
        QByteArrayView text;
        Qt::CaseSensitivity cs;
    };
    static constexpr Marker markers[] = {
        {"GET ", Qt::CaseSensitive},     {"POST ", Qt::CaseSensitive},    {"PUT ", Qt::CaseSensitive},
        {"HEAD ", Qt::CaseSensitive},    {"OPTIONS ", Qt::CaseSensitive}, {"CONNECT ", Qt::CaseSensitive},
        {"Host:", Qt::CaseInsensitive},
    };
    bool undecided = false;
    for (const Marker &marker : markers) {
        if (start.size() >= marker.text.size()) {
            if (start.first(marker.text.size()).compare(marker.text, marker.cs) == 0)
                return FirstBytes::Http;
        } else if (marker.text.first(start.size()).compare(start, marker.cs) == 0) {
            // Not returned yet, as a later marker could still match in full. "ho" may become
            // "Host:", but "he" fits nothing because "HEAD " is case-sensitive. Empty input is
            // undecided too.
            undecided = true;
        }
    }
    return undecided ? FirstBytes::Undecided : FirstBytes::Client;
}
