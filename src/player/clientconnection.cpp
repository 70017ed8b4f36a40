#include "clientconnection.h"

#include "playerlog.h"

#include <QTcpSocket>

ClientConnection::ClientConnection(int id, QTcpSocket *socket, const KnownNames *names, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_socket(socket)
    , m_names(names)
{
    m_socket->setParent(this);
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(settleMs);
    m_gapTimer.setSingleShot(true);
    m_gapTimer.setInterval(messageGapMs);

    connect(m_socket, &QTcpSocket::readyRead, this, &ClientConnection::readCommands);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ClientConnection::onBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { emit closed(this); });
    connect(&m_settleTimer, &QTimer::timeout, this, [this] { parsePending(true); });
    connect(&m_gapTimer, &QTimer::timeout, this, [this] {
        m_sending = false;
        sendNext();
    });
}

QByteArray ClientConnection::peer() const
{
    return m_socket->peerAddress().toString().toUtf8() + ':' + QByteArray::number(m_socket->peerPort());
}

void ClientConnection::send(const QByteArray &message)
{
    if (m_queuedBytes + message.size() > maxQueued) {
        if (m_socket->state() == QAbstractSocket::ConnectedState) {
            PlayerLog::event("error client " + QByteArray::number(m_id) + " reads nothing; closing its connection");
            m_socket->abort();
        }
        return;
    }
    m_outgoing.enqueue(message);
    m_queuedBytes += message.size();
    sendNext();
}

// Writes the next queued message once the previous one has left and its gap has passed.
void ClientConnection::sendNext()
{
    if (m_sending || m_outgoing.isEmpty() || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_sending = true;
    const QByteArray message = m_outgoing.dequeue();
    m_queuedBytes -= message.size();
    m_socket->write(message);
    if (m_socket->bytesToWrite() == 0)
        m_gapTimer.start();
}

void ClientConnection::onBytesWritten()
{
    if (m_sending && m_socket->bytesToWrite() == 0 && !m_gapTimer.isActive())
        m_gapTimer.start();
}

// Takes in what the client sent; complete commands are handed on, a partial one waits.
void ClientConnection::readCommands()
{
    m_pending += m_socket->readAll();
    if (m_pending.size() > maxPending) {
        PlayerLog::event("unknown-command " + QByteArray::number(m_id) + " (" + QByteArray::number(m_pending.size())
                         + " bytes without a command dropped)");
        m_pending.clear();
    }
    parsePending(false);
}

void ClientConnection::parsePending(bool settled)
{
    m_settleTimer.stop();
    const ParsedCommands parsed = parseCommands(m_pending, *m_names, settled);
    m_pending.remove(0, parsed.consumed);
    if (m_pending.startsWith("01"))
        m_settleTimer.start(); // a name that may still grow; half a code just waits for its other half
    for (const PlayerCommand &command : parsed.commands) {
        emit commandReceived(this, command);
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            break;
    }
}
