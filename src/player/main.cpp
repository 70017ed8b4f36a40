#include "decoderprobe.h"
#include "mpdface.h"
#include "playback.h"
#include "playerannouncement.h"
#include "playerlog.h"
#include "playeroptions.h"
#include "playerserver.h"

#include <QCoreApplication>

#include <gst/gst.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <csignal>
#include <cstdio>

namespace {

// Returned when the server cannot listen; a playback that cannot be created counts as bad
// arguments instead.
constexpr int exitCannotRun = 1;
constexpr int exitBadArguments = 2;

void printError(const QString &message)
{
    std::fprintf(stderr, "quillory-player: %s\n", message.toLocal8Bit().constData());
    std::fprintf(stderr, "Try 'quillory-player --help' for more information.\n");
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // Large blocks (a list and its index) straight from the system and back to it when freed,
    // whichever thread frees them; without a fixed threshold the allocator raises its own after
    // the first such free and keeps later lists in heaps it seldom gives back.
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    // A reader of the log that goes away must not end the player.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillory-player"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLORY_VERSION));

    const ParsedOptions parsed = parsePlayerOptions(QCoreApplication::arguments());
    if (parsed.helpRequested) {
        std::fputs(parsed.message.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!parsed.options) {
        printError(parsed.message);
        return exitBadArguments;
    }
    const PlayerOptions &options = *parsed.options;

    gst_init(nullptr, nullptr);
    QString error;
    const std::unique_ptr<Playback> playback = Playback::create(options.audioSink, &error);
    if (!playback) {
        printError(error);
        return exitBadArguments;
    }

    // Files that this machine cannot decode are not offered.
    const QList<DecoderProbe::Finding> findings = DecoderProbe::probe();
    for (const DecoderProbe::Finding &finding : findings) {
        if (!finding.missing.isEmpty())
            PlayerLog::event("left-out ." + finding.extension.toUtf8() + ": missing " + finding.missing.toUtf8());
    }
    DecoderProbe::leaveOut(findings);

    PlayerServer server(options.settings, playback.get());
    std::unique_ptr<MpdFace> mpdFace;
    if (options.settings.mpdListen != PlayerSettings::MpdListen::Off)
        mpdFace = std::make_unique<MpdFace>(&server);
    if (!server.listen(&error)) {
        PlayerLog::event("error " + PlayerLog::escaped(error.toUtf8()));
        std::fprintf(stderr, "quillory-player: %s\n", error.toLocal8Bit().constData());
        return exitCannotRun;
    }
    if (playback->outputIsDummy()) {
        const QByteArray warning = "no sound device or sound server: playing into a silent dummy output";
        PlayerLog::event("warning " + warning);
        std::fprintf(stderr, "quillory-player: warning: %s\n", warning.constData());
    }
    // Found by Quillory without typing an address; without avahi-daemon the player runs as before.
    std::unique_ptr<PlayerAnnouncement> announcement;
    if (options.announce)
        announcement = std::make_unique<PlayerAnnouncement>(options.name, server.listeningAddress(),
                                                            server.listeningPort());
    // Clients that speak MPD find its face by the TXT key "mpd".
    if (announcement && server.mpdPort() != 0)
        announcement->setMpdPort(server.mpdPort());
    return app.exec();
}
