#include "connection/ConnectionState.h"

#include <algorithm>

ConnectionState::ConnectionState(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        ++m_tries;
        m_tryUnderWay = true;
        emit retryDue();
    });
}

void ConnectionState::setBackoff(int firstMs, int longestMs)
{
    m_firstMs = std::max(1, firstMs);
    m_longestMs = std::max(m_firstMs, longestMs);
    if (m_state != Reconnecting)
        m_waitMs = m_firstMs;
}

QString ConnectionState::describe(State state)
{
    switch (state) {
    case NotConnected:
        return QStringLiteral("Not connected");
    case Connecting:
        return QStringLiteral("Connecting");
    case Connected:
        return QStringLiteral("Connected");
    case Reconnecting:
        return QStringLiteral("Reconnecting");
    }
    return {};
}

void ConnectionState::attemptStarted()
{
    m_timer.stop();
    m_tryUnderWay = false;
    m_tries = 0;
    m_waitMs = m_firstMs;
    setState(Connecting);
}

void ConnectionState::established()
{
    m_timer.stop();
    m_tryUnderWay = false;
    m_tries = 0;
    m_waitMs = m_firstMs;
    setState(Connected);
}

void ConnectionState::attemptFailed()
{
    if (m_state == Reconnecting) {
        // Only the failure of the try under way counts; a late report while waiting changes nothing.
        if (!m_tryUnderWay)
            return;
        m_tryUnderWay = false;
        m_waitMs = std::min(m_longestMs, m_waitMs * 2);
        waitForNextTry();
        return;
    }
    if (m_state == Connecting || m_state == Connected)
        setState(NotConnected);
}

void ConnectionState::lost()
{
    if (m_state == Reconnecting)
        return;
    m_tries = 0;
    m_tryUnderWay = false;
    m_waitMs = m_firstMs;
    setState(Reconnecting);
    waitForNextTry();
}

void ConnectionState::closedByUser()
{
    m_timer.stop();
    m_tryUnderWay = false;
    m_tries = 0;
    m_waitMs = m_firstMs;
    setState(NotConnected);
}

void ConnectionState::waitForNextTry()
{
    m_timer.start(m_waitMs);
}

void ConnectionState::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}
