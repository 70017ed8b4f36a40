#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class OrgFreedesktopAvahiServerInterface;
class QDBusServiceWatcher;

namespace avahi {
inline const QString kService = QStringLiteral("org.freedesktop.Avahi");
inline const QString kServerInterface = QStringLiteral("org.freedesktop.Avahi.Server");
inline const QString kBrowserInterface = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");
inline const QString kResolverInterface = QStringLiteral("org.freedesktop.Avahi.ServiceResolver");
inline const QString kGroupInterface = QStringLiteral("org.freedesktop.Avahi.EntryGroup");
constexpr int kInterfaceUnspec = -1;
constexpr int kProtoUnspec = -1;
constexpr int kProtoInet = 0;
constexpr int kProtoInet6 = 1;
enum ServerState { ServerInvalid, ServerRegistering, ServerRunning, ServerCollision, ServerFailure };
enum GroupState { GroupUncommitted, GroupRegistering, GroupEstablished, GroupCollision, GroupFailure };
} // namespace avahi

// Follows avahi-daemon on the system bus: whether it is there and running, and when it comes back
// after a restart. Nothing here waits: every question to the bus is answered later by a signal, so a
// machine without the daemon is told so at once and one with a hung daemon does not freeze.
class AvahiBus : public QObject
{
    Q_OBJECT

public:
    explicit AvahiBus(const QDBusConnection &bus, QObject *parent = nullptr);
    ~AvahiBus() override;

    // Starts following; the first answer is running() or stopped().
    void start();
    bool isRunning() const { return m_running; }
    QDBusConnection connection() const { return m_bus; }
    // The server's proxy, there while the daemon is.
    OrgFreedesktopAvahiServerInterface *server() const { return m_server.get(); }

signals:
    // The daemon is there and its server runs: time to announce or browse, also again after a restart.
    void running();
    // The daemon's server is registering its host name again (a collision or a new network); what was
    // announced must be withdrawn and announced again once it runs.
    void suspended();
    // No system bus, no daemon, a daemon that went away or failed; `why` says which in a few words.
    void stopped(const QString &why);

private:
    void ownerChanged(const QString &newOwner);
    void askState();
    void stateIs(int state, const QString &error);
    Q_SLOT void onStateChanged(int state, const QString &error);

    QDBusConnection m_bus;
    std::unique_ptr<OrgFreedesktopAvahiServerInterface> m_server;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_running = false;
    int m_generation = 0; // answers that come after the daemon has gone or come again are stale
};
