#pragma once

#include <QByteArray>
#include <QByteArrayView>

// An error answer of the MPD protocol. Handlers throw it; the session turns it into one
// "ACK [error@index] {command} text" line, in formatAck() only.
struct MpdAck
{
    // The error numbers of the protocol (libmpdclient's enum mpd_server_error).
    enum Code {
        NotList = 1,
        Arg = 2,
        Password = 3,
        Permission = 4,
        Unknown = 5,
        NoExist = 50,
        PlaylistMax = 51,
        System = 52,
        PlaylistLoad = 53,
        UpdateAlready = 54,
        PlayerSync = 55,
        Exist = 56,
    };

    Code code;
    QByteArray text;
};

// "ACK [2@0] {play} Bad song index\n": `index` is the command's place in a command list (0 outside one).
QByteArray formatAck(const MpdAck &ack, int index, QByteArrayView command);
