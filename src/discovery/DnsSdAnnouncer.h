#pragma once

#include "discovery/AvahiBus.h"
#include "discovery/ResolvedService.h"

#include <QObject>

#include <memory>

class OrgFreedesktopAvahiEntryGroupInterface;

// Announces one service over DNS-SD through avahi-daemon, and keeps it announced: again after the
// daemon restarts or the host's name is registered again, and under the next free name ("NAME #2")
// when another service on the network already has its name.
class DnsSdAnnouncer : public QObject
{
    Q_OBJECT

public:
    struct Service
    {
        QString name;
        QString type = kPlayerServiceType;
        quint16 port = 0;
        int interfaceIndex = avahi::kInterfaceUnspec; // every interface, or only this one
        int protocol = avahi::kProtoUnspec;           // IPv4 and IPv6, or only avahi::kProtoInet / kProtoInet6
        TxtRecord txt;
    };

    DnsSdAnnouncer(const QDBusConnection &bus, const Service &service, QObject *parent = nullptr);
    ~DnsSdAnnouncer() override;

    void start();
    // Sets or replaces a TXT key, and announces the new record if the service is announced.
    void setTxt(const QByteArray &key, const QByteArray &value);
    // The name announced under, which differs from the one asked for after a collision.
    QString name() const { return m_service.name; }

signals:
    // The network has accepted the service under this name.
    void announced(const QString &name);
    // Another service had the name; the service is announced again under `to`.
    void renamed(const QString &from, const QString &to);
    // Not announced, for the reason given (no system bus, no daemon, a failure); it is again when it can be.
    void unavailable(const QString &why);

private:
    void createGroup();
    void addService();
    void rename();
    void dropGroup();
    Q_SLOT void onGroupStateChanged(const QDBusMessage &message);

    AvahiBus m_avahi;
    Service m_service;
    std::unique_ptr<OrgFreedesktopAvahiEntryGroupInterface> m_group;
    bool m_established = false;
};
