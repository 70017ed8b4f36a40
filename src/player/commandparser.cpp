#include "commandparser.h"

#include <algorithm>

KnownNames::KnownNames(const QList<QByteArray> &names)
    : m_sorted(names)
{
    std::sort(m_sorted.begin(), m_sorted.end());
    m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
    m_sorted.removeAll(QByteArray());
    for (const QByteArray &name : std::as_const(m_sorted)) {
        m_names.insert(name);
        if (!m_lengthsLongestFirst.contains(name.size()))
            m_lengthsLongestFirst.append(name.size());
    }
    std::sort(m_lengthsLongestFirst.begin(), m_lengthsLongestFirst.end(), std::greater<>());
}

QByteArray KnownNames::longestPrefixOf(QByteArrayView text) const
{
    // One hash look-up per distinct name length keeps this cheap for large folders and long input.
    for (const qsizetype length : m_lengthsLongestFirst) {
        if (length > text.size())
            continue;
        const QByteArray candidate = text.first(length).toByteArray();
        if (m_names.contains(candidate))
            return candidate;
    }
    return {};
}

bool KnownNames::isStartOfLongerName(QByteArrayView text) const
{
    // The first name not less than `text` is the only one that can begin with it.
    const auto it = std::lower_bound(m_sorted.cbegin(), m_sorted.cend(), text,
                                     [](const QByteArray &name, QByteArrayView t) { return name < t; });
    const auto longer = (it != m_sorted.cend() && *it == text) ? it + 1 : it;
    return longer != m_sorted.cend() && longer->startsWith(text);
}

ParsedCommands parseCommands(QByteArrayView input, const KnownNames &names, bool settled)
{
    ParsedCommands parsed;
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
            if (!settled && names.isStartOfLongerName(rest))
                break;
            const QByteArray known = names.longestPrefixOf(rest);
            const QByteArray name = known.isEmpty() ? rest.toByteArray() : known;
            parsed.commands.append({PlayerCommand::Kind::PlayName, name});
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
            undecided = true;
        }
    }
    return undecided ? FirstBytes::Undecided : FirstBytes::Client;
}
