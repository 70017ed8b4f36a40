#pragma once

#include "discovery/AvahiBus.h"
#include "discovery/ResolvedService.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>
#include <tuple>

class QDBusMessage;

// Browses for the services of one DNS-SD type for as long as it lives, and resolves each to its host,
// address, port and TXT record. A player seen on several interfaces or over IPv4 and IPv6 is one
// service, by its instance name; its address is the best of those seen (see addressRank). Follows the
// daemon: what it had found goes when it stops, and browsing starts again when it is back.
class DnsSdBrowser : public QObject
{
    Q_OBJECT

public:
    explicit DnsSdBrowser(const QDBusConnection &bus, const QString &type = kPlayerServiceType,
                          QObject *parent = nullptr);
    ~DnsSdBrowser() override;

    void start();
    // True while the daemon can be asked; otherwise unavailableReason() says why not, once known.
    bool isBrowsing() const { return m_browsing; }
    QString unavailableReason() const { return m_unavailable; }
    // The resolved services, one per instance name, in name order.
    QList<ResolvedService> services() const;
    std::optional<ResolvedService> service(const QString &name) const;

signals:
    // A service came, or its address, port or TXT record changed.
    void serviceFound(const ResolvedService &service);
    // The last record of a service went.
    void serviceLost(const QString &name);
    // Browsing started, or stopped for the reason unavailableReason() gives.
    void availabilityChanged();

private:
    // One record: a service on one interface over one protocol in one domain.
    using Key = std::tuple<int, int, QString, QString>; // interface, protocol, name, domain
    struct Record
    {
        QString resolverPath;
        std::optional<ResolvedService> resolved;
    };

    void browse();
    void forgetAll();
    void resolve(const Key &key);
    void freeResolver(const QString &path);
    void settle(const QString &name, const std::optional<ResolvedService> &before);
    std::optional<ResolvedService> best(const QString &name) const;
    Q_SLOT void onItemNew(const QDBusMessage &message);
    Q_SLOT void onItemRemove(const QDBusMessage &message);
    Q_SLOT void onBrowserFailure(const QDBusMessage &message);
    Q_SLOT void onFound(const QDBusMessage &message);

    AvahiBus m_avahi;
    QString m_type;
    QString m_browserPath;
    bool m_browsing = false;
    QString m_unavailable;
    QMap<Key, Record> m_records;
    int m_generation = 0;
};
