#pragma once

#include "commandparser.h"

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QTimer>

class QTcpSocket;

// One connected client: splits what it sends into commands, and sends it messages one at
// a time so that each reaches it as an arrival of its own (the wire has no framing).
class ClientConnection : public QObject
{
    Q_OBJECT

public:
    // After a message has left, the next one waits this long, so the two do not meet in one read.
    static constexpr int messageGapMs = 30;
    // How long "01" with a name that may still grow waits for more bytes before it is taken as it is.
    static constexpr int settleMs = 150;
    // More than this unparsed from one client is dropped: no command is this long.
    static constexpr qsizetype maxPending = 64 * 1024;
    // A client that lets this much wait for it has stopped reading; it is closed.
    static constexpr qsizetype maxQueued = 256 * 1024 * 1024;

    ClientConnection(int id, QTcpSocket *socket, const KnownNames *names, QObject *parent = nullptr);

    int id() const { return m_id; }
    QByteArray peer() const;

    // Queues one message; it goes out after every message queued before it.
    void send(const QByteArray &message);

signals:
    void commandReceived(ClientConnection *client, const PlayerCommand &command);
    void closed(ClientConnection *client);

private:
    void readCommands();
    void parsePending(bool settled);
    void sendNext();
    void onBytesWritten();

    const int m_id;
    QTcpSocket *m_socket;
    const KnownNames *m_names;
    QByteArray m_pending;
    QTimer m_settleTimer;
    QQueue<QByteArray> m_outgoing;
    qsizetype m_queuedBytes = 0;
    QTimer m_gapTimer;
    bool m_sending = false;
};
