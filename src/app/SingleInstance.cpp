#include "app/SingleInstance.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A later start waits this long for the first one to listen and to answer.
constexpr int kAnswerMs = 5000;
// Requests served at once; a later start only ever sends one.
constexpr int kMostClients = 8;
constexpr qsizetype kMostRequestBytes = 64;

// A folder only this user can enter: the runtime folder when it is one, else one of the program's own
// in the temporary folder, made private. Empty (and *problem set) when neither can be had.
QString privateFolder(QString *problem)
{
    const auto isPrivate = [](const QByteArray &path) {
        struct stat st;
        return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
               && (st.st_mode & 077) == 0;
    };
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && isPrivate(runtime))
        return QFile::decodeName(runtime);
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("quillory-%1").arg(::geteuid()));
    const QByteArray ownPath = QFile::encodeName(own);
    if (::mkdir(ownPath.constData(), 0700) != 0 && errno != EEXIST) {
        *problem = QStringLiteral("cannot make %1: %2").arg(own, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    if (!isPrivate(ownPath)) {
        *problem = QStringLiteral("%1 is not a folder of this user's alone").arg(own);
        return QString();
    }
    return own;
}

// The display's part of the names: readable where it can be, hashed where it is long or odd.
QString displayKey(const QString &display)
{
    if (display.isEmpty())
        return QStringLiteral("nodisplay");
    QString key;
    for (const QChar c : display) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            key.append(c);
        else if (c == QLatin1Char('.') || c == QLatin1Char('-'))
            key.append(c);
        else
            key.append(QLatin1Char('_'));
    }
    if (key.size() > 24 || key != display) {
        const QByteArray hash = QCryptographicHash::hash(display.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
        key = key.left(24) + QLatin1Char('-') + QString::fromLatin1(hash);
    }
    return key;
}

bool peerIsThisUser(int fd)
{
    struct ucred peer;
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(const QString &display, QObject *parent) : QObject(parent)
{
    m_folder = privateFolder(&m_problem);
    if (m_folder.isEmpty())
        return;
    const QString base = QStringLiteral("quillory-%1-%2").arg(::geteuid()).arg(displayKey(display));
    m_socketPath = QDir(m_folder).filePath(base + QStringLiteral(".socket"));
    m_lockPath = QDir(m_folder).filePath(base + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance()
{
    // The socket goes with the server; the lock is let go of by the system when the process ends.
    delete m_server;
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::displayFromEnvironment()
{
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (!wayland.isEmpty())
        return QFile::decodeName(wayland);
    return QFile::decodeName(qgetenv("DISPLAY"));
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_folder.isEmpty())
        return Claim::Unavailable;
    // The lock decides, so that two starts at the same moment cannot both go on; the system lets go
    // of it when its holder ends, however it ends.
    m_lockFd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd >= 0) {
        if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
            return Claim::First;
        ::close(m_lockFd);
        m_lockFd = -1;
        if (askToRaise(kAnswerMs))
            return Claim::Raised;
        m_problem = QStringLiteral("it does not answer on %1").arg(m_socketPath);
        return Claim::NoAnswer;
    }
    // No lock to be had: whoever answers on the socket is running; a socket nobody answers on is stale.
    if (askToRaise(0))
        return Claim::Raised;
    return Claim::First;
}

// Connects to the first start's socket, asks for its window and waits for the answer. The first one
// may still be starting, so a refused connection is tried again until the time is up.
bool SingleInstance::askToRaise(int timeoutMs)
{
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            bool raised = false;
            if (peerIsThisUser(fd) && ::send(fd, kRaise, sizeof kRaise - 1, MSG_NOSIGNAL) == sizeof kRaise - 1) {
                QByteArray answer;
                const QDeadlineTimer answerBy(kAnswerMs);
                while (!answer.contains('\n') && answer.size() < kMostRequestBytes) {
                    pollfd p{fd, POLLIN, 0};
                    const int left = int(answerBy.remainingTime());
                    if (left <= 0 || ::poll(&p, 1, left) <= 0)
                        break;
                    char buffer[32];
                    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                    if (got <= 0)
                        break;
                    answer.append(buffer, got);
                }
                raised = answer == kRaised;
            }
            ::close(fd);
            return raised;
        }
        ::close(fd);
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

bool SingleInstance::listen()
{
    if (m_socketPath.isEmpty())
        return false;
    // This start holds the lock, so a socket left there is stale: its owner ended without removing it.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(QCoreApplication::instance());
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMostClients);
    if (!m_server->listen(m_socketPath)) {
        m_problem = m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

// Reads one request from a later start of this user; anything else, or nothing in time, is dropped.
void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (m_server->findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly).size() > kMostClients || !peerIsThisUser(int(socket->socketDescriptor()))) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto *timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    timeout->start(kAnswerMs);
    const auto take = [this, socket] {
        if (socket->bytesAvailable() > kMostRequestBytes || !socket->canReadLine()) {
            if (socket->bytesAvailable() > kMostRequestBytes)
                socket->abort();
            return;
        }
        const QByteArray request = socket->readLine(kMostRequestBytes);
        if (request != kRaise) {
            socket->abort();
            return;
        }
        emit raiseRequested();
        socket->write(kRaised);
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, take);
    // The request may have been read with the connection already.
    if (socket->bytesAvailable() > 0)
        take();
}
