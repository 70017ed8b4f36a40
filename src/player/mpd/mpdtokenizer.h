#pragma once

#include "mpdack.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// One request line split into the command's name and its arguments. An argument is a word
// without blanks, or text in double quotes where a backslash takes the next byte as it is
// (clients quote every argument that may hold a blank: `add "a b.ogg"`, and some send
// `play 3` unquoted). Throws MpdAck::Arg for an open quote or a name that is no word.
QList<QByteArray> tokenizeMpdLine(QByteArrayView line);
