/*
 * Announces a listening port over DNS-SD, limited to the interface and protocol through which the
 * address can be reached. The constructor turns the address into a scope, fills in the service
 * record, connects the log handlers and then starts the announcer. When no scope is found it logs
 * the reason and leaves the announcer null, and later TXT updates do nothing.
 */
#include "playerannouncement.h"

#include "playerlog.h"

#include "discovery/DnsSdAnnouncer.h"

#include <QDBusConnection>
#include <QNetworkInterface>
#include <QSysInfo>

std::optional<AnnounceScope> announceScope(const QHostAddress &listening)
{
    // The wildcards must be handled before the steps below: Any reports neither IPv4 nor IPv6 as
    // its protocol, so it would be taken for IPv4 there, and no interface would hold it.
    if (listening == QHostAddress::Any)
        return AnnounceScope{avahi::kInterfaceUnspec, avahi::kProtoUnspec};
    if (listening == QHostAddress::AnyIPv4)
        return AnnounceScope{avahi::kInterfaceUnspec, avahi::kProtoInet};
    if (listening == QHostAddress::AnyIPv6)
        return AnnounceScope{avahi::kInterfaceUnspec, avahi::kProtoInet6};
    const int protocol = listening.protocol() == QAbstractSocket::IPv6Protocol ? avahi::kProtoInet6 : avahi::kProtoInet;
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        if (listening.isLoopback() && nic.type() == QNetworkInterface::Loopback)
            return AnnounceScope{nic.index(), protocol};
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            if (entry.ip().isEqual(listening, QHostAddress::StrictConversion))
                return AnnounceScope{nic.index(), protocol};
        }
    }
    return std::nullopt;
}

QString defaultPlayerName()
{
    // A long host name is cut so that the name stays one DNS label, and never inside a character.
    QString name = QStringLiteral("Quillory on %1").arg(QSysInfo::machineHostName());
    // Measured in UTF-8 but cut in UTF-16 units: 64 bytes ending in a 4-byte emoji lose both
    // surrogates and come to 60.
    while (name.toUtf8().size() > kMaxPlayerNameBytes)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    return name;
}

PlayerAnnouncement::PlayerAnnouncement(const QString &name, const QHostAddress &listening, quint16 port,
                                       QObject *parent)
    : QObject(parent)
{
    const std::optional<AnnounceScope> scope = announceScope(listening);
    if (!scope) {
        PlayerLog::event("not announced: no network interface holds " + listening.toString().toUtf8());
        return;
    }
    DnsSdAnnouncer::Service service;
    service.name = name;
    service.port = port;
    service.interfaceIndex = scope->interfaceIndex;
    service.protocol = scope->protocol;
    service.txt.insert(kTxtVersion, QByteArrayLiteral("1"));
    m_announcer = new DnsSdAnnouncer(QDBusConnection::systemBus(), service, this);
    connect(m_announcer, &DnsSdAnnouncer::announced, this, [this](const QString &announced) {
        // Forgetting the reason lets the same failure be logged again after a successful
        // announcement.
        m_lastUnavailable.clear();
        PlayerLog::event("announced " + PlayerLog::escaped(announced.toUtf8()));
    });
    connect(m_announcer, &DnsSdAnnouncer::renamed, this, [](const QString &from, const QString &to) {
        PlayerLog::event("renamed " + PlayerLog::escaped(from.toUtf8()) + " to " + PlayerLog::escaped(to.toUtf8())
                         + ": the name is taken on the network");
    });
    connect(m_announcer, &DnsSdAnnouncer::unavailable, this, [this](const QString &why) {
        // One line per reason: a daemon that keeps failing does not fill the log.
        if (std::exchange(m_lastUnavailable, why) != why)
            PlayerLog::event("not announced: " + PlayerLog::escaped(why.toUtf8()));
    });
    m_announcer->start();
}

PlayerAnnouncement::~PlayerAnnouncement() = default;

void PlayerAnnouncement::setMpdPort(quint16 port)
{
    if (m_announcer)
        m_announcer->setTxt(kTxtMpdPort, QByteArray::number(port));
}
