#include "connection/Winsock.h"

#include "connection/WinsockErrors.h"
#include "connection/WireText.h"
#include "mpd/MpdParse.h"
#include "mpd/MpdPasswords.h"
#include "mpd/MpdPlayerLink.h"

#include <QHostAddress>
#include <QHash>
#include <QHostInfo>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <utility>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long one address may take to accept before the next is tried or the attempt fails with 10060.
constexpr int kConnectTimeoutMs = 30000;

// Sent bytes that the remote side has not taken yet are queued here. A remote side that reads nothing
// would have that queue grow without end: past this much, the connection is given up with 10055.
constexpr qint64 kMostUnsentBytes = qint64(16) * 1024 * 1024;

// Arrivals waiting for the running slot (a modal box, a slow handler) are held up to about this much;
// beyond it nothing more is read from the socket, so that TCP makes the remote side wait, until the
// queue is down to half of it.
constexpr qint64 kMostHeldBytes = qint64(4) * 1024 * 1024;

// A music daemon greets at once; a player of the window's own wire says nothing until asked. What a
// player turned out to be is remembered for the run, so only the first connection to one waits.
constexpr int kKindWaitMs = 400;
QHash<QString, PlayerKind> &rememberedKinds()
{
    static QHash<QString, PlayerKind> kinds;
    return kinds;
}

// The key of a player in rememberedKinds(): its address as a connection finds it where the host is
// one, else the host's name.
QString kindKey(const QString &host, quint16 port)
{
    QHostAddress literal;
    return (literal.setAddress(host) ? literal.toString() : host.toLower()) + u'#' + QString::number(port);
}

struct Event
{
    enum Kind { Connected, Arrival, Closed, Failure };
    Kind kind;
    // Network events belong to one connection and die with it; refusals of a call outlive a Close().
    bool network;
    QByteArray bytes;
    winsock::ErrorInfo error;
    // A music daemon's track end told ahead of time: what the handler sends meanwhile comes next.
    bool earlyEnd = false;
};

int tcpState(int fd)
{
    tcp_info info {};
    socklen_t size = sizeof info;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return -1;
    return info.tcpi_state;
}

bool toSockaddr(const QHostAddress &address, quint16 port, sockaddr_storage *out, socklen_t *size)
{
    std::memset(out, 0, sizeof *out);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(out);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        *size = sizeof *in;
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        if (const QString scope = address.scopeId(); !scope.isEmpty()) {
            bool numeric = false;
            in6->sin6_scope_id = scope.toUInt(&numeric);
            if (!numeric)
                in6->sin6_scope_id = ::if_nametoindex(scope.toLatin1().constData());
        }
        *size = sizeof *in6;
        return true;
    }
    return false;
}

} // namespace

// The connection is set up by hand and only then handed to a QTcpSocket: when the remote side resets
// a connection that it has just accepted, QTcpSocket takes the reset for "still connecting" and silently
// dials again, so the reset would never be seen (and a remote side that resets every connection would be
// dialled thousands of times a second). A descriptor of our own, duplicated from the connected socket,
// outlives Qt's and tells a reset (TCP state CLOSE) from an orderly close (CLOSE_WAIT) after Qt has
// reported either as "remote host closed".
class Winsock::Private
{
public:
    explicit Private(Winsock *owner) : q(owner) {}

    void startLookup(const QString &host);
    void hostLookedUp(const QHostInfo &info);
    void connectNext();
    void connectFinished();
    void established(int fd);
    // Until the player's kind is known nothing is sent and the connection is not reported up.
    void probeArrival();
    void becomeWire(const QByteArray &firstBytes);
    void becomeMpd();
    void mpdWantsPassword();
    bool sendToLink(const QByteArray &data);
    QString playerKey() const;
    // Reads what has come in as one arrival, unless the queue is full (see kMostHeldBytes); `always`
    // reads it all the same, as when the connection is going.
    void takeArrival(bool always = false);
    void resumeReading();
    void sendOverflowed();
    void dropNetworkEvents();
    void remoteGone();
    void socketFailed(QAbstractSocket::SocketError error);
    void fail(const winsock::ErrorInfo &error);
    bool refuse(const winsock::ErrorInfo &error);
    void stopConnecting();
    void dropSocket(bool abort);
    void shutDown();
    void enqueue(Event event);
    void deliver();

    Winsock *q;
    int state = sckClosed;
    quint64 attempt = 0; // moves on at every Close(), so that late answers of an abandoned attempt are dropped

    int lookupId = -1;
    QList<QHostAddress> addresses;
    qsizetype nextAddress = 0;
    quint16 port = 0;
    int lastErrno = 0;
    int connectingFd = -1;
    QSocketNotifier *connectNotifier = nullptr;
    QTimer connectTimer;

    QTcpSocket *socket = nullptr;
    int watchFd = -1;

    bool probing = false;
    QByteArray probeBytes;
    QTimer kindTimer;
    QHostAddress peer;
    QString host; // as given to Connect
    QString hostKey; // the kind's key by the host as Connect was given it
    MpdPlayerLink *link = nullptr;
    MpdPasswords *passwords = nullptr;
    bool keptPasswordTried = false;
    bool waitingForPassword = false;
    bool passwordAsked = false; // the greeting's wait no longer applies: a password is under way
    QByteArray givenPassword; // by the owner in this attempt, kept once the daemon accepts it

    std::deque<Event> queue;
    qint64 queuedArrivalBytes = 0;
    bool readingHeld = false;
    QByteArray current;
    bool deliveryPosted = false;
    bool delivering = false;
};

void Winsock::Private::startLookup(const QString &host)
{
    state = sckResolvingHost;
    const quint64 mine = attempt;
    lookupId = QHostInfo::lookupHost(host, q, [this, mine](const QHostInfo &info) {
        if (mine == attempt)
            hostLookedUp(info);
    });
}

void Winsock::Private::hostLookedUp(const QHostInfo &info)
{
    lookupId = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        fail(winsock::fromSocketError(QAbstractSocket::HostNotFoundError));
        return;
    }
    state = sckHostResolved;
    addresses = info.addresses();
    nextAddress = 0;
    connectNext();
}

// Dials the next address of the remote host; when none is left, the last address's failure is reported.
void Winsock::Private::connectNext()
{
    while (nextAddress < addresses.size()) {
        sockaddr_storage address;
        socklen_t size = 0;
        if (!toSockaddr(addresses.at(nextAddress++), port, &address, &size)) {
            lastErrno = EAFNOSUPPORT;
            continue;
        }
        const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        state = sckConnecting;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), size) == 0) {
            established(fd);
            return;
        }
        if (errno == EINPROGRESS || errno == EINTR) {
            connectingFd = fd;
            connectNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, q);
            QObject::connect(connectNotifier, &QSocketNotifier::activated, q, [this] { connectFinished(); });
            connectTimer.start(kConnectTimeoutMs);
            return;
        }
        lastErrno = errno;
        ::close(fd);
    }
    fail(winsock::fromErrno(lastErrno));
}

void Winsock::Private::connectFinished()
{
    const int fd = connectingFd;
    if (tcpState(fd) == TCP_SYN_SENT)
        return; // woken before the remote side answered
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error == 0) {
        sockaddr_storage peer;
        socklen_t peerSize = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
            error = errno;
    }
    if (error == 0) {
        connectingFd = -1; // handed on
        stopConnecting();
        established(fd);
        return;
    }
    stopConnecting();
    lastErrno = error;
    connectNext();
}

void Winsock::Private::established(int fd)
{
    watchFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    socket = new QTcpSocket(q);
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        const winsock::ErrorInfo error = winsock::fromSocketError(socket->error(), socket->errorString());
        dropSocket(false);
        ::close(fd);
        fail(error);
        return;
    }
    QObject::connect(socket, &QTcpSocket::readyRead, q, [this] {
        if (probing)
            probeArrival();
        else
            takeArrival();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, q, [this] { remoteGone(); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, q,
                     [this](QAbstractSocket::SocketError error) { socketFailed(error); });
    peer = addresses.value(nextAddress - 1);
    const PlayerKind known = rememberedKinds().value(playerKey(), rememberedKinds().value(hostKey));
    if (known == PlayerKind::Wire) {
        becomeWire({});
        return;
    }
    probing = true;
    probeBytes.clear();
    // A known music daemon may be slow to greet; it is not taken for a wire player before its time.
    kindTimer.start(known == PlayerKind::Mpd ? MpdStatus::kGreetingWaitMs : kKindWaitMs);
}

QString Winsock::Private::playerKey() const
{
    return kindKey(peer.toString(), port);
}

// The first bytes tell the kind: a music daemon's greeting line, or anything else of the window's wire.
void Winsock::Private::probeArrival()
{
    probeBytes += socket->readAll();
    static const QByteArray greeting = QByteArrayLiteral("OK MPD ");
    const qsizetype end = probeBytes.indexOf('\n');
    if (!greeting.startsWith(probeBytes.left(greeting.size())))
        becomeWire(probeBytes);
    else if (end >= 0)
        mpd::greetingVersion(QByteArrayView(probeBytes).first(end)) ? becomeMpd() : becomeWire(probeBytes);
    else if (probeBytes.size() > 64)
        becomeWire(probeBytes);
}

void Winsock::Private::becomeWire(const QByteArray &firstBytes)
{
    probing = false;
    kindTimer.stop();
    rememberedKinds().insert(playerKey(), PlayerKind::Wire);
    state = sckConnected;
    enqueue({Event::Connected, true, {}, {}});
    if (!firstBytes.isEmpty()) {
        queuedArrivalBytes += firstBytes.size();
        enqueue({Event::Arrival, true, firstBytes, {}});
    }
}

// A music daemon: this connection goes, and the link carries the player from now on with its own.
void Winsock::Private::becomeMpd()
{
    probing = false;
    kindTimer.stop();
    rememberedKinds().insert(playerKey(), PlayerKind::Mpd);
    dropSocket(true);
    link = new MpdPlayerLink(q);
    const quint64 mine = attempt;
    keptPasswordTried = false;
    passwordAsked = false;
    givenPassword.clear();
    QObject::connect(link, &MpdPlayerLink::opened, q, [this, mine] {
        if (mine != attempt)
            return;
        if (passwords && !givenPassword.isEmpty())
            passwords->keep(host, port, std::exchange(givenPassword, {}));
        state = sckConnected;
        enqueue({Event::Connected, true, {}, {}});
    });
    QObject::connect(link, &MpdPlayerLink::arrival, q, [this, mine](const QByteArray &bytes) {
        if (mine != attempt)
            return;
        queuedArrivalBytes += bytes.size();
        enqueue({Event::Arrival, true, bytes, {}});
    });
    QObject::connect(link, &MpdPlayerLink::earlyEnd, q, [this, mine] {
        if (mine != attempt)
            return;
        const QByteArray end = QByteArrayLiteral("CODE_12");
        queuedArrivalBytes += end.size();
        enqueue({Event::Arrival, true, end, {}, true});
    });
    QObject::connect(link, &MpdPlayerLink::passwordNeeded, q, [this, mine] {
        if (mine == attempt)
            mpdWantsPassword();
    });
    QObject::connect(link, &MpdPlayerLink::passwordRefused, q, [this, mine] {
        if (mine != attempt)
            return;
        if (passwords)
            passwords->forget(host, port);
        givenPassword.clear();
        fail(winsock::wrongPassword());
    });
    QObject::connect(link, &MpdPlayerLink::gone, q, [this, mine] {
        if (mine != attempt)
            return;
        state = sckClosing;
        enqueue({Event::Closed, true, {}, {}});
    });
    // A daemon that greeted once and then cannot be reached again is a refused connection.
    QObject::connect(&link->status(), &MpdStatus::upChanged, q, [this, mine](bool up) {
        if (mine == attempt && !up && state == sckConnecting)
            fail(winsock::fromErrno(ECONNREFUSED));
    });
    QTimer::singleShot(MpdStatus::kGreetingWaitMs + 500, link, [this, mine] {
        if (mine == attempt && state == sckConnecting && link && !link->isOpen() && !passwordAsked)
            fail(winsock::fromErrno(ETIMEDOUT));
    });
    link->open(peer.toString(), port);
}

// The password kept for this daemon goes first; without one (or once it was not enough) the owner is
// asked, from the event loop rather than from inside the link's reading.
void Winsock::Private::mpdWantsPassword()
{
    passwordAsked = true;
    if (!keptPasswordTried && passwords) {
        keptPasswordTried = true;
        if (const std::optional<QByteArray> kept = passwords->lookup(host, port)) {
            link->givePassword(*kept);
            return;
        }
    }
    waitingForPassword = true;
    const quint64 mine = attempt;
    QMetaObject::invokeMethod(q, [this, mine] {
        if (mine == attempt)
            emit q->passwordWanted(host, port);
    }, Qt::QueuedConnection);
}

// A command of the window's wire, carried out by the music daemon.
bool Winsock::Private::sendToLink(const QByteArray &data)
{
    if (state != sckConnected || !link->send(data))
        return refuse(winsock::badState());
    emit q->dataSent(data);
    return true;
}

// Everything that has come in since the last read becomes one arrival.
void Winsock::Private::takeArrival(bool always)
{
    if (!socket)
        return;
    if (!always && queuedArrivalBytes >= kMostHeldBytes) {
        // What the socket has read stays in its buffer, one read as it came; a buffer no larger than
        // that makes it stop reading.
        readingHeld = true;
        socket->setReadBufferSize(qMax<qint64>(1, socket->bytesAvailable()));
        return;
    }
    QByteArray bytes = socket->readAll();
    if (!bytes.isEmpty()) {
        queuedArrivalBytes += bytes.size();
        enqueue({Event::Arrival, true, std::move(bytes), {}});
    }
}

void Winsock::Private::resumeReading()
{
    readingHeld = false;
    if (!socket)
        return;
    socket->setReadBufferSize(0);
    takeArrival();
}

// The remote side takes nothing of what is sent: the connection is closed as Close() does, what it
// brought and has not been delivered yet goes with it, and the error event says why.
void Winsock::Private::sendOverflowed()
{
    dropSocket(true);
    dropNetworkEvents();
    fail(winsock::noBufferSpace());
}

void Winsock::Private::dropNetworkEvents()
{
    std::erase_if(queue, [](const Event &event) { return event.network; });
    queuedArrivalBytes = 0;
    readingHeld = false;
}

// The remote side has gone: what it sent before is delivered first, then the close or the reset.
void Winsock::Private::remoteGone()
{
    if (!socket)
        return;
    if (probing)
        becomeWire(std::exchange(probeBytes, {}));
    takeArrival(true);
    const bool reset = tcpState(watchFd) == TCP_CLOSE;
    dropSocket(false);
    if (reset) {
        fail(winsock::fromErrno(ECONNRESET));
    } else {
        state = sckClosing;
        enqueue({Event::Closed, true, {}, {}});
    }
}

void Winsock::Private::socketFailed(QAbstractSocket::SocketError error)
{
    if (!socket)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        remoteGone();
        return;
    }
    if (probing)
        becomeWire(std::exchange(probeBytes, {}));
    takeArrival(true);
    const winsock::ErrorInfo info = winsock::fromSocketError(error, socket->errorString());
    dropSocket(false);
    fail(info);
}

void Winsock::Private::fail(const winsock::ErrorInfo &error)
{
    state = sckError;
    enqueue({Event::Failure, true, {}, error});
}

bool Winsock::Private::refuse(const winsock::ErrorInfo &error)
{
    enqueue({Event::Failure, false, {}, error});
    return false;
}

void Winsock::Private::stopConnecting()
{
    connectTimer.stop();
    if (connectNotifier) {
        // Disabled before its descriptor closes, and deleted later since this may run inside its signal.
        connectNotifier->setEnabled(false);
        connectNotifier->deleteLater();
        connectNotifier = nullptr;
    }
    if (connectingFd >= 0) {
        ::close(connectingFd);
        connectingFd = -1;
    }
}

void Winsock::Private::dropSocket(bool abort)
{
    if (socket) {
        QObject::disconnect(socket, nullptr, q, nullptr);
        if (abort)
            socket->abort();
        socket->deleteLater();
        socket = nullptr;
    }
    if (watchFd >= 0) {
        ::close(watchFd);
        watchFd = -1;
    }
}

void Winsock::Private::shutDown()
{
    ++attempt;
    if (lookupId >= 0) {
        QHostInfo::abortHostLookup(lookupId);
        lookupId = -1;
    }
    stopConnecting();
    dropSocket(true);
    probing = false;
    kindTimer.stop();
    if (link) {
        link->close();
        link->deleteLater();
        link = nullptr;
    }
    givenPassword.clear();
    waitingForPassword = false;
    addresses.clear();
    state = sckClosed;
}

void Winsock::Private::enqueue(Event event)
{
    queue.push_back(std::move(event));
    if (deliveryPosted || delivering)
        return;
    deliveryPosted = true;
    QMetaObject::invokeMethod(q, [this] {
        deliveryPosted = false;
        deliver();
    }, Qt::QueuedConnection);
}

// Delivers the queued events in order, each to its end. A slot that opens a modal box runs a nested event
// loop: a delivery started from there finds `delivering` set and leaves the queue to the loop below, which
// goes on once the slot has returned.
void Winsock::Private::deliver()
{
    if (delivering)
        return;
    delivering = true;
    const QPointer<Winsock> alive(q);
    while (!queue.empty()) {
        Event event = std::move(queue.front());
        queue.pop_front();
        switch (event.kind) {
        case Event::Connected:
            emit q->connected();
            break;
        case Event::Arrival: {
            const qint64 size = event.bytes.size();
            queuedArrivalBytes -= size;
            if (readingHeld && queuedArrivalBytes < kMostHeldBytes / 2)
                resumeReading();
            current = std::move(event.bytes);
            const QPointer<MpdPlayerLink> answering = event.earlyEnd ? link : nullptr;
            if (answering)
                answering->answering(true);
            emit q->dataArrival(size);
            if (answering)
                answering->answering(false);
            if (alive)
                current.clear();
            break;
        }
        case Event::Closed:
            emit q->closed();
            break;
        case Event::Failure:
            emit q->error(event.error.number, event.error.description);
            break;
        }
        if (!alive)
            return; // a slot destroyed the component
    }
    delivering = false;
}

Winsock::Winsock(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    d->kindTimer.setSingleShot(true);
    connect(&d->kindTimer, &QTimer::timeout, this, [this] {
        if (d->probing)
            d->becomeWire(std::exchange(d->probeBytes, {}));
    });
    d->connectTimer.setSingleShot(true);
    connect(&d->connectTimer, &QTimer::timeout, this, [this] {
        d->stopConnecting();
        d->lastErrno = ETIMEDOUT;
        d->connectNext();
    });
}

Winsock::~Winsock()
{
    d->shutDown();
}

int Winsock::State() const
{
    return d->state;
}

bool Winsock::Connect(const QString &remoteHost, const QString &remotePort)
{
    if (d->state != sckClosed)
        return d->refuse(winsock::badState());
    if (remoteHost.isEmpty())
        return d->refuse(winsock::emptyHost());
    winsock::ErrorInfo refusal;
    const quint16 port = winsock::parsePort(remotePort, &refusal);
    if (port == 0)
        return d->refuse(refusal);

    d->port = port;
    d->host = remoteHost;
    d->hostKey = kindKey(remoteHost, port);
    d->lastErrno = 0;
    QHostAddress literal;
    if (literal.setAddress(remoteHost)) {
        d->addresses = {literal};
        d->nextAddress = 0;
        d->connectNext();
    } else {
        d->startLookup(remoteHost);
    }
    return true;
}

void Winsock::Close()
{
    d->shutDown();
    d->dropNetworkEvents();
}

// Sends the bytes as they are, with nothing added; they go out in the background. One send is always
// taken while the connection is open; it is refused, and the connection given up with 10055, when more
// than kMostUnsentBytes of the earlier ones are still waiting for the remote side.
bool Winsock::SendData(const QByteArray &data)
{
    if (d->link)
        return d->sendToLink(data);
    if (d->state != sckConnected || !d->socket)
        return d->refuse(winsock::badState());
    if (d->socket->bytesToWrite() > kMostUnsentBytes) {
        // Whatever the system takes now leaves the queue; a failure found meanwhile drops the socket.
        d->socket->flush();
        if (!d->socket)
            return false;
        if (d->socket->bytesToWrite() > kMostUnsentBytes) {
            d->sendOverflowed();
            return false;
        }
    }
    bool written = false;
    try {
        written = d->socket->write(data) == data.size();
    } catch (const std::bad_alloc &) {
        // Given up, and said so; the connection goes on.
        return d->refuse(winsock::noBufferSpace());
    }
    // Handed to the system now rather than at the next turn of the event loop, after a repaint; a
    // failure found here comes as the error event.
    d->socket->flush();
    emit dataSent(data);
    return written;
}

bool Winsock::SendData(QByteArrayView code, QByteArrayView argument)
{
    QByteArray command;
    try {
        command.reserve(code.size() + argument.size());
        command.append(code).append(argument);
    } catch (const std::bad_alloc &) {
        return d->refuse(winsock::noBufferSpace());
    }
    return SendData(command);
}

bool Winsock::SendData(const QString &text)
{
    return SendData(wire::toBytes(text));
}

bool Winsock::playerSpeaksMpd() const
{
    return d->link != nullptr;
}

void Winsock::setPasswords(MpdPasswords *passwords)
{
    d->passwords = passwords;
}

void Winsock::givePassword(const QString &password)
{
    if (!d->link || !d->waitingForPassword)
        return;
    d->waitingForPassword = false;
    d->givenPassword = password.toUtf8();
    d->link->givePassword(d->givenPassword);
}

void Winsock::withholdPassword()
{
    if (!d->link || !d->waitingForPassword)
        return;
    d->waitingForPassword = false;
    d->link->close();
    d->fail(winsock::passwordWithheld());
}

QByteArray Winsock::mpdPassword() const
{
    return d->link && d->state == sckConnected ? d->link->status().password() : QByteArray();
}

void Winsock::setKnownKind(const QString &remoteHost, const QString &remotePort, PlayerKind kind)
{
    winsock::ErrorInfo refusal;
    const quint16 port = winsock::parsePort(remotePort, &refusal);
    if (remoteHost.isEmpty() || port == 0)
        return;
    if (kind == PlayerKind::Unknown)
        rememberedKinds().remove(kindKey(remoteHost, port));
    else
        rememberedKinds().insert(kindKey(remoteHost, port), kind);
}

void Winsock::GetData(QByteArray &data)
{
    data = std::exchange(d->current, QByteArray());
}

void Winsock::GetData(QString &data)
{
    data = wire::toText(std::exchange(d->current, QByteArray()));
}
