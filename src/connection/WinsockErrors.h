#pragma once

#include <QAbstractSocket>
#include <QString>

// Error numbers and descriptions that Winsock's error event brings. Background failures carry the
// classic Winsock numbers (10061 refused, 11001 host not found, ...); a call refused at once carries
// the component's own numbers (40006, 40014, 40021).
namespace winsock {

enum ErrorNumber {
    // Refused at the call.
    sckBadState = 40006,
    sckInvalidArg = 40014,
    sckOutOfRange = 40021,
    // Background failures.
    sckOpCanceled = 10004,
    sckPermissionDenied = 10013,
    sckTooManySockets = 10024,
    sckMsgTooBig = 10040,
    sckAddressFamilyNotSupported = 10047,
    sckAddressInUse = 10048,
    sckAddressNotAvailable = 10049,
    sckNetworkSubsystemFailed = 10050,
    sckNetworkUnreachable = 10051,
    sckConnectAborted = 10053,
    sckConnectionReset = 10054,
    sckNoBufferSpace = 10055,
    sckNotConnected = 10057,
    sckTimedout = 10060,
    sckConnectionRefused = 10061,
    sckHostUnreachable = 10065,
    sckHostNotFound = 11001,
};

struct ErrorInfo
{
    int number = 0;
    QString description;
};

// A call made in a state that does not allow it (Connect while not closed, SendData while not connected).
ErrorInfo badState();
// More waits to be sent than the remote side has taken, or no memory left to queue a send.
ErrorInfo noBufferSpace();
// Connect with an empty remote host.
ErrorInfo emptyHost();
// A music daemon refused the password given for it.
ErrorInfo wrongPassword();
// A music daemon wants a password and none was given.
ErrorInfo passwordWithheld();
// Checks a remote port text: a whole number from 1 to 65535 in the digits 0 to 9, nothing else.
// Gives the port, or 0 and the refusal to report.
quint16 parsePort(const QString &text, ErrorInfo *refusal);

// A failure that Qt reports on an open connection. RemoteHostClosedError is not a failure (the remote
// side closed) and is not looked up here. An error with no row of its own gives the general failure
// with Qt's own text appended.
ErrorInfo fromSocketError(QAbstractSocket::SocketError error, const QString &qtText = {});
// A failure that the system reports as an errno value while connecting.
ErrorInfo fromErrno(int error);

} // namespace winsock
