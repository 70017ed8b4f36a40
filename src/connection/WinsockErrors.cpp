/*
 * Builds the number and text by which a connection problem is reported. Failures from Qt or the
 * system are looked up in one constant table, by socket error or by errno value, and its last row
 * answers for whatever no other row claims. Calls refused at once and password problems have fixed
 * texts and bypass the table. Port text is checked here too, giving either a port or a refusal. No
 * state is kept between calls.
 */
#include "connection/WinsockErrors.h"

#include <QtGlobal>

#include <cerrno>
#include <initializer_list>
#include <iterator>
#include <limits>

namespace winsock {
namespace {

// Not -1, which is Qt's UnknownSocketError.
constexpr int kNoQtError = std::numeric_limits<int>::min();

struct Row
{
    int number;
    int qtError; // a QAbstractSocket::SocketError, or kNoQtError
    // Only refers to its array. That array lives as long as the row because kRows is initialised
    // with braces at namespace scope; a Row copied out of a function's local one would refer to a
    // dead array.
    std::initializer_list<int> errnos;
    // Read as Latin-1 by fromRow, so a literal must keep to characters that are the same there,
    // such as ASCII.
    const char *description;
};

// The one table from Qt's socket errors and the system's errno values to the classic Winsock numbers.
// Qt's NetworkError names no cause, so it shares the general failure of the network (10050) with
// every error that no other row names. Qt's OperationError is a call made on a socket that is not
// connected (10057).
const Row kRows[] = {
    {sckConnectionRefused, QAbstractSocket::ConnectionRefusedError, {ECONNREFUSED},
     "The remote machine refused the connection: nothing accepts connections on that port."},
    {sckTimedout, QAbstractSocket::SocketTimeoutError, {ETIMEDOUT},
     "The remote machine did not answer in time, so the attempt to connect was given up."},
    {sckHostNotFound, QAbstractSocket::HostNotFoundError, {},
     "The remote host could not be found: its name is unknown or could not be looked up."},
    {sckNetworkUnreachable, kNoQtError, {ENETUNREACH},
     "The remote machine's network cannot be reached from this computer."},
    {sckHostUnreachable, kNoQtError, {EHOSTUNREACH},
     "No route leads from this computer to the remote machine."},
    {sckConnectionReset, kNoQtError, {ECONNRESET},
     "The remote machine reset the connection."},
    {sckConnectAborted, kNoQtError, {ECONNABORTED},
     "The connection was aborted by this computer's network software."},
    {sckOpCanceled, kNoQtError, {ECANCELED, EINTR},
     "The operation was cancelled before it could finish."},
    {sckAddressInUse, QAbstractSocket::AddressInUseError, {EADDRINUSE},
     "The local network address is already in use."},
    {sckAddressNotAvailable, QAbstractSocket::SocketAddressNotAvailableError, {EADDRNOTAVAIL},
     "The network address is not available on this computer."},
    {sckNotConnected, QAbstractSocket::OperationError, {ENOTCONN},
     "The socket is not connected."},
    {sckNoBufferSpace, QAbstractSocket::SocketResourceError, {ENOBUFS, ENOMEM},
     "This computer ran out of memory or buffer space for the connection."},
    {sckTooManySockets, kNoQtError, {EMFILE, ENFILE},
     "Too many connections are open on this computer to open another one."},
    {sckPermissionDenied, QAbstractSocket::SocketAccessError, {EACCES, EPERM},
     "The system did not allow the connection (permission denied, for example by a firewall rule)."},
    {sckAddressFamilyNotSupported, QAbstractSocket::UnsupportedSocketOperationError,
     {EAFNOSUPPORT, EPROTONOSUPPORT},
     "This kind of network address is not supported on this computer."},
    {sckMsgTooBig, QAbstractSocket::DatagramTooLargeError, {EMSGSIZE},
     "A message was too long to be sent."},
    {sckNetworkSubsystemFailed, QAbstractSocket::NetworkError, {ENETDOWN},
     "The network failed: it may be down or disconnected from this computer."},
};

// The general failure is found by its position alone: a new row must go before it, since one added
// at the end would become the answer for unknown errors.
const Row &fallbackRow()
{
    return kRows[std::size(kRows) - 1];
}

ErrorInfo fromRow(const Row &row)
{
    return {row.number, QString::fromLatin1(row.description)};
}

} // namespace

// Shares 10013 with passwordWithheld and the table's permission row, so only the text tells them
// apart.
ErrorInfo wrongPassword()
{
    return {sckPermissionDenied, QStringLiteral("The music server refused the password: wrong password.")};
}

ErrorInfo passwordWithheld()
{
    return {sckPermissionDenied, QStringLiteral("The music server needs a password, and none was given.")};
}

// frmMain::Winsock_Error compares with this number to keep a failed open connection from being
// tried again.
ErrorInfo noBufferSpace()
{
    return {sckNoBufferSpace, QStringLiteral("No buffer space is available")};
}

ErrorInfo badState()
{
    return {sckBadState, QStringLiteral("Wrong protocol or connection state for the requested transaction or request")};
}

ErrorInfo emptyHost()
{
    return {sckInvalidArg, QStringLiteral("The remote host is empty: give the name or address of the machine to connect to.")};
}

// Returning 0 is unambiguous as a failure because port 0 is itself refused. The refusal is written
// only on failure and must not be null. Leading zeros are accepted: "0080" gives 80.
quint16 parsePort(const QString &text, ErrorInfo *refusal)
{
    if (text.isEmpty()) {
        *refusal = {sckInvalidArg, QStringLiteral("The remote port is empty; it must be a whole number from 1 to 65535.")};
        return 0;
    }
    quint32 value = 0;
    for (QChar c : text) {
        // QChar::isDigit would also accept the digits of other scripts. Signs and spaces end here
        // too, so "+80" is refused.
        if (c < u'0' || c > u'9') {
            *refusal = {sckInvalidArg,
                        QStringLiteral("The remote port \"%1\" is not a whole number; it must be written in the digits 0 to 9 "
                                       "alone, from 1 to 65535.").arg(text)};
            return 0;
        }
        // The cap keeps a long row of digits from wrapping round to a valid-looking port: "70000"
        // goes 7, 70, 700, 7000, 65536, and further digits leave it there. The loop still runs on,
        // so "99999x" is refused as not a number rather than as out of range.
        value = qMin<quint32>(value * 10 + (c.unicode() - u'0'), 65536);
    }
    if (value < 1 || value > 65535) {
        *refusal = {sckOutOfRange,
                    QStringLiteral("The remote port \"%1\" is out of range; it must be a whole number from 1 to 65535.")
                        .arg(text)};
        return 0;
    }
    return quint16(value);
}

ErrorInfo fromSocketError(QAbstractSocket::SocketError error, const QString &qtText)
{
    for (const Row &row : kRows) {
        // The last row is passed over so that NetworkError also reaches the code below and gets
        // Qt's text appended.
        if (row.qtError == int(error) && &row != &fallbackRow())
            return fromRow(row);
    }
    ErrorInfo info = fromRow(fallbackRow());
    if (!qtText.isEmpty())
        info.description += QStringLiteral(" (%1)").arg(qtText);
    return info;
}

ErrorInfo fromErrno(int error)
{
    // Here the last row is searched like the others: ENETDOWN gives its plain text, while an
    // unlisted value gives the same number with the system's text in brackets.
    for (const Row &row : kRows) {
        for (int e : row.errnos) {
            if (e == error)
                return fromRow(row);
        }
    }
    ErrorInfo info = fromRow(fallbackRow());
    info.description += QStringLiteral(" (%1)").arg(qt_error_string(error));
    return info;
}

} // namespace winsock
