#pragma once

#include "connection/RememberedPlayers.h"
#include "discovery/ResolvedService.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class DnsSdBrowser;

// One row of the player chooser: a player found on the network now, remembered, or both.
struct PlayerChoice
{
    QString name; // empty for a remembered player whose address was typed
    QString ip;
    QString port;
    PlayerKind kind = PlayerKind::Unknown; // a music daemon is found as one, or remembered as one
    bool online = false;     // found on the network now
    bool remembered = false; // in the Players section
    std::optional<ResolvedService> found;

    QString label() const; // the name, or the address and port
    // What the row says, and what a screen reader reads: name (and "(music daemon)" for one), address,
    // online or not.
    QString text() const;
};

// The players to choose from: those the browsers find now (players of the window's own wire, and music
// daemons) and, when asked for, those remembered, one row per player (a remembered player found again
// is one online row at its new address). A player whose announcement names an MPD face is one row, a
// player of the wire, even where its face is announced as a music daemon too. Rows come online first,
// then by name. Emits changed() whenever a row comes, goes or changes.
class PlayerChoices : public QObject
{
    Q_OBJECT

public:
    // Any may be null: no browser finds nothing, no store remembers nothing. `mpdBrowser` browses for
    // music daemons.
    PlayerChoices(DnsSdBrowser *browser, DnsSdBrowser *mpdBrowser, RememberedPlayers *remembered, bool withRemembered,
                  QObject *parent = nullptr);

    QList<PlayerChoice> rows() const;
    // Empty while players can be found; otherwise one line that says why not.
    QString unavailableLine() const;
    // Forgets a remembered player; its row goes unless it is online.
    void forget(const PlayerChoice &choice);

signals:
    void changed();

private:
    DnsSdBrowser *m_browser;
    DnsSdBrowser *m_mpdBrowser;
    RememberedPlayers *m_remembered;
    bool m_withRemembered;
};
