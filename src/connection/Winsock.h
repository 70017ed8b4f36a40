#pragma once

#include "connection/PlayerKind.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// The program's one TCP client. It offers the members and events of the classic remote-control
// component that the window's handlers are written against:
//  - State(): 0 closed, 4 resolving host, 5 host resolved, 6 connecting, 7 connected, 8 closing, 9 error
//    (the error state lasts until Close()).
//  - Connect(host, port) starts an attempt in the background; Close() returns to closed from any state
//    and raises no event; SendData() queues bytes to send; GetData() takes the current arrival.
//  - Events (signals): connected, closed (by the remote side only), dataArrival, error. A remote side
//    that resets the connection, rather than closing it, gives the error event 10054 (see WinsockErrors.h).
//
// Events are delivered one at a time: a connected slot runs to its end, modal boxes included, before
// the next event is delivered. What arrives meanwhile is read and queued, each network read staying an
// arrival of its own, and the queue is delivered in order once the running slot has returned.
//
// A player that greets as a music daemon ("OK MPD x.y.z") within a short wait after the connection is
// made is driven through its own protocol: commands are carried out with MPD's, and what it does comes
// back as the same events and arrivals. Nothing is sent, and connected is not raised, until the kind
// is known; what a player turned out to be is remembered for the run.
//
// A music daemon that asks for a password: the one kept for it (see setPasswords) is tried first;
// without one, passwordWanted asks the owner, who answers with givePassword() or withholdPassword().
// A password the daemon accepts is kept; one it refuses is forgotten, and the attempt fails with the
// error event (10013, "wrong password").
//
// A call that cannot be carried out (Connect while not closed or with a bad host or port, SendData
// while not connected) returns false and is reported through the error event, like a background failure.
class MpdPasswords;

class Winsock : public QObject
{
    Q_OBJECT

public:
    enum StateConstants {
        sckClosed = 0,
        sckOpen = 1,
        sckListening = 2,
        sckConnectionPending = 3,
        sckResolvingHost = 4,
        sckHostResolved = 5,
        sckConnecting = 6,
        sckConnected = 7,
        sckClosing = 8,
        sckError = 9,
    };

    explicit Winsock(QObject *parent = nullptr);
    ~Winsock() override;

    int State() const;
    bool Connect(const QString &remoteHost, const QString &remotePort);
    void Close();
    bool SendData(const QByteArray &data);
    bool SendData(const QString &text);
    // One send of code followed at once by argument, as SendData(code + argument) but joined here, where
    // running out of memory for them is reported (10055) rather than thrown.
    bool SendData(QByteArrayView code, QByteArrayView argument);
    // Takes the arrival being delivered; empty outside a dataArrival slot or when taken already.
    void GetData(QByteArray &data);
    void GetData(QString &data);
    // True while the connected player is a music daemon (it greeted as MPD), carried by the MPD link.
    bool playerSpeaksMpd() const;
    // Where music daemons' passwords are kept; none: each is asked for at every connection.
    void setPasswords(MpdPasswords *passwords);
    // The answer to passwordWanted.
    void givePassword(const QString &password);
    void withholdPassword();
    // The password the connected music daemon took, for another connection to it; empty for none.
    QByteArray mpdPassword() const;
    // Tells what the player at this host and port is known to be from before (remembered, or announced
    // as a music daemon), for the connections to it that follow: one known to speak the wire is not
    // kept waiting for a greeting, and a known music daemon is given the time it may take to greet
    // before it is taken for a wire player. Unknown forgets it, so that the greeting tells again. What
    // a connection learns replaces it; playerSpeaksMpd() reports that once connected is raised.
    void setKnownKind(const QString &remoteHost, const QString &remotePort, PlayerKind kind);

signals:
    void connected();
    void closed();
    void dataArrival(qint64 bytesTotal);
    void error(int number, const QString &description);
    // Bytes that SendData has just accepted for sending, as given; lets others follow what was asked of
    // the remote side.
    void dataSent(const QByteArray &data);
    // The music daemon at host and port (as given to Connect) wants a password that is not kept.
    void passwordWanted(const QString &host, quint16 port);

private:
    class Private;
    std::unique_ptr<Private> d;
};
