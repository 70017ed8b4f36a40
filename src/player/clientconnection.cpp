#include "clientconnection.h"

#include "playerlog.h"

#include <QTcpSocket>

#include <linux/sockios.h>
#include <sys/ioctl.h>

using PlayerLog::escaped;

void OutputLedger::hold(const QByteArray &message)
{
    Entry &entry = m_entries[message.constData()];
    if (entry.holders++ == 0) {
        entry.size = message.size();
        m_total += entry.size;
    }
    m_total += perMessage;
}

void OutputLedger::release(const QByteArray &message)
{
    const auto it = m_entries.find(message.constData());
    if (it == m_entries.end())
        return;
    m_total -= perMessage;
    if (--it->holders == 0) {
        m_total -= it->size;
        m_entries.erase(it);
    }
}

ClientConnection::ClientConnection(int id, QTcpSocket *socket, const KnownNames *names, OutputLedger *ledger,
                                   int firstCommandMs, QObject *parent, Framing framing)
    : QObject(parent)
    , m_id(id)
    , m_framing(framing)
    , m_socket(socket)
    , m_host(hostOf(socket->peerAddress()))
    , m_names(names)
    , m_ledger(ledger)
{
    m_socket->setParent(this);
    // What waits unread inside the player stays small; the rest waits in the system's buffers.
    m_socket->setReadBufferSize(maxPending);
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(settleMs);
    m_gapTimer.setSingleShot(true);
    m_gapTimer.setTimerType(Qt::PreciseTimer); // a few milliseconds, kept as they are
    m_gapTimer.setInterval(messageGapMs);
    m_ackTimer.setSingleShot(true);
    m_ackTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_ackTimer, &QTimer::timeout, this, &ClientConnection::waitForAcknowledgement);
    m_junkTimer.setSingleShot(true);
    m_junkTimer.setInterval(junkLogMs);
    m_firstCommandTimer.setSingleShot(true);
    m_firstCommandTimer.setInterval(firstCommandMs);

    connect(m_socket, &QTcpSocket::readyRead, this, &ClientConnection::readCommands);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ClientConnection::onBytesWritten);
    m_repeatTimer.setSingleShot(true);
    m_repeatTimer.setInterval(junkLogMs);
    connect(&m_repeatTimer, &QTimer::timeout, this, &ClientConnection::logRepeats);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        logJunk();
        logRepeats();
        releaseOutput();
        emit closed(this);
    });
    connect(&m_settleTimer, &QTimer::timeout, this, [this] { parsePending(true); });
    connect(&m_gapTimer, &QTimer::timeout, this, [this] {
        m_sending = false;
        sendNext();
    });
    connect(&m_junkTimer, &QTimer::timeout, this, [this] {
        if (m_junkCount > 0) {
            logJunk();
            m_junkTimer.start();
        }
    });
    connect(&m_firstCommandTimer, &QTimer::timeout, this, [this, firstCommandMs] {
        closeWithError("sent no command within " + QByteArray::number(firstCommandMs / 1000.0) + " s");
    });
    m_firstCommandTimer.start();
}

ClientConnection::~ClientConnection() = default;

QHostAddress ClientConnection::hostOf(const QHostAddress &peer)
{
    bool mapped = false;
    const quint32 ipv4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : peer;
}

QByteArray ClientConnection::peer() const
{
    return m_host.toString().toUtf8() + ':' + QByteArray::number(m_socket->peerPort());
}

bool ClientConnection::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void ClientConnection::send(const QByteArray &message)
{
    if (!isOpen())
        return;
    m_ledger->hold(message);
    m_outgoing.enqueue(message);
    m_queuedBytes += message.size();
    sendNext();
    if (m_framing == Framing::Lines)
        emit outputQueued();
}

qsizetype ClientConnection::unsentBytes() const
{
    return m_queuedBytes + m_socket->bytesToWrite();
}

void ClientConnection::closeWithError(const QByteArray &reason)
{
    if (!isOpen())
        return;
    PlayerLog::event("error client " + QByteArray::number(m_id) + ' ' + reason + "; closing its connection");
    releaseOutput();
    m_socket->abort(); // says disconnected at once, which tells the server
}

void ClientConnection::closeWhenSent()
{
    m_closing = true;
    sendNext();
}

// Writes the next queued message once the previous one has left and its gap has passed.
void ClientConnection::sendNext()
{
    if (m_closing && !m_sending && m_outgoing.isEmpty() && isOpen()) {
        m_socket->disconnectFromHost(); // what the socket still holds goes out first
        return;
    }
    if (m_sending || m_outgoing.isEmpty() || !isOpen())
        return;
    m_sending = true;
    m_inFlight = m_outgoing.dequeue();
    m_queuedBytes -= m_inFlight.size();
    m_socket->write(m_inFlight); // the socket keeps a reference, not a copy
    if (m_socket->bytesToWrite() == 0)
        finishInFlight();
}

void ClientConnection::onBytesWritten()
{
    if (m_sending && !m_inFlight.isNull() && m_socket->bytesToWrite() == 0)
        finishInFlight();
}

void ClientConnection::finishInFlight()
{
    m_ledger->release(m_inFlight);
    m_inFlight = QByteArray();
    if (m_framing == Framing::Lines) {
        m_sending = false; // lines carry their own framing: no gap needed
        sendNext();
        return;
    }
    m_ackPollMs = firstAckPollMs;
    m_sinceWritten.start();
    m_awaitingAck = true;
    waitForAcknowledgement();
}

// Looks, with a short timer and only while a message is out, for the moment the client's side
// has acknowledged all of it; the gap to the next message starts then.
void ClientConnection::waitForAcknowledgement()
{
    if (!m_awaitingAck || !isOpen())
        return;
    if (unacknowledgedBytes() > 0) {
        m_ackTimer.start(m_ackPollMs);
        if (m_sinceWritten.elapsed() >= fineAckPollSpanMs)
            m_ackPollMs = qMin(m_ackPollMs * 2, lastAckPollMs);
        return;
    }
    m_awaitingAck = false;
    m_gapTimer.start();
}

// Bytes the system has taken from this socket that the client's side has not acknowledged yet.
int ClientConnection::unacknowledgedBytes() const
{
    int bytes = 0;
    if (::ioctl(int(m_socket->socketDescriptor()), SIOCOUTQ, &bytes) != 0)
        return 0; // unknown: the gap alone spaces the messages
    return bytes;
}

void ClientConnection::releaseOutput()
{
    for (const QByteArray &message : std::as_const(m_outgoing))
        m_ledger->release(message);
    m_outgoing.clear();
    m_queuedBytes = 0;
    if (!m_inFlight.isNull()) {
        m_ledger->release(m_inFlight);
        m_inFlight = QByteArray();
    }
    m_gapTimer.stop();
    m_ackTimer.stop();
    m_awaitingAck = false;
}

// Takes in what the client sent; complete commands are handed on, a partial one waits.
void ClientConnection::readCommands()
{
    m_pending += m_socket->readAll();
    if (!m_startChecked) {
        switch (classifyFirstBytes(m_pending)) {
        case FirstBytes::Http:
            // Whatever follows (a body of commands, say) must not run.
            closeWithError("sent an HTTP request (" + escaped(m_pending.first(qMin(m_pending.size(), junkShown)))
                           + ')');
            return;
        case FirstBytes::Undecided:
            return; // the rest of a request line may follow; the first-command timer bounds the wait
        case FirstBytes::Client:
            m_startChecked = true;
            break;
        }
    }
    if (m_framing == Framing::Lines) {
        splitLines();
        return;
    }
    parsePending(false);
    // Only what is left once the commands are taken counts: a full read that ends in the first
    // half of a name is no junk.
    if (isOpen() && m_pending.size() > maxPending) {
        noteJunk(m_pending);
        m_pending.clear();
        m_settleTimer.stop();
    }
}

// Hands on every complete line. A line longer than any command can be closes the connection:
// there is no telling where the next command would start.
void ClientConnection::splitLines()
{
    qsizetype from = 0;
    qsizetype end;
    while (isOpen() && !m_closing && (end = m_pending.indexOf('\n', from)) >= 0) {
        QByteArray line = m_pending.sliced(from, end - from);
        from = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        m_firstCommandTimer.stop();
        emit lineReceived(this, line);
    }
    m_pending.remove(0, from);
    if (isOpen() && m_pending.size() > maxPending)
        closeWithError("sent a line longer than " + QByteArray::number(maxPending / 1024) + " KiB ("
                       + escaped(m_pending.first(junkShown)) + ')');
}

void ClientConnection::parsePending(bool settled)
{
    m_settleTimer.stop();
    const ParsedCommands parsed = parseCommands(m_pending, *m_names, settled);
    m_pending.remove(0, parsed.consumed);
    if (m_pending.startsWith("01"))
        m_settleTimer.start(); // a name that may still grow; half a code just waits for its other half
    for (const PlayerCommand &command : parsed.commands) {
        if (command.kind == PlayerCommand::Kind::Unknown) {
            noteJunk(command.argument);
            continue;
        }
        m_firstCommandTimer.stop();
        emit commandReceived(this, command);
        if (!isOpen())
            break;
    }
}

// Bytes that are no command are logged by their start and their count, at most one line
// a second, so that a flood of junk does not become a flood of log.
void ClientConnection::noteJunk(QByteArrayView junk)
{
    if (m_junkStart.size() < junkShown)
        m_junkStart += junk.first(qMin(junk.size(), junkShown - m_junkStart.size()));
    m_junkCount += junk.size();
    if (!m_junkTimer.isActive()) {
        logJunk();
        m_junkTimer.start();
    }
}

void ClientConnection::logJunk()
{
    if (m_junkCount == 0)
        return;
    PlayerLog::event("unknown-command " + QByteArray::number(m_id) + ' ' + escaped(m_junkStart) + " ("
                     + QByteArray::number(m_junkCount) + (m_junkCount == 1 ? " byte)" : " bytes)"));
    m_junkStart.clear();
    m_junkCount = 0;
}

bool ClientConnection::logsCommand(int kind, const QByteArray &argument)
{
    // The second's window starts with the first line logged and ends when the timer fires.
    CommandLog &log = m_commandLog[qBound(0, kind, logKinds - 1)];
    if (!m_repeatTimer.isActive())
        m_repeatTimer.start();
    const bool repeat = log.logged > 0 && argument == log.lastArgument;
    log.lastArgument = argument;
    if (log.logged < (repeat ? logBurst : logBurstVaried)) {
        ++log.logged;
        return true;
    }
    ++log.unlogged;
    return false;
}

// "repeated 3 05: 81234 more, the last: volume 100": the commands of a burst that were counted rather than logged.
void ClientConnection::logRepeats()
{
    static const char *const codes[logKinds] = {"00", "01", "02", "03", "04", "05", "06", "list-sent"};
    for (int kind = 0; kind < logKinds; ++kind) {
        CommandLog &log = m_commandLog[kind];
        log.logged = 0;
        if (log.unlogged == 0)
            continue;
        PlayerLog::event("repeated " + QByteArray::number(m_id) + ' ' + codes[kind] + ": "
                         + QByteArray::number(log.unlogged) + " more"
                         + (log.lastLine.isEmpty() ? QByteArray() : ", the last: " + log.lastLine));
        log.unlogged = 0;
        log.lastLine.clear();
    }
}

void ClientConnection::noteUnlogged(int kind, const QByteArray &line)
{
    m_commandLog[qBound(0, kind, logKinds - 1)].lastLine = line;
}
