#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The player's log: one line per event on standard output, flushed at once so that
// whoever reads the log (a terminal, a test, `make run`) sees each event as it happens.
namespace PlayerLog {

// Writes one event line; `line` is written as given and followed by a line feed.
void event(QByteArrayView line);

// Makes text from the network or the file system safe to put on one log line: control
// bytes and the backslash become escapes (\r, \n, \t, \\, \xHH); other bytes stay as they are.
QByteArray escaped(QByteArrayView text);

} // namespace PlayerLog
