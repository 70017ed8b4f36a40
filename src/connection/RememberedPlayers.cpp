#include "connection/RememberedPlayers.h"

#include "connection/SettingsStore.h"

#include <QSet>

namespace {
const QString kSize = QStringLiteral("size");

const QString kWire = QStringLiteral("wire");
const QString kMpd = QStringLiteral("mpd");

QString entryKey(qsizetype index, const char *field)
{
    return QStringLiteral("%1/%2").arg(index + 1).arg(QLatin1String(field));
}

PlayerKind kindFromText(const std::optional<QString> &text)
{
    if (text == kWire)
        return PlayerKind::Wire;
    if (text == kMpd)
        return PlayerKind::Mpd;
    return PlayerKind::Unknown;
}
} // namespace

QString RememberedPlayer::label() const
{
    return name.isEmpty() ? ip + u':' + port : name;
}

RememberedPlayers::RememberedPlayers(SettingsStore &store) : m_store(store)
{
    load();
}

void RememberedPlayers::load()
{
    m_players.clear();
    bool ok = false;
    const qsizetype size = m_store.GetSetting(kSection, kSize, QStringLiteral("0")).value_or(QString()).toInt(&ok);
    // A size past the bound is damage: only the first entries are looked at.
    m_stored = ok ? qBound(qsizetype(0), size, qsizetype(kMaxPlayers)) : 0;
    QSet<QString> names;
    for (qsizetype i = 0; i < m_stored; ++i) {
        const auto name = m_store.GetSetting(kSection, entryKey(i, "Name"), QString());
        const auto ip = m_store.GetSetting(kSection, entryKey(i, "IP"), QString());
        const auto port = m_store.GetSetting(kSection, entryKey(i, "Port"), QString());
        const auto host = m_store.GetSetting(kSection, entryKey(i, "Host"), QString());
        const auto kind = m_store.GetSetting(kSection, entryKey(i, "Kind"), QString());
        if (!name || !ip || !port || !host || ip->isEmpty())
            continue;
        if (!name->isEmpty() && names.contains(*name))
            continue;
        if (name->isEmpty() && byAddress(*ip, *port))
            continue;
        names.insert(*name);
        m_players.append({*name, *ip, *port, *host, kindFromText(kind)});
    }
}

std::optional<RememberedPlayer> RememberedPlayers::byName(const QString &name) const
{
    for (const RememberedPlayer &p : m_players) {
        if (!name.isEmpty() && p.name == name)
            return p;
    }
    return std::nullopt;
}

std::optional<RememberedPlayer> RememberedPlayers::byAddress(const QString &ip, const QString &port) const
{
    for (const RememberedPlayer &p : m_players) {
        if (p.ip == ip && p.port == port)
            return p;
    }
    return std::nullopt;
}

int RememberedPlayers::indexOf(const RememberedPlayer &player) const
{
    for (int i = 0; i < m_players.size(); ++i) {
        const RememberedPlayer &p = m_players.at(i);
        if (player.name.isEmpty() ? (p.name.isEmpty() && p.ip == player.ip && p.port == player.port)
                                  : p.name == player.name)
            return i;
    }
    return -1;
}

bool RememberedPlayers::remember(const RememberedPlayer &player)
{
    if (player.ip.isEmpty())
        return false;
    const qsizetype before = m_stored;
    const QList<RememberedPlayer> old = m_players;
    int at = indexOf(player);
    if (at < 0 && !player.name.isEmpty())
        at = indexOf({QString(), player.ip, player.port}); // the typed address turns out to be this player
    if (at >= 0) {
        const PlayerKind known = m_players.at(at).kind;
        m_players[at] = player;
        if (player.kind == PlayerKind::Unknown)
            m_players[at].kind = known;
        // The address now belongs to this player: a nameless entry of it says nothing more.
        for (int i = m_players.size() - 1; i >= 0; --i) {
            if (i != at && m_players.at(i).name.isEmpty() && m_players.at(i).ip == player.ip
                && m_players.at(i).port == player.port)
                m_players.removeAt(i);
        }
    } else {
        if (m_players.size() >= kMaxPlayers)
            m_players.removeFirst();
        m_players.append(player);
    }
    if (m_players == old)
        return true;
    return save(before);
}

bool RememberedPlayers::follow(const QString &name, const QString &ip, const QString &port, const QString &host)
{
    const int at = name.isEmpty() ? -1 : indexOf({name, QString(), QString()});
    if (at < 0)
        return false;
    RememberedPlayer &p = m_players[at];
    if (!p.host.isEmpty() && p.host != host)
        return false;
    if (p.ip == ip && p.port == port && p.host == host)
        return false;
    p.ip = ip;
    p.port = port;
    p.host = host;
    save(m_stored);
    return true;
}

bool RememberedPlayers::adoptName(const QString &ip, const QString &port, const QString &name)
{
    if (name.isEmpty() || byName(name))
        return false;
    const int at = indexOf({QString(), ip, port});
    if (at < 0)
        return false;
    m_players[at].name = name;
    save(m_stored);
    return true;
}

bool RememberedPlayers::forget(const RememberedPlayer &player)
{
    const int at = indexOf(player);
    if (at < 0)
        return false;
    m_players.removeAt(at);
    return save(m_stored);
}

// Writes the whole list, then deletes the entries past its end that the section held before.
bool RememberedPlayers::save(qsizetype storedBefore)
{
    bool ok = true;
    for (qsizetype i = 0; i < m_players.size(); ++i) {
        ok = m_store.SaveSetting(kSection, entryKey(i, "Name"), m_players.at(i).name) && ok;
        ok = m_store.SaveSetting(kSection, entryKey(i, "IP"), m_players.at(i).ip) && ok;
        ok = m_store.SaveSetting(kSection, entryKey(i, "Port"), m_players.at(i).port) && ok;
        ok = m_store.SaveSetting(kSection, entryKey(i, "Host"), m_players.at(i).host) && ok;
        switch (m_players.at(i).kind) {
        case PlayerKind::Wire:
            ok = m_store.SaveSetting(kSection, entryKey(i, "Kind"), kWire) && ok;
            break;
        case PlayerKind::Mpd:
            ok = m_store.SaveSetting(kSection, entryKey(i, "Kind"), kMpd) && ok;
            break;
        case PlayerKind::Unknown:
            // An entry taken over from another player must not keep that one's kind.
            m_store.DeleteSetting(kSection, entryKey(i, "Kind"));
            break;
        }
    }
    ok = m_store.SaveSetting(kSection, kSize, QString::number(m_players.size())) && ok;
    for (qsizetype i = m_players.size(); i < storedBefore; ++i) {
        for (const char *field : {"Name", "IP", "Port", "Host", "Kind"}) {
            // A store that cannot delete keeps harmless leftovers past "size"; blank them at least.
            if (!m_store.DeleteSetting(kSection, entryKey(i, field)))
                m_store.SaveSetting(kSection, entryKey(i, field), QString());
        }
    }
    m_stored = m_players.size();
    return ok;
}
