#pragma once

#include "connection/PlayerKind.h"

#include <QList>
#include <QString>

#include <optional>

class SettingsStore;

// A player connected to once: its DNS-SD instance name (empty for one whose address was typed and
// that was never seen on the network), its address and port as stored, and the mDNS host name it was
// found on (empty until it is found), and what it speaks once a connection or the network has said.
struct RememberedPlayer
{
    QString name;
    QString ip;
    QString port;
    QString host;
    PlayerKind kind = PlayerKind::Unknown;

    bool operator==(const RememberedPlayer &) const = default;
    // What the user sees for it: the name, or the address and port.
    QString label() const;
};

// The players remembered in the settings store's "Players" section, as a list that QSettings reads
// as an array ("size", then "1/Name", "1/IP", "1/Port", ...). The current target stays in the
// "Settings" section's "IP" and "Port"; this list only adds to them. A damaged section gives what can
// still be read: entries without an address, repeats of a name and entries past the bound are left
// out, and the next change writes the list clean. The section's keys per player are Name, IP, Port,
// Host and Kind ("wire" or "mpd"; absent, as in files written before players had kinds, is unknown,
// and so is any other value).
class RememberedPlayers
{
public:
    static constexpr int kMaxPlayers = 100;
    static inline const QString kSection = QStringLiteral("Players");

    explicit RememberedPlayers(SettingsStore &store);

    // Reads the section again.
    void load();
    const QList<RememberedPlayer> &players() const { return m_players; }
    std::optional<RememberedPlayer> byName(const QString &name) const;
    std::optional<RememberedPlayer> byAddress(const QString &ip, const QString &port) const;

    // Remembers a player connected to. One with a name replaces the entry of that name (and a nameless
    // entry of its address); one without a name replaces the entry of its address or comes new. When
    // the list is full the oldest entry goes. A player of unknown kind keeps the kind its entry had.
    // False when the store could not be written.
    bool remember(const RememberedPlayer &player);
    // A player found on the network under `name` at a new address: its entry follows, unless the
    // entry was found on another host before (anyone on the network can announce any name; a player
    // that moves keeps its host name). An entry not found before takes the host. True when it changed.
    bool follow(const QString &name, const QString &ip, const QString &port, const QString &host);
    // Gives a nameless entry at this address the name the network gives the player there.
    bool adoptName(const QString &ip, const QString &port, const QString &name);
    // Forgets the entry of this name, or for a nameless one of this address.
    bool forget(const RememberedPlayer &player);

private:
    int indexOf(const RememberedPlayer &player) const;
    bool save(qsizetype storedBefore);

    SettingsStore &m_store;
    QList<RememberedPlayer> m_players;
    qsizetype m_stored = 0; // entries the section holds, counting damaged ones, to delete on rewrite
};
