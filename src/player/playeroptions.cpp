#include "playeroptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

bool parseListenAddress(const QString &text, QHostAddress *address, quint16 *port)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = text.first(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.sliced(1, host.size() - 2);
    else if (host.contains(u':'))
        return false; // an IPv6 address needs its brackets, or its last group reads as the port
    bool ok = false;
    const uint number = text.sliced(colon + 1).toUInt(&ok, 10);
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
    parser.addOptions({helpOption, listenOption, sinkOption, randomOption});
    parser.addPositionalArgument(QStringLiteral("MEDIA_FOLDER"), QStringLiteral("The folder whose media files are played."));

    ParsedOptions parsed;
    if (!parser.parse(arguments)) {
        parsed.message = parser.errorText();
        return parsed;
    }
    if (parser.isSet(helpOption)) {
        parsed.helpRequested = true;
        parsed.message = parser.helpText();
        return parsed;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        parsed.message = positional.isEmpty() ? QStringLiteral("no MEDIA_FOLDER given")
                                              : QStringLiteral("only one MEDIA_FOLDER may be given");
        return parsed;
    }

    PlayerOptions options;
    const QFileInfo folder(positional.first());
    if (!folder.isDir()) {
        parsed.message = QStringLiteral("%1: not a folder").arg(positional.first());
        return parsed;
    }
    options.settings.mediaFolder = folder.canonicalFilePath();
    options.settings.port = defaultPlayerPort;
    if (parser.isSet(listenOption)
        && !parseListenAddress(parser.value(listenOption), &options.settings.address, &options.settings.port)) {
        parsed.message = QStringLiteral("--listen %1: expected ADDRESS:PORT, such as 127.0.0.1:%2")
                             .arg(parser.value(listenOption))
                             .arg(defaultPlayerPort);
        return parsed;
    }
    options.settings.random = parser.isSet(randomOption);
    if (parser.isSet(sinkOption)) {
        options.audioSink = parser.value(sinkOption);
        if (options.audioSink.trimmed().isEmpty()) {
            parsed.message = QStringLiteral("--audio-sink needs a description, such as \"autoaudiosink\"");
            return parsed;
        }
    }
    parsed.options = options;
    return parsed;
}
