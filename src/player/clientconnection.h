#pragma once

#include "commandparser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QQueue>
#include <QTimer>

class QTcpSocket;

// The memory that messages waiting for their clients hold. A message sent to several
// clients (a title, the list) is one buffer however many queues hold it, so it counts once.
class OutputLedger
{
public:
    // What one queued message costs beyond its bytes, so that many small ones count too.
    static constexpr qsizetype perMessage = 64;

    void hold(const QByteArray &message);
    void release(const QByteArray &message);
    qsizetype total() const { return m_total; }

private:
    struct Entry
    {
        qsizetype size = 0;
        int holders = 0;
    };
    QHash<const char *, Entry> m_entries;
    qsizetype m_total = 0;
};

// One connected client: splits what it sends into commands, and sends it messages one at
// a time so that each reaches it as an arrival of its own (the wire has no framing).
// A client of a line protocol (the MPD face) gets the same admission, limits and output
// accounting, but its input is split into lines and its output is one stream.
class ClientConnection : public QObject
{
    Q_OBJECT

public:
    enum class Framing {
        Arrivals, // the remote-control wire: commands found by their codes, messages kept apart
        Lines,    // a line protocol: each line ends with a line feed, replies follow at once
    };

    // The next message goes only once the client's side has acknowledged every byte before it
    // (a lost segment, sent again, would otherwise be delivered together with what followed
    // it), and then after this gap, so that the two do not meet in one read: the acknowledgement
    // waits out the trip to the client, and the gap gives its program the moment to read. A
    // window that reads as bytes come needs 1 ms on an idle machine and up to 3 ms on one with
    // twice as many busy threads as cores; the gap keeps a margin over that.
    static constexpr int messageGapMs = 5;
    // How often the acknowledgement is looked for: every firstAckPollMs for fineAckPollSpanMs,
    // the time a receiver may hold its acknowledgement back (Linux: 40 ms) in a quick exchange,
    // then doubling up to the last, as for a segment lost and waiting for its retransmission.
    static constexpr int firstAckPollMs = 1;
    static constexpr int fineAckPollSpanMs = 50;
    static constexpr int lastAckPollMs = 16;
    // How long "01" with a name that may still grow waits for more bytes before it is taken as it is.
    static constexpr int settleMs = 150;
    // More than this unparsed from one client is dropped: no command is this long.
    static constexpr qsizetype maxPending = 64 * 1024;
    // Dropped bytes are logged by their start and their count, at most one line this often.
    static constexpr qsizetype junkShown = 64;
    static constexpr int junkLogMs = 1000;
    // Lines about one kind of command from one client are logged one by one up to this many a
    // second when the command repeats the one before it (the same code and name), and up to the
    // second figure when it differs; the rest are counted, and the count logged once that second
    // is over, with the last line that was not logged (the state the burst left).
    static constexpr int logBurst = 2;
    static constexpr int logBurstVaried = 16;
    static constexpr int logKinds = 8; // the seven commands and the list sent
    static constexpr int listSentKind = 7;

    // The connection is closed unless a command comes within `firstCommandMs`.
    ClientConnection(int id, QTcpSocket *socket, const KnownNames *names, OutputLedger *ledger, int firstCommandMs,
                     QObject *parent = nullptr, Framing framing = Framing::Arrivals);
    ~ClientConnection() override;

    // The host a peer address stands for: an IPv4 client on a socket for both protocols
    // (::ffff:a.b.c.d) is the IPv4 host a.b.c.d.
    static QHostAddress hostOf(const QHostAddress &peer);

    int id() const { return m_id; }
    Framing framing() const { return m_framing; }
    QByteArray peer() const;
    // The client's host, an IPv4 one as such even on a socket for both protocols.
    QHostAddress host() const { return m_host; }
    bool isOpen() const;

    // The wait after an acknowledged message before the next (messageGapMs unless set).
    void setMessageGap(int ms) { m_gapTimer.setInterval(ms); }

    // Queues one message; it goes out after every message queued before it.
    void send(const QByteArray &message);
    // Bytes queued for this client and not yet taken by the system.
    qsizetype unsentBytes() const;
    // Closes the connection at once, giving up what was still to be sent.
    void closeWithError(const QByteArray &reason);
    // Closes the connection once everything queued has been sent (the client asked to close).
    void closeWhenSent();
    // True when the lines about this command (a PlayerCommand::Kind, or listSentKind) are to be
    // logged; false when it is counted instead, as one more of a burst.
    bool logsCommand(int kind, const QByteArray &argument = {});
    // Keeps the last line a counted command would have logged, for the count's line.
    void noteUnlogged(int kind, const QByteArray &line);

signals:
    void commandReceived(ClientConnection *client, const PlayerCommand &command);
    // Lines framing: one line, without its line feed.
    void lineReceived(ClientConnection *client, const QByteArray &line);
    // Lines framing: an answer was queued; the output budget may be over.
    void outputQueued();
    void closed(ClientConnection *client);

private:
    void readCommands();
    void parsePending(bool settled);
    void splitLines();
    void noteJunk(QByteArrayView junk);
    void logJunk();
    void logRepeats();
    void sendNext();
    void onBytesWritten();
    void finishInFlight();
    void waitForAcknowledgement();
    int unacknowledgedBytes() const;
    void releaseOutput();

    const int m_id;
    const Framing m_framing;
    QTcpSocket *m_socket;
    QHostAddress m_host;
    const KnownNames *m_names;
    OutputLedger *m_ledger;
    QByteArray m_pending;
    QTimer m_settleTimer;
    QTimer m_firstCommandTimer;
    bool m_startChecked = false; // the first bytes were looked at and are no HTTP request
    QByteArray m_junkStart;     // the start of the dropped bytes not yet logged
    qsizetype m_junkCount = 0;  // how many there were
    QTimer m_junkTimer;
    struct CommandLog
    {
        int logged = 0;      // lines in this window
        qint64 unlogged = 0; // commands counted, not logged
        QByteArray lastLine; // the last line they would have logged
        QByteArray lastArgument; // of the command before
    };
    CommandLog m_commandLog[logKinds];
    QTimer m_repeatTimer;
    QQueue<QByteArray> m_outgoing;
    qsizetype m_queuedBytes = 0;
    QByteArray m_inFlight; // the message handed to the socket and not yet all written
    QTimer m_gapTimer;
    QTimer m_ackTimer;
    int m_ackPollMs = firstAckPollMs;
    QElapsedTimer m_sinceWritten; // the message in flight was all taken by the system
    bool m_awaitingAck = false;
    bool m_sending = false; // a message is in flight, or waits for its acknowledgement and gap
    bool m_closing = false;
};
