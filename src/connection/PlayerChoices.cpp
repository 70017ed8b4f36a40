#include "connection/PlayerChoices.h"

#include "discovery/DnsSdBrowser.h"

#include <algorithm>

QString PlayerChoice::label() const
{
    return name.isEmpty() ? ip + u':' + port : name;
}

QString PlayerChoice::text() const
{
    QString where = ip + u':' + port;
    if (ip.contains(u':'))
        where = u'[' + ip + QStringLiteral("]:") + port;
    const QString state = online ? QStringLiteral("online") : QStringLiteral("not online");
    const QString daemon = kind == PlayerKind::Mpd ? QStringLiteral(" (music daemon)") : QString();
    if (name.isEmpty())
        return QStringLiteral("%1%2, %3").arg(where, daemon, state);
    return QStringLiteral("%1%2, %3, %4").arg(name, daemon, where, state);
}

PlayerChoices::PlayerChoices(DnsSdBrowser *browser, DnsSdBrowser *mpdBrowser, RememberedPlayers *remembered,
                             bool withRemembered, QObject *parent)
    : QObject(parent), m_browser(browser), m_mpdBrowser(mpdBrowser), m_remembered(remembered),
      m_withRemembered(withRemembered)
{
    for (DnsSdBrowser *b : {m_browser, m_mpdBrowser}) {
        if (!b)
            continue;
        connect(b, &DnsSdBrowser::serviceFound, this, &PlayerChoices::changed);
        connect(b, &DnsSdBrowser::serviceLost, this, &PlayerChoices::changed);
        connect(b, &DnsSdBrowser::availabilityChanged, this, &PlayerChoices::changed);
    }
}

QList<PlayerChoice> PlayerChoices::rows() const
{
    QList<PlayerChoice> rows;
    const QList<ResolvedService> players = m_browser ? m_browser->services() : QList<ResolvedService>();
    const auto addFound = [&](const ResolvedService &s, PlayerKind kind) {
        PlayerChoice c;
        c.name = s.name;
        c.ip = s.address;
        c.port = QString::number(s.port);
        c.kind = kind;
        c.online = true;
        c.found = s;
        c.remembered = m_remembered && m_remembered->byName(s.name).has_value();
        rows.append(c);
    };
    for (const ResolvedService &s : players)
        addFound(s, PlayerKind::Wire);
    if (m_mpdBrowser) {
        for (const ResolvedService &s : m_mpdBrowser->services()) {
            // The MPD face of one of our players: that player's row stands for it.
            const bool face = std::any_of(players.cbegin(), players.cend(), [&](const ResolvedService &p) {
                return p.mpdPort() == s.port && (p.host == s.host || p.address == s.address);
            });
            if (!face)
                addFound(s, PlayerKind::Mpd);
        }
    }
    if (m_withRemembered && m_remembered) {
        for (const RememberedPlayer &p : m_remembered->players()) {
            const bool online = std::any_of(rows.cbegin(), rows.cend(), [&](const PlayerChoice &c) {
                return c.online && (p.name.isEmpty() ? c.ip == p.ip && c.port == p.port : c.name == p.name);
            });
            if (online)
                continue;
            PlayerChoice c;
            c.name = p.name;
            c.ip = p.ip;
            c.port = p.port;
            c.kind = p.kind;
            c.remembered = true;
            rows.append(c);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const PlayerChoice &a, const PlayerChoice &b) {
        if (a.online != b.online)
            return a.online;
        return QString::localeAwareCompare(a.label(), b.label()) < 0;
    });
    return rows;
}

QString PlayerChoices::unavailableLine() const
{
    if (!m_browser)
        return QStringLiteral("Players on the network cannot be found here.");
    if (m_browser->isBrowsing())
        return QString();
    if (m_browser->unavailableReason().isEmpty())
        return QStringLiteral("Looking for players on the network…");
    return QStringLiteral("Players on the network cannot be found: %1.").arg(m_browser->unavailableReason());
}

void PlayerChoices::forget(const PlayerChoice &choice)
{
    if (!m_remembered)
        return;
    if (m_remembered->forget({choice.name, choice.ip, choice.port}))
        emit changed();
}
