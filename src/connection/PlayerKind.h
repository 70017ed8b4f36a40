#pragma once

// What a player speaks: the window's own wire, or a music daemon's protocol (MPD). Unknown until a
// connection has heard its greeting or its silence, or the network has announced it as a music daemon.
enum class PlayerKind { Unknown, Wire, Mpd };
