#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <optional>

class DnsSdAnnouncer;

// Where an announcement reaches only clients that can connect: avahi's interface index (-1 for every
// interface) and protocol (-1 for both, 0 IPv4, 1 IPv6).
struct AnnounceScope
{
    int interfaceIndex = -1;
    int protocol = -1;
    bool operator==(const AnnounceScope &) const = default;
};

// A wildcard address is reached on every interface over its own protocol, a loopback address on
// loopback only, another address on the interface that holds it; nothing when no interface does.
std::optional<AnnounceScope> announceScope(const QHostAddress &listening);

// A DNS-SD instance name is one label of at most this many bytes of UTF-8.
constexpr int kMaxPlayerNameBytes = 63;

// "Quillory on HOSTNAME", the name a player announces itself under unless told otherwise.
QString defaultPlayerName();

// Announces the player over DNS-SD as a _quillory._tcp service on the system bus's avahi-daemon, and
// logs what becomes of it: announced (under which name), renamed, or not announced and why.
class PlayerAnnouncement : public QObject
{
    Q_OBJECT

public:
    PlayerAnnouncement(const QString &name, const QHostAddress &listening, quint16 port, QObject *parent = nullptr);
    ~PlayerAnnouncement() override;

    // Offers the port of the player's MPD face in the TXT record ("mpd=PORT").
    void setMpdPort(quint16 port);

private:
    DnsSdAnnouncer *m_announcer = nullptr;
    QString m_lastUnavailable;
};
