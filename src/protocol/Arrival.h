#pragma once

#include <QByteArrayView>

#include <optional>

// What one arrival from the remote player is. The wire has no framing, so each arrival is one message.
namespace protocol {

enum class ArrivalKind {
    TrackTitle,  // "CODE_11" + title
    TitleThenEnded, // "CODE_11" + title + "CODE_12": a title and the track's end that came together
    TrackEnded,  // exactly "CODE_12"
    RandomMode,  // "CODE_13" + flag
    FirstPiece,  // "START" + list text
    LastPiece,   // list text + "END"
    MiddlePiece, // anything else: list text
};

struct Arrival
{
    ArrivalKind kind;
    QByteArrayView payload; // points into the classified text
};

Arrival classifyArrival(QByteArrayView arrival);

// The random mode flag: true/false in any letter case, or a number (zero is false).
// Empty when it cannot be read.
std::optional<bool> parseRandomFlag(QByteArrayView flag);

} // namespace protocol
