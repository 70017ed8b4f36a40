/*
 * Keeps a table with one record per interface, protocol, name and domain, and reduces it to one
 * service per name when asked. A running daemon leads to browse(); each ItemNew then adds an empty
 * record and asks for a resolver, Found fills the record in, and ItemRemove erases it. The
 * handlers for Found and ItemRemove take best() before they touch the table and pass it to
 * settle(), which signals only the difference. Replies arrive late, so they carry the m_generation
 * they were asked under and are compared with the current one.
 */
#include "discovery/DnsSdBrowser.h"

#include "avahi_server.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <set>

DnsSdBrowser::DnsSdBrowser(const QDBusConnection &bus, const QString &type, QObject *parent)
    : QObject(parent), m_avahi(bus), m_type(type)
{
    connect(&m_avahi, &AvahiBus::running, this, &DnsSdBrowser::browse);
    connect(&m_avahi, &AvahiBus::stopped, this, [this](const QString &why) {
        forgetAll();
        m_browsing = false;
        m_unavailable = why;
        emit availabilityChanged();
    });
}

// The Free calls are sent without waiting for an answer, so destruction does not block on the
// daemon. With no server proxy there is nobody to send them to.
DnsSdBrowser::~DnsSdBrowser()
{
    if (!m_avahi.server())
        return;
    for (const Record &record : std::as_const(m_records))
        freeResolver(record.resolverPath);
    if (!m_browserPath.isEmpty())
        m_avahi.connection().asyncCall(QDBusMessage::createMethodCall(avahi::kService, m_browserPath,
                                                                      avahi::kBrowserInterface, QStringLiteral("Free")));
}

void DnsSdBrowser::start()
{
    // avahi can send a browser's first items, and a resolver's answer, before the reply that names the
    // new object's path. So the signals of every path are heard and picked by what they carry: the
    // service type, and a record this browser is waiting for.
    QDBusConnection bus = m_avahi.connection();
    // Without a bus the subscriptions are skipped, but m_avahi is still started below, since its
    // stopped() signal is what fills in unavailableReason().
    if (bus.isConnected()) {
        bus.connect(avahi::kService, QString(), avahi::kBrowserInterface, QStringLiteral("ItemNew"), this,
                    SLOT(onItemNew(QDBusMessage)));
        bus.connect(avahi::kService, QString(), avahi::kBrowserInterface, QStringLiteral("ItemRemove"), this,
                    SLOT(onItemRemove(QDBusMessage)));
        bus.connect(avahi::kService, QString(), avahi::kBrowserInterface, QStringLiteral("Failure"), this,
                    SLOT(onBrowserFailure(QDBusMessage)));
        bus.connect(avahi::kService, QString(), avahi::kResolverInterface, QStringLiteral("Found"), this,
                    SLOT(onFound(QDBusMessage)));
    }
    // Must come after the subscriptions: running() triggers browse(), and the first items may
    // follow before its reply.
    m_avahi.start();
}

QList<ResolvedService> DnsSdBrowser::services() const
{
    // The set merges the records of one name and gives the name order. A name whose records are
    // all still unresolved has no best() and is left out.
    std::set<QString> names;
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it)
        names.insert(std::get<2>(it.key()));
    QList<ResolvedService> list;
    for (const QString &name : names) {
        if (auto s = best(name))
            list.append(*s);
    }
    return list;
}

std::optional<ResolvedService> DnsSdBrowser::service(const QString &name) const
{
    return best(name);
}

std::optional<ResolvedService> DnsSdBrowser::best(const QString &name) const
{
    std::optional<ResolvedService> chosen;
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it) {
        if (std::get<2>(it.key()) != name || !it->resolved)
            continue;
        if (!chosen || addressRank(it->resolved->address) < addressRank(chosen->address))
            chosen = it->resolved;
    }
    return chosen;
}

// Starts a browser for the type on every interface and protocol, in the default domain.
void DnsSdBrowser::browse()
{
    // running() comes again after a daemon restart, when the old records and paths no longer mean
    // anything.
    forgetAll();
    const int generation = ++m_generation;
    auto *watch = new QDBusPendingCallWatcher(
        m_avahi.server()->ServiceBrowserNew(avahi::kInterfaceUnspec, avahi::kProtoUnspec, m_type, QString(), 0), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch, generation] {
        watch->deleteLater();
        // A later browse() or forgetAll() has raised m_generation, so this reply belongs to an
        // earlier round and must not set m_browserPath or the availability.
        if (generation != m_generation)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watch;
        if (reply.isError()) {
            m_browsing = false;
            m_unavailable = QStringLiteral("avahi-daemon cannot browse: %1").arg(reply.error().message());
        } else {
            m_browserPath = reply.value().path();
            m_browsing = true;
            m_unavailable.clear();
        }
        emit availabilityChanged();
    });
}

// Raising the generation makes browser and resolver replies still on their way stale. The names
// are collected first and serviceLost is emitted after the table is cleared, so a slot that calls
// services() no longer finds them.
void DnsSdBrowser::forgetAll()
{
    ++m_generation;
    m_browserPath.clear();
    std::set<QString> names;
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it) {
        // Only a name with a resolved record has been reported as found, so only such a name is
        // reported lost.
        if (it->resolved)
            names.insert(std::get<2>(it.key()));
        if (m_avahi.server())
            freeResolver(it->resolverPath);
    }
    m_records.clear();
    for (const QString &name : names)
        emit serviceLost(name);
}

// avahi's browser and resolver signals both begin interface, protocol, name, type, domain: one
// service's record is found by those, the type being the one browsed.
static std::tuple<int, int, QString, QString> keyOf(const QVariantList &a)
{
    // Index 3, the type, is skipped because callers have already matched it. They must also have
    // checked the size, as at() does not accept an index out of range.
    return {a.at(0).toInt(), a.at(1).toInt(), a.at(2).toString(), a.at(4).toString()};
}

void DnsSdBrowser::onItemNew(const QDBusMessage &message)
{
    const QVariantList a = message.arguments();
    if (a.size() < 6 || a.at(3).toString() != m_type || !m_avahi.server())
        return;
    // Until the reply to browse() names the path, items are accepted by type alone; from then on
    // those of other browsers are left out.
    if (!m_browserPath.isEmpty() && message.path() != m_browserPath)
        return;
    const Key key = keyOf(a);
    // A second resolver for the same key would overwrite the first one's path, which could then
    // not be freed.
    if (m_records.contains(key))
        return;
    // The record goes in before the resolver is asked for, because onFound() ignores keys that are
    // not in the table and Found can overtake the reply.
    m_records.insert(key, Record());
    resolve(key);
}

// Asks for a resolver of one record, which answers with Found now and again whenever the record changes.
void DnsSdBrowser::resolve(const Key &key)
{
    const auto &[interfaceIndex, protocol, name, domain] = key;
    const int generation = m_generation;
    // The protocol is given twice: the one to resolve over and the address family wanted, so an
    // IPv6 record is asked for an IPv6 address.
    auto *watch = new QDBusPendingCallWatcher(
        m_avahi.server()->ServiceResolverNew(interfaceIndex, protocol, name, m_type, domain, protocol, 0), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch, key, generation] {
        watch->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watch;
        // The record stays in the table unresolved, where best() passes over it until ItemRemove
        // or forgetAll() takes it out.
        if (reply.isError())
            return;
        // Looked up again by a copied key, since the table may have changed while the reply was on
        // its way.
        const auto it = m_records.find(key);
        if (generation != m_generation || it == m_records.end()) {
            freeResolver(reply.value().path()); // the record went while its resolver was being made
            return;
        }
        it->resolverPath = reply.value().path();
    });
}

void DnsSdBrowser::freeResolver(const QString &path)
{
    // An empty path means the resolver's reply has not come yet. If the record is gone by then,
    // the callback in resolve() frees the resolver instead.
    if (path.isEmpty())
        return;
    m_avahi.connection().asyncCall(
        QDBusMessage::createMethodCall(avahi::kService, path, avahi::kResolverInterface, QStringLiteral("Free")));
}

void DnsSdBrowser::onItemRemove(const QDBusMessage &message)
{
    const QVariantList a = message.arguments();
    if (a.size() < 6 || a.at(3).toString() != m_type)
        return;
    if (!m_browserPath.isEmpty() && message.path() != m_browserPath)
        return;
    const Key key = keyOf(a);
    const auto it = m_records.find(key);
    if (it == m_records.end())
        return;
    // Taken before the erase, or settle() would have nothing to compare with. When a name loses
    // its IPv4 record but keeps a resolved IPv6 one, listeners get serviceFound with the new
    // address, not serviceLost.
    const std::optional<ResolvedService> before = best(std::get<2>(key));
    freeResolver(it->resolverPath);
    m_records.erase(it);
    settle(std::get<2>(key), before);
}

void DnsSdBrowser::onBrowserFailure(const QDBusMessage &message)
{
    // Failure carries no service type to pick it by, so it counts only when the browser's path is
    // known and matches.
    if (message.path() != m_browserPath || m_browserPath.isEmpty())
        return;
    forgetAll();
    m_browsing = false;
    m_unavailable = QStringLiteral("avahi-daemon stopped browsing: %1")
                        .arg(message.arguments().value(0).toString());
    emit availabilityChanged();
}

// A resolver's answer: interface, protocol, name, type, domain, host, address protocol, address, port,
// TXT strings, flags.
void DnsSdBrowser::onFound(const QDBusMessage &message)
{
    const QVariantList a = message.arguments();
    // Index 9, the TXT strings, is the last one read.
    if (a.size() < 10 || a.at(3).toString() != m_type)
        return;
    const Key key = keyOf(a);
    const auto it = m_records.find(key);
    if (it == m_records.end())
        return;
    const std::optional<ResolvedService> before = best(std::get<2>(key));
    ResolvedService s;
    s.interfaceIndex = std::get<0>(key);
    s.protocol = std::get<1>(key);
    s.name = std::get<2>(key);
    s.host = a.at(5).toString();
    s.address = a.at(7).toString();
    s.port = quint16(a.at(8).toUInt());
    s.txt = decodeTxt(qdbus_cast<QList<QByteArray>>(a.at(9)));
    // The whole answer is replaced, so TXT keys missing from a repeated Found disappear.
    it->resolved = s;
    settle(s.name, before);
}

// Tells what changed for one name: found (new or different), lost, or nothing.
void DnsSdBrowser::settle(const QString &name, const std::optional<ResolvedService> &before)
{
    const std::optional<ResolvedService> after = best(name);
    // sameTarget() leaves out interface and protocol, so moving to another record with the same
    // host, address, port and TXT is silent.
    if (after && (!before || !before->sameTarget(*after)))
        emit serviceFound(*after);
    else if (!after && before)
        emit serviceLost(name);
}
