#pragma once

#include "playerserver.h"

#include <QString>
#include <QStringList>

#include <optional>

struct PlayerOptions
{
    PlayerSettings settings;
    QString audioSink; // empty: the system's audio output
    QString name;      // the name announced over DNS-SD
    bool announce = true;
};

struct ParsedOptions
{
    std::optional<PlayerOptions> options; // empty when the command line is wrong or asks for help
    QString message;                      // the error, or the help or version text
    bool helpRequested = false;           // help or version: print `message` and end

};

constexpr quint16 defaultPlayerPort = 7433;

// Reads `quillory-player [options] MEDIA_FOLDER`; `arguments` includes the program name.
ParsedOptions parsePlayerOptions(const QStringList &arguments);

// Reads ADDRESS:PORT, with the address in brackets for IPv6 ("[::1]:7433").
bool parseListenAddress(const QString &text, QHostAddress *address, quint16 *port);
