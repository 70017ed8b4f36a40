#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <optional>

// The DNS-SD service type under which players announce themselves.
inline const QString kPlayerServiceType = QStringLiteral("_quillory._tcp");
// The type under which music daemons (MPD) announce themselves.
inline const QString kMpdServiceType = QStringLiteral("_mpd._tcp");
// TXT keys: the protocol version every player gives, and the port of a player's MPD face when it has one.
inline const QByteArray kTxtVersion = QByteArrayLiteral("v");
inline const QByteArray kTxtMpdPort = QByteArrayLiteral("mpd");

using TxtRecord = QMap<QByteArray, QByteArray>;

// One player as DNS-SD resolved it: its instance name, where it listens and what its TXT record says.
struct ResolvedService
{
    QString name;    // the instance name, such as "Quillory on speaker"
    QString host;    // the host's mDNS name, such as "speaker.local"
    QString address; // the address to connect to, as text
    quint16 port = 0;
    TxtRecord txt;
    int interfaceIndex = -1;
    int protocol = -1; // avahi's: 0 IPv4, 1 IPv6

    // The TXT key "mpd": the port of the player's MPD face; nothing when it has none or the value is no port.
    std::optional<quint16> mpdPort() const;

    bool sameTarget(const ResolvedService &other) const
    {
        return name == other.name && host == other.host && address == other.address && port == other.port
               && txt == other.txt;
    }
};
Q_DECLARE_METATYPE(ResolvedService)

// A TXT record as DNS-SD strings "key=value" (a key alone when the value is empty), in key order.
QList<QByteArray> encodeTxt(const TxtRecord &txt);
// The strings of a TXT record; keys are case-insensitive, so they come back in lower case. The first of
// repeated keys counts; a string without a key is left out.
TxtRecord decodeTxt(const QList<QByteArray> &strings);

// Which of several records of one player to connect to: a lower rank is better. Routable IPv4 first,
// then routable IPv6, then loopback, then link-local IPv6, which needs a scope that the address lacks.
int addressRank(const QString &address);
