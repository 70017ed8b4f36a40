#include "mpd/MpdStatus.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <mpd/async.h>

#include <cerrno>
#include <cmath>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An answer larger than this is not a status a player sends: the face is given up.
constexpr qsizetype kMaxAnswerBytes = 256 * 1024;
// A place this far from where the song should be by now is a jump, not the clock's drift.
constexpr double kJumpSeconds = 1.5;

} // namespace

MpdStatus::MpdStatus(QObject *parent) : QObject(parent)
{
    m_greetingTimer.setSingleShot(true);
    m_greetingTimer.setInterval(kGreetingWaitMs);
    connect(&m_greetingTimer, &QTimer::timeout, this, &MpdStatus::fail);
}

MpdStatus::~MpdStatus()
{
    const QSignalBlocker quiet(this);
    stop();
}

quint16 MpdStatus::port() const
{
    if (m_configuredPort == 0)
        return 0;
    if (m_discoveredPort != 0)
        return m_discoveredPort;
    if (m_configuredPort > 0 && m_configuredPort <= 65535)
        return quint16(m_configuredPort);
    return kDefaultPort;
}

void MpdStatus::start(const QString &host)
{
    stop();
    if (port() == 0)
        return;
    m_greetingTimer.start();
    if (QHostAddress(host).isNull()) {
        m_lookupId = QHostInfo::lookupHost(host, this, [this](const QHostInfo &info) {
            m_lookupId = -1;
            if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
                fail();
            else
                connectTo(info.addresses().constFirst().toString());
        });
        return;
    }
    connectTo(host);
}

// Starts a non-blocking connection; its outcome comes as the socket becoming writable.
void MpdStatus::connectTo(const QString &address)
{
    const QHostAddress a(address);
    sockaddr_storage storage{};
    socklen_t length = 0;
    bool ok = false;
    if (a.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port());
        in->sin_addr.s_addr = htonl(a.toIPv4Address(&ok));
        length = sizeof(sockaddr_in);
    } else if (a.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port());
        const Q_IPV6ADDR bytes = a.toIPv6Address();
        memcpy(&in6->sin6_addr, bytes.c, 16);
        in6->sin6_scope_id = a.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
        ok = true;
    }
    if (!ok) {
        fail();
        return;
    }
    m_fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || (::connect(m_fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 && errno != EINPROGRESS)) {
        fail();
        return;
    }
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &MpdStatus::connected);
}

// The connection is made or refused; once made, libmpdclient carries it and the greeting is awaited.
void MpdStatus::connected()
{
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        fail();
        return;
    }
    m_writeNotifier.reset();
    m_async = mpd_async_new(m_fd);
    if (!m_async) {
        fail();
        return;
    }
    m_pending = {{Answer::Greeting, {}}};
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] { onIo(MPD_ASYNC_EVENT_READ); });
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { onIo(MPD_ASYNC_EVENT_WRITE); });
    updateNotifiers();
}

void MpdStatus::onIo(int events)
{
    if (!m_async || !mpd_async_io(m_async, mpd_async_event(events))) {
        fail();
        return;
    }
    takeLines();
    if (m_async)
        updateNotifiers();
}

// Reads every whole line received: each belongs to the oldest answer still awaited.
void MpdStatus::takeLines()
{
    while (m_async) {
        char *line = mpd_async_recv_line(m_async);
        if (!line)
            break;
        const QByteArrayView text(line);
        if (m_pending.isEmpty()) {
            fail(); // nothing was asked
            return;
        }
        Pending &head = m_pending.first();
        if (head.kind == Answer::Greeting) {
            const std::optional<QString> version = mpd::greetingVersion(text);
            if (!version) {
                fail();
                return;
            }
            m_greetingTimer.stop();
            m_version = *version;
            m_pending.removeFirst();
            m_refresh = true;
            if (!m_password.isEmpty())
                send({QByteArrayLiteral("password"), m_password}, Answer::Password);
            flush();
        } else if (text == "OK" || text.startsWith("ACK ")) {
            const Pending answer = m_pending.takeFirst();
            finished(answer, text == "OK", text.toByteArray());
            if (m_async && m_pending.isEmpty())
                flush();
        } else if (head.body.size() + text.size() > kMaxAnswerBytes) {
            fail();
            return;
        } else {
            head.body += text;
            head.body += '\n';
        }
    }
    if (m_async && mpd_async_get_error(m_async) != MPD_ERROR_SUCCESS)
        fail();
}

void MpdStatus::finished(const Pending &answer, bool ok, const QByteArray &ack)
{
    // "ACK [4@0]": no permission for this, without (another) password. Only what the face itself reads
    // waits for one; a command's answer goes to its caller.
    if (!ok && ack.startsWith("ACK [4@") && answer.kind != Answer::Command) {
        if (!m_locked) {
            m_locked = true;
            emit passwordNeeded();
        }
        return;
    }
    switch (answer.kind) {
    case Answer::Greeting:
        break;
    case Answer::Password:
        if (!ok) {
            fail();
            emit passwordRefused();
            return;
        }
        m_locked = false;
        m_refresh = true;
        break;
    case Answer::Status: {
        // Told once the song that goes with it has been read too: a status and its song are one state.
        mpd::PlayerStatus now = mpd::parseStatus(answer.body);
        const double expected = elapsed();
        m_jumped = m_up && now.songId == m_status.songId && now.elapsed >= 0 && expected >= 0
                && std::fabs(now.elapsed - expected) > kJumpSeconds;
        m_statusAge.start();
        m_statusDiffers = !(now == m_status);
        m_status = now;
        break;
    }
    case Answer::Song: {
        mpd::Song now = ok ? mpd::parseSong(answer.body) : mpd::Song();
        const bool differs = !(now == m_song) || std::exchange(m_statusDiffers, false);
        m_song = now;
        if (!m_up) {
            m_up = true;
            m_jumped = false;
            emit upChanged(true);
            emit changed();
            break;
        }
        if (differs)
            emit changed();
        if (std::exchange(m_jumped, false))
            emit seeked(m_status.elapsed);
        break;
    }
    case Answer::Idle: {
        m_noidleSent = false;
        for (const QString &subsystem : mpd::parseChanged(answer.body))
            if (subsystem == QLatin1String("player") || subsystem == QLatin1String("mixer")
                || subsystem == QLatin1String("options"))
                m_refresh = true;
        break;
    }
    case Answer::Command:
        // Whatever the player made of it, the status read next shows.
        m_refresh = true;
        if (answer.done)
            answer.done(ok, ok ? answer.body : ack);
        break;
    }
}

// Sends one command: its name, and up to four arguments quoted by libmpdclient.
void MpdStatus::send(const QList<QByteArray> &words, Answer kind, Done done)
{
    const char *a[4] = {};
    for (qsizetype i = 1; i < words.size() && i <= 4; ++i)
        a[i - 1] = words.at(i).constData();
    if (!mpd_async_send_command(m_async, words.at(0).constData(), a[0], a[1], a[2], a[3], nullptr)) {
        fail();
        return;
    }
    m_pending.append({kind, {}, std::move(done)});
}

// Queues a command. While the connection waits in "idle" the player takes nothing but "noidle", so that
// goes first; the command follows once the idle has been answered.
void MpdStatus::request(const QList<QByteArray> &words, Done done)
{
    if (!m_up || words.isEmpty())
        return;
    m_outbox.append({words, std::move(done)});
    if (!m_pending.isEmpty() && m_pending.last().kind == Answer::Idle && !m_noidleSent) {
        if (!mpd_async_send_command(m_async, "noidle", nullptr)) {
            fail();
            return;
        }
        m_noidleSent = true;
        updateNotifiers();
    }
}

void MpdStatus::givePassword(const QByteArray &password)
{
    if (!m_async || !m_locked)
        return;
    m_password = password;
    send({QByteArrayLiteral("password"), password}, Answer::Password);
    updateNotifiers();
}

// Nothing is awaited: sends the queued commands, reads status and song again where something may have
// changed, and waits in "idle" for the next change. While a password is wanted nothing is read.
void MpdStatus::flush()
{
    if (m_locked)
        return;
    QList<Queued> commands = std::exchange(m_outbox, {});
    for (Queued &c : commands)
        if (m_async)
            send(c.words, Answer::Command, std::move(c.done));
    if (!m_async)
        return;
    if (m_refresh || !commands.isEmpty()) {
        m_refresh = false;
        send({QByteArrayLiteral("status")}, Answer::Status);
        send({QByteArrayLiteral("currentsong")}, Answer::Song);
    }
    if (m_async)
        send({"idle", "player", "mixer", "options"}, Answer::Idle);
    updateNotifiers();
}

void MpdStatus::updateNotifiers()
{
    if (!m_async)
        return;
    const int wanted = mpd_async_events(m_async);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(wanted & MPD_ASYNC_EVENT_WRITE);
}

double MpdStatus::elapsed() const
{
    return mpd::elapsedAt(m_status, m_statusAge.isValid() ? m_statusAge.elapsed() : 0);
}

void MpdStatus::seek(double seconds)
{
    request({QByteArrayLiteral("seekcur"), QByteArray::number(qMax(0.0, seconds), 'f', 3)});
}

void MpdStatus::setVolume(int percent)
{
    request({QByteArrayLiteral("setvol"), QByteArray::number(qBound(0, percent, 100))});
}

void MpdStatus::setRandom(bool on)
{
    request({QByteArrayLiteral("random"), on ? QByteArrayLiteral("1") : QByteArrayLiteral("0")});
}

void MpdStatus::fail()
{
    stop();
}

void MpdStatus::stop()
{
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    m_greetingTimer.stop();
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_async)
        mpd_async_free(m_async); // closes the socket
    else if (m_fd >= 0)
        ::close(m_fd);
    m_async = nullptr;
    m_fd = -1;
    m_pending.clear();
    m_outbox.clear();
    m_noidleSent = false;
    m_refresh = false;
    m_locked = false;
    const bool wasUp = std::exchange(m_up, false);
    m_status = {};
    m_song = {};
    if (wasUp)
        emit upChanged(false);
}
