// quillory_state_bench: the window's own CPU while a song plays on a player's MPD face and nothing
// changes (the face waits in idle; the time text moves once a second). Debian's mpd plays a generated
// 90 s tone into a null output; the window, on the offscreen platform, reads it over loopback.
// Prints the share of one core over three 10 s windows and their median; the goal is below 1 %.
#include "BenchCommon.h"
#include "FakeRemote.h"
#include "MpdServer.h"
#include "WindowFixture.h"

#include "mpd/MpdStatus.h"
#include "ui/PlayerStateView.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

// Runs the event loop for `ms` with no wake-ups of its own, so only the window's work is measured.
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    MpdServer mpd({{"long.ogg", "Long", "Bench", "Bench", 90}});
    if (!mpd.isRunning()) {
        std::fprintf(stderr, "quillory_state_bench: %s\n", qPrintable(mpd.error()));
        return 1;
    }
    mpd.mpc({"-q", "add", "long.ogg"});
    mpd.mpc({"-q", "play"});

    FakeRemote remote;
    WindowFixture fixture;
    fixture.storeTarget(FakeRemote::host(), remote.portText());
    fixture.settings.values.insert("Settings/MpdPort", mpd.portText());
    frmMain &window = fixture.create();
    window.show();
    window.cmdConnect_Click();
    if (!remote.waitForClient() || !FakeRemote::waitUntil([&] { return window.stateView->mpd()->isUp(); }, 5000)) {
        std::fprintf(stderr, "quillory_state_bench: the face did not come up\n");
        return 1;
    }
    FakeRemote::pause(1000); // the song's start settles

    std::vector<double> shares;
    for (int i = 0; i < 3; ++i) {
        const double before = cpuSeconds();
        idleFor(10000);
        shares.push_back((cpuSeconds() - before) / 10.0 * 100.0);
    }
    std::printf("window CPU while a song plays and nothing changes, %% of one core per 10 s: %.3f %.3f %.3f; median %.3f\n",
                shares[0], shares[1], shares[2], bench::median(shares));
    return 0;
}
