/*
 * Turns the command line into either a complete set of options or a message to print. Checks run
 * in order and the first problem returns at once, with `options` still empty; help and version
 * leave the same way but set `helpRequested`. Values are gathered in a local PlayerOptions and
 * copied into the result after the last check, so a caller never sees a half-filled set. The two
 * number and address readers only report success or failure, and the wording of the error is left
 * to the option being read.
 */
#include "playeroptions.h"

#include "playerannouncement.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <limits>

namespace {

// A whole number of at least `minimum`, for the options that tests use to shorten limits.
bool parseCount(const QString &text, qint64 minimum, qint64 *value)
{
    // Base 10 is fixed, so "010" reads as 10 and "0x10" is refused, as is a number too large for
    // 64 bits. `*value` is written on success only.
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    if (!ok || number < minimum)
        return false;
    *value = number;
    return true;
}

} // namespace

bool parseListenAddress(const QString &text, QHostAddress *address, quint16 *port)
{
    // The last colon separates the port, so "[::1]:7433" splits into "[::1]" and "7433". A result
    // of -1 means there is no colon, and 0 means the host is empty, as in ":7433"; both are
    // refused.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = text.first(colon);
    // One character cannot be both brackets, so the host has at least two characters here and the
    // length passed to sliced is never negative.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.sliced(1, host.size() - 2);
    else if (host.contains(u':'))
        return false; // an IPv6 address needs its brackets, or its last group reads as the port
    bool ok = false;
    const uint number = text.sliced(colon + 1).toUInt(&ok, 10);
    // The range is tested before narrowing to 16 bits, where 65536 would turn into 0; port 0
    // itself is accepted. The address is set last, so a bad port leaves `*address` untouched. Only
    // literal addresses are read: "localhost" is refused, not looked up.
    if (!ok || number > 65535 || !address->setAddress(host))
        return false;
    *port = quint16(number);
    return true;
}

ParsedOptions parsePlayerOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays the media files of MEDIA_FOLDER on command from Quillory over TCP."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("Address and port to listen on (default 127.0.0.1:%1; 0.0.0.0:%1 for every network).")
            .arg(defaultPlayerPort),
        QStringLiteral("ADDRESS:PORT"));
    const QCommandLineOption sinkOption(
        QStringLiteral("audio-sink"),
        QStringLiteral("GStreamer audio sink, as in gst-launch-1.0 (default: the system's audio output)."),
        QStringLiteral("DESCRIPTION"));
    const QCommandLineOption randomOption(QStringLiteral("random"),
                                          QStringLiteral("Tell every client that random mode is on."));
    const QCommandLineOption allowOption(
        QStringLiteral("allow"),
        QStringLiteral("Accept clients from this network only, such as 192.168.1.0/24 or fd00::/8; may be given "
                       "more than once (default: every address that reaches the port)."),
        QStringLiteral("ADDRESS/PREFIX"));
    const QCommandLineOption mpdListenOption(
        QStringLiteral("mpd-listen"),
        QStringLiteral("Address and port of the MPD protocol face, for MPD clients (default: the --listen address "
                       "at port %1; none turns it off).")
            .arg(defaultMpdPort),
        QStringLiteral("ADDRESS:PORT"));
    const QCommandLineOption nameOption(
        QStringLiteral("name"),
        QStringLiteral("The name Quillory lists this player under on the network (default \"%1\").")
            .arg(defaultPlayerName()),
        QStringLiteral("NAME"));
    const QCommandLineOption noAnnounceOption(QStringLiteral("no-announce"),
                                              QStringLiteral("Do not announce the player on the network (DNS-SD)."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Show the version and exit."));
    // Limits that tests shorten; not for everyday use.
    QCommandLineOption firstCommandOption(QStringLiteral("first-command-ms"),
                                          QStringLiteral("Close a client that sends no command this long."),
                                          QStringLiteral("MS"));
    // A hidden option is left out of the help text but is parsed like the others.
    firstCommandOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption budgetOption(QStringLiteral("output-budget"),
                                    QStringLiteral("Unsent output of all clients before the slowest is closed."),
                                    QStringLiteral("BYTES"));
    budgetOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption gapOption(QStringLiteral("message-gap-ms"),
                                 QStringLiteral("Wait between two messages to one client, once the first is acknowledged."),
                                 QStringLiteral("MS"));
    gapOption.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption perHostOption(
        QStringLiteral("max-per-host"),
        QStringLiteral("Connections one address may hold at once (default %1).").arg(PlayerSettings::defaultMaxPerHost),
        QStringLiteral("COUNT"));
    // An option must be in this list to be recognised; declaring it above is not enough, as
    // parse() would report it as unknown.
    parser.addOptions({helpOption, versionOption, listenOption, mpdListenOption, allowOption, nameOption, noAnnounceOption, sinkOption,
                       randomOption, perHostOption, firstCommandOption, budgetOption, gapOption});
    parser.addPositionalArgument(QStringLiteral("MEDIA_FOLDER"), QStringLiteral("The folder whose media files are played."));

    ParsedOptions parsed;
    // parse() hands errors back, where process() would print them and end the program itself.
    if (!parser.parse(arguments)) {
        parsed.message = parser.errorText();
        return parsed;
    }
    // Help and version are answered before the folder is looked at, so they work without one. An
    // unknown option beside --help has already returned as an error, and help wins over version
    // when both are given.
    if (parser.isSet(helpOption)) {
        parsed.helpRequested = true;
        parsed.message = parser.helpText();
        return parsed;
    }
    if (parser.isSet(versionOption)) {
        parsed.helpRequested = true;
        // Name and version are read from the application object at this moment, so they need to be
        // set before this function is called.
        parsed.message = QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n';
        return parsed;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        parsed.message = QStringLiteral("only one MEDIA_FOLDER may be given");
        return parsed;
    }
    // An empty one comes from a service whose environment file names no folder.
    if (positional.isEmpty() || positional.first().isEmpty()) {
        parsed.message = QStringLiteral("no MEDIA_FOLDER given");
        return parsed;
    }

    PlayerOptions options;
    const QFileInfo folder(positional.first());
    if (!folder.isDir()) {
        parsed.message = QStringLiteral("%1: not a folder").arg(positional.first());
        return parsed;
    }
    // The canonical path is absolute and free of symbolic links and "..", so a later change of
    // working directory does not alter its meaning. It would be empty for a path that does not
    // exist, hence the folder test first.
    options.settings.mediaFolder = folder.canonicalFilePath();
    // The default goes in before --listen is read, because parseListenAddress overwrites the port
    // only when the whole value is valid.
    options.settings.port = defaultPlayerPort;
    if (parser.isSet(listenOption)
        && !parseListenAddress(parser.value(listenOption), &options.settings.address, &options.settings.port)) {
        parsed.message = QStringLiteral("--listen %1: expected ADDRESS:PORT, such as 127.0.0.1:%2")
                             .arg(parser.value(listenOption))
                             .arg(defaultPlayerPort);
        return parsed;
    }
    if (parser.isSet(mpdListenOption)) {
        const QString value = parser.value(mpdListenOption);
        // The word is compared exactly, so "None" goes on to the address reader and fails there
        // for want of a colon. Without the option, the MPD settings keep their initial values.
        if (value == QLatin1String("none")) {
            options.settings.mpdListen = PlayerSettings::MpdListen::Off;
        } else if (parseListenAddress(value, &options.settings.mpdAddress, &options.settings.mpdPort)) {
            options.settings.mpdListen = PlayerSettings::MpdListen::Given;
        } else {
            parsed.message = QStringLiteral("--mpd-listen %1: expected ADDRESS:PORT, such as 127.0.0.1:%2, or none")
                                 .arg(value)
                                 .arg(defaultMpdPort);
            return parsed;
        }
    }
    for (const QString &network : parser.values(allowOption)) {
        const Subnet subnet = QHostAddress::parseSubnet(network);
        if (subnet.second < 0) {
            parsed.message = QStringLiteral("--allow %1: expected ADDRESS/PREFIX, such as 192.168.1.0/24").arg(network);
            return parsed;
        }
        options.settings.allowed.append(subnet);
    }
    // Shared by the numeric options below. Each reads it only after parseCount has succeeded,
    // which the order around || ensures; after a failure it would still hold the previous option's
    // number.
    qint64 number = 0;
    if (parser.isSet(firstCommandOption)) {
        // The value is read as 64 bits so that the upper bound can be tested before the cast:
        // 3000000000 is refused here and never reaches int().
        if (!parseCount(parser.value(firstCommandOption), 1, &number) || number > std::numeric_limits<int>::max()) {
            parsed.message = QStringLiteral("--first-command-ms needs a number of milliseconds");
            return parsed;
        }
        options.settings.firstCommandMs = int(number);
    }
    if (parser.isSet(perHostOption)) {
        if (!parseCount(parser.value(perHostOption), 1, &number) || number > PlayerServer::maxClients) {
            parsed.message = QStringLiteral("--max-per-host needs a number from 1 to %1").arg(PlayerServer::maxClients);
            return parsed;
        }
        options.settings.maxPerHost = int(number);
    }
    if (parser.isSet(budgetOption)) {
        // Without a bound of its own, this option accepts whatever positive number parseCount can
        // read.
        if (!parseCount(parser.value(budgetOption), 1, &number)) {
            parsed.message = QStringLiteral("--output-budget needs a number of bytes");
            return parsed;
        }
        options.settings.outputBudget = number;
    }
    if (parser.isSet(gapOption)) {
        // Zero is allowed here, unlike in the options above, and means no gap between messages.
        if (!parseCount(parser.value(gapOption), 0, &number) || number > 1000) {
            parsed.message = QStringLiteral("--message-gap-ms needs a number from 0 to 1000");
            return parsed;
        }
        options.settings.messageGapMs = int(number);
    }
    options.settings.random = parser.isSet(randomOption);
    if (parser.isSet(sinkOption)) {
        options.audioSink = parser.value(sinkOption);
        // An empty description stands for the system's audio output in PlayerOptions, so
        // --audio-sink "" would pass for the option not being given. Trimming serves this test
        // only; the description is kept as typed.
        if (options.audioSink.trimmed().isEmpty()) {
            parsed.message = QStringLiteral("--audio-sink needs a description, such as \"autoaudiosink\"");
            return parsed;
        }
    }
    options.announce = !parser.isSet(noAnnounceOption);
    options.name = parser.isSet(nameOption) ? parser.value(nameOption) : defaultPlayerName();
    // The limit counts UTF-8 bytes, not characters: 32 times "é" makes 64 bytes and is refused.
    // The default name is already cut to fit, so only a name given by --name can fail, and it is
    // checked even with --no-announce.
    if (options.name.isEmpty() || options.name.toUtf8().size() > kMaxPlayerNameBytes) {
        parsed.message = QStringLiteral("--name needs a name of 1 to %1 bytes").arg(kMaxPlayerNameBytes);
        return parsed;
    }
    // Filling `options` is what marks success, so any new check belongs before this line.
    parsed.options = options;
    return parsed;
}
