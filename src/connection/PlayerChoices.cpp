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
    if (name.isEmpty())
        return QStringLiteral("%1, %2").arg(where, state);
    return QStringLiteral("%1, %2, %3").arg(name, where, state);
}

PlayerChoices::PlayerChoices(DnsSdBrowser *browser, RememberedPlayers *remembered, bool withRemembered,
                             QObject *parent)
    : QObject(parent), m_browser(browser), m_remembered(remembered), m_withRemembered(withRemembered)
{
    if (m_browser) {
        connect(m_browser, &DnsSdBrowser::serviceFound, this, &PlayerChoices::changed);
        connect(m_browser, &DnsSdBrowser::serviceLost, this, &PlayerChoices::changed);
        connect(m_browser, &DnsSdBrowser::availabilityChanged, this, &PlayerChoices::changed);
    }
}

QList<PlayerChoice> PlayerChoices::rows() const
{
    QList<PlayerChoice> rows;
    if (m_browser) {
        for (const ResolvedService &s : m_browser->services()) {
            PlayerChoice c;
            c.name = s.name;
            c.ip = s.address;
            c.port = QString::number(s.port);
            c.online = true;
            c.found = s;
            c.remembered = m_remembered && m_remembered->byName(s.name).has_value();
            rows.append(c);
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
