#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// What a connection to a player is, as the user is told: connected, connecting, reconnecting or not
// connected. It also keeps trying by itself once a connection has ended without the user asking, with
// waits that grow from the first to the longest, and says when the next try is due; the owner makes the
// try and reports how it went. Widget-free, so any connection (the remote player's, an MPD server's)
// can present the same states.
class ConnectionState : public QObject
{
    Q_OBJECT

public:
    enum State { NotConnected, Connecting, Connected, Reconnecting };
    Q_ENUM(State)

    explicit ConnectionState(QObject *parent = nullptr);

    // The waits between tries: the first, doubled after every failed try, up to the longest.
    void setBackoff(int firstMs, int longestMs);

    State state() const { return m_state; }
    // The wait before the next try while reconnecting; the first wait otherwise.
    int nextWaitMs() const { return m_waitMs; }
    // Tries made since the connection ended.
    int tries() const { return m_tries; }

    // The words a user, or a screen reader, is given for a state.
    static QString describe(State state);

    // What happened to the connection:
    void attemptStarted();   // the user asked for a connection, and an attempt is under way
    void established();      // the connection is up
    void attemptFailed();    // an attempt failed (the next try then waits longer), or the connection
                             // failed in a way that another try would meet again
    void lost();             // the connection ended without the user asking: tries begin
    void closedByUser();     // the user closed the connection, or stopped the tries

signals:
    // Only on a real change.
    void stateChanged(ConnectionState::State state);
    // The wait is over: the owner starts a try, and reports established() or attemptFailed().
    void retryDue();

private:
    void setState(State state);
    void waitForNextTry();

    State m_state = NotConnected;
    int m_firstMs = 1000;
    int m_longestMs = 30000;
    int m_waitMs = 1000;
    int m_tries = 0;
    bool m_tryUnderWay = false;
    QTimer m_timer;
};
