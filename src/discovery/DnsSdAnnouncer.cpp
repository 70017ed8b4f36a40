#include "discovery/DnsSdAnnouncer.h"

#include "avahi_entrygroup.h"
#include "avahi_server.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kCollisionError = QStringLiteral("org.freedesktop.Avahi.CollisionError");
}

DnsSdAnnouncer::DnsSdAnnouncer(const QDBusConnection &bus, const Service &service, QObject *parent)
    : QObject(parent), m_avahi(bus), m_service(service)
{
    connect(&m_avahi, &AvahiBus::running, this, &DnsSdAnnouncer::createGroup);
    connect(&m_avahi, &AvahiBus::suspended, this, [this] {
        // The daemon's host name is being registered again: what the group held goes and comes back
        // once it runs.
        if (m_group)
            m_group->Reset();
        dropGroup();
    });
    connect(&m_avahi, &AvahiBus::stopped, this, [this](const QString &why) {
        dropGroup();
        emit unavailable(why);
    });
}

DnsSdAnnouncer::~DnsSdAnnouncer()
{
    // The daemon withdraws the group when our connection goes; freeing it says goodbye sooner.
    if (m_group)
        m_group->Free();
}

void DnsSdAnnouncer::start()
{
    // avahi can send a group's first state before the reply that names its path, so every group's
    // state changes are heard and the ones of other paths are left aside.
    m_avahi.connection().connect(avahi::kService, QString(), avahi::kGroupInterface, QStringLiteral("StateChanged"),
                                 this, SLOT(onGroupStateChanged(QDBusMessage)));
    m_avahi.start();
}

void DnsSdAnnouncer::setTxt(const QByteArray &key, const QByteArray &value)
{
    if (m_service.txt.value(key) == value && m_service.txt.contains(key))
        return;
    m_service.txt.insert(key.toLower(), value);
    if (m_group && m_established)
        m_group->UpdateServiceTxt(m_service.interfaceIndex, m_service.protocol, 0, m_service.name, m_service.type,
                                  QString(), encodeTxt(m_service.txt));
}

void DnsSdAnnouncer::dropGroup()
{
    m_group.reset();
    m_established = false;
}

void DnsSdAnnouncer::createGroup()
{
    dropGroup();
    auto *watch = new QDBusPendingCallWatcher(m_avahi.server()->EntryGroupNew(), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch] {
        watch->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watch;
        if (reply.isError() || !m_avahi.isRunning()) {
            if (reply.isError())
                emit unavailable(reply.error().message());
            return;
        }
        m_group = std::make_unique<OrgFreedesktopAvahiEntryGroupInterface>(avahi::kService, reply.value().path(),
                                                                           m_avahi.connection());
        addService();
    });
}

// Asks the daemon to announce the service under its current name, then to publish it.
void DnsSdAnnouncer::addService()
{
    if (!m_group)
        return;
    const QString path = m_group->path();
    auto *watch = new QDBusPendingCallWatcher(
        m_group->AddService(m_service.interfaceIndex, m_service.protocol, 0, m_service.name, m_service.type, QString(),
                            QString(), m_service.port, encodeTxt(m_service.txt)),
        this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch, path] {
        watch->deleteLater();
        if (!m_group || m_group->path() != path)
            return;
        const QDBusPendingReply<> reply = *watch;
        if (reply.isError()) {
            // Another service of this machine has the name already.
            if (reply.error().name() == kCollisionError)
                rename();
            else
                emit unavailable(reply.error().message());
            return;
        }
        m_group->Commit();
    });
}

// Takes the name DNS-SD offers next ("NAME #2", "NAME #3", ...) and announces under it.
void DnsSdAnnouncer::rename()
{
    auto *watch = new QDBusPendingCallWatcher(m_avahi.server()->GetAlternativeServiceName(m_service.name), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch] {
        watch->deleteLater();
        const QDBusPendingReply<QString> reply = *watch;
        if (reply.isError() || !m_group) {
            if (reply.isError())
                emit unavailable(reply.error().message());
            return;
        }
        const QString from = std::exchange(m_service.name, reply.value());
        emit renamed(from, m_service.name);
        m_group->Reset();
        addService();
    });
}

void DnsSdAnnouncer::onGroupStateChanged(const QDBusMessage &message)
{
    if (!m_group || message.path() != m_group->path() || message.arguments().size() < 2)
        return;
    const int state = message.arguments().at(0).toInt();
    switch (state) {
    case avahi::GroupEstablished:
        if (!std::exchange(m_established, true))
            emit announced(m_service.name);
        break;
    case avahi::GroupCollision:
        m_established = false;
        rename();
        break;
    case avahi::GroupFailure:
        m_established = false;
        emit unavailable(message.arguments().at(1).toString());
        break;
    default:
        break;
    }
}
