/*
 * Follows whether avahi-daemon can be used on the given bus and reports it as running, suspended
 * or stopped. Once subscribed to changes, start asks who owns the daemon's name; the answer and
 * later owner changes lead to ownerChanged, which makes a new proxy and asks for its state. That
 * reply and the daemon's own StateChanged signals meet in stateIs. The calls are asynchronous, and
 * m_generation marks replies that an owner change has made stale.
 */
#include "discovery/AvahiBus.h"

#include "avahi_server.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace {
// A daemon that does not answer in this time counts as not there.
constexpr int kCallTimeoutMs = 5000;
}

AvahiBus::AvahiBus(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    // TXT records travel as arrays of byte arrays.
    qDBusRegisterMetaType<QList<QByteArray>>();
}

AvahiBus::~AvahiBus() = default;

void AvahiBus::start()
{
    if (!m_bus.isConnected()) {
        // Emitted from the event loop, so the caller hears it after start has returned, as with
        // the other outcomes.
        QTimer::singleShot(0, this, [this] { emit stopped(QStringLiteral("no system bus")); });
        return;
    }
    m_watcher = new QDBusServiceWatcher(avahi::kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { ownerChanged(newOwner); });
    // The slot is looked up by this text at run time, so its name and parameters must match
    // onStateChanged.
    m_bus.connect(avahi::kService, QStringLiteral("/"), avahi::kServerInterface, QStringLiteral("StateChanged"), this,
                  SLOT(onStateChanged(int, QString)));

    // Asked of the bus itself, so that a daemon that is not running is not started by activation.
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("GetNameOwner"));
    ask << avahi::kService;
    auto *watch = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, kCallTimeoutMs), this);
    // If the owner changes before the reply comes, m_generation goes, say, from 3 to 4, and the
    // reply holding 3 is dropped.
    const int generation = m_generation;
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch, generation] {
        watch->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusPendingReply<QString> reply = *watch;
        // The bus answers with an error when nobody owns the name. A daemon started later is still
        // noticed through m_watcher.
        if (reply.isError() || reply.value().isEmpty())
            emit stopped(QStringLiteral("no avahi-daemon on the system bus"));
        else
            ownerChanged(reply.value());
    });
}

void AvahiBus::ownerChanged(const QString &newOwner)
{
    ++m_generation;
    m_running = false;
    m_server.reset();
    if (newOwner.isEmpty()) {
        emit stopped(QStringLiteral("avahi-daemon stopped"));
        return;
    }
    m_server = std::make_unique<OrgFreedesktopAvahiServerInterface>(avahi::kService, QStringLiteral("/"), m_bus);
    m_server->setTimeout(kCallTimeoutMs);
    askState();
}

void AvahiBus::askState()
{
    auto *watch = new QDBusPendingCallWatcher(m_server->GetState(), this);
    const int generation = m_generation;
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch, generation] {
        watch->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusPendingReply<int> reply = *watch;
        if (reply.isError())
            emit stopped(QStringLiteral("avahi-daemon does not answer: %1").arg(reply.error().message()));
        else
            stateIs(reply.value(), QString());
    });
}

void AvahiBus::onStateChanged(int state, const QString &error)
{
    // Without a proxy no owner is known yet; askState will fetch the state once one is.
    if (m_server)
        stateIs(state, error);
}

void AvahiBus::stateIs(int state, const QString &error)
{
    switch (state) {
    case avahi::ServerRunning:
        // The GetState reply and a StateChanged signal may both report this state; exchange lets
        // only the first emit.
        if (!std::exchange(m_running, true))
            emit running();
        break;
    case avahi::ServerRegistering:
    case avahi::ServerCollision:
        if (std::exchange(m_running, false))
            emit suspended();
        break;
    default:
        // m_server is kept, so a later StateChanged from the same daemon can still bring it back
        // to running.
        m_running = false;
        emit stopped(error.isEmpty() ? QStringLiteral("avahi-daemon failed") : QStringLiteral("avahi-daemon failed: %1").arg(error));
        break;
    }
}
