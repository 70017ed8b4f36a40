// quillory_window_bench: the window's own figures beside their floors, on a real X server, each pair
// measured in the same run.
//
//   quillory_window_bench [--runs N] [--reps K] [--gap MS] [--entries N] [--only trackend,startup]
//
// - Track end: this program plays the remote player on 127.0.0.1. It sends "CODE_12" and times until
//   the play entry command ("01" and the next name) has been read back, from a minimal QTcpSocket
//   client that answers at once and from the real window (its list filled by a list transfer, the
//   lists shown), in turns; K track ends each, MS apart, over N connections each.
// - Start-up: from the splash's going to the window made, dressed and shown, beside a Qt hello window
//   (a QWidget with a QLabel) after the same splash; N fresh processes each, with the splash left to
//   its 2000 ms timer (whose length is printed too) and clicked away as soon as it shows.
//
// Every case is a fresh process (this program started again with --case), so that no picture is
// decoded before its run. Without DISPLAY an Xvfb of its own is started for them.
#include "BenchCommon.h"
#include "BenchSupport.h"
#include "WindowBench.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Options
{
    int runs = 10;
    int reps = 20;
    int gapMs = 300; // past the 200 ms in which the Next button's face comes back to rest
    int entries = 1000;
    bool trackEnd = true;
    bool startup = true;
    std::string caseName; // set in a case process
    int port = 0;
    bool clickSplash = false;
};

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: quillory_window_bench [--runs N] [--reps K] [--gap MS] [--entries N]"
                         " [--only trackend,startup]\n");
    std::exit(2);
}

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--runs") {
            options.runs = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--reps") {
            options.reps = std::max(2, std::atoi(value().c_str()));
        } else if (arg == "--gap") {
            options.gapMs = std::max(0, std::atoi(value().c_str()));
        } else if (arg == "--entries") {
            options.entries = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--only") {
            const std::string only = "," + value() + ",";
            options.trackEnd = only.find(",trackend,") != std::string::npos;
            options.startup = only.find(",startup,") != std::string::npos;
        } else if (arg == "--case") {
            options.caseName = value();
        } else if (arg == "--port") {
            options.port = std::atoi(value().c_str());
        } else if (arg == "--click") {
            options.clickSplash = value() == "1";
        } else {
            usage();
        }
    }
    return options;
}

// A case process: this program again, its standard output read back for its RESULT line.
struct Child
{
    pid_t pid = -1;
    int out = -1;
};

Child spawnCase(const std::string &caseName, int port, bool clickSplash = false)
{
    std::vector<std::string> args = {"quillory_window_bench", "--case", caseName, "--port", std::to_string(port),
                                     "--click", clickSplash ? "1" : "0"};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    Child child;
    const int failed = posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed) {
        ::close(out[0]);
        return {};
    }
    child.out = out[0];
    return child;
}

// Waits for the case to end; true when it ended well and said so.
bool finishCase(Child child, bench::Figures &figures)
{
    figures.clear();
    if (child.pid < 0)
        return false;
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(child.out, buffer, sizeof buffer)) > 0)
        output.append(buffer, size_t(got));
    ::close(child.out);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    return bench::parseFigures(output, figures) && WIFEXITED(status) && WEXITSTATUS(status) == 0
        && figures["ok"] == 1;
}

// An X server of this run's own, for a machine without one.
pid_t startXvfb()
{
    int number[2];
    if (::pipe(number) != 0)
        return -1;
    const std::string fd = std::to_string(number[1]);
    const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24",
                          nullptr}; // -noreset: each case connects anew, after the one before has gone
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, number[0]);
    // It tells of every display number it finds taken on the way.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(number[1]);
    std::string display;
    char c;
    while (!failed && ::read(number[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(number[0]);
    if (failed || display.empty()) {
        std::fprintf(stderr, "quillory_window_bench: no DISPLAY, and Xvfb could not be started\n");
        return -1;
    }
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    return pid;
}

// Sleeps without being cut short by a signal.
void pause(int ms)
{
    timespec wait{ms / 1000, long(ms % 1000) * 1000000};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// Reads until `want` bytes are in or `ms` have passed; what came.
std::string readSome(int fd, size_t want, int ms)
{
    std::string got;
    const std::int64_t deadline = bench::nowNs() + std::int64_t(ms) * 1000000;
    char buffer[4096];
    while (got.size() < want) {
        const int left = int((deadline - bench::nowNs()) / 1000000);
        pollfd readable{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&readable, 1, left) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, want - got.size()));
        if (n <= 0)
            break;
        got.append(buffer, size_t(n));
    }
    return got;
}

int listenOnLoopback(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    *port = ntohs(address.sin_port);
    return fd;
}

// One connection of the track-end case, as the remote player: the list transfer when the window asks
// for it, then `reps` track ends; the times from each "CODE_12" to its answer read back.
bool serveTrackEnds(int listener, bool sendList, const Options &options, std::vector<double> &times)
{
    pollfd incoming{listener, POLLIN, 0};
    if (::poll(&incoming, 1, 20000) <= 0)
        return false;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ok = true;
    if (sendList) {
        ok = readSome(fd, 2, 10000) == "00";
        std::string list = "START";
        for (int row = 0; row < options.entries; ++row)
            list += (row ? "\r\n" : "") + bench::trackName(row).toStdString();
        ok = ok && bench::writeAll(fd, list.data(), list.size());
        pause(50); // "END" in an arrival of its own
        ok = ok && bench::writeAll(fd, "END", 3);
    }
    pause(500); // the list in and painted, the Connect button's face back at rest
    const size_t answerBytes = 2 + bench::kTrackNameBytes;
    for (int rep = 0; ok && rep < options.reps; ++rep) {
        const std::string expected = "01" + bench::trackName(rep % options.entries).toStdString();
        const std::int64_t sent = bench::nowNs();
        ok = bench::writeAll(fd, "CODE_12", 7);
        const std::string answer = readSome(fd, answerBytes, 5000);
        const std::int64_t answered = bench::nowNs();
        if (answer != expected) {
            std::fprintf(stderr, "quillory_window_bench: track end %d answered \"%s\", not \"%s\"\n", rep + 1,
                         answer.c_str(), expected.c_str());
            ok = false;
        }
        times.push_back(bench::msBetween(sent, answered));
        pause(options.gapMs);
    }
    ::close(fd);
    return ok;
}

struct Spread
{
    double median, low, high; // the median and the 10th and 90th percentiles
};

Spread spread(std::vector<double> values)
{
    if (values.empty())
        return {0, 0, 0};
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) { return values[size_t(share * double(values.size() - 1) + 0.5)]; };
    return {bench::median(values), at(0.1), at(0.9)};
}

struct Series
{
    std::vector<bench::Figures> runs;
    std::vector<double> operator[](const char *key) const
    {
        std::vector<double> values;
        for (const auto &figures : runs) {
            const auto it = figures.find(key);
            if (it != figures.end())
                values.push_back(it->second);
        }
        return values;
    }
    double median(const char *key) const { return bench::median((*this)[key]); }
};

int measureTrackEnds(const Options &options)
{
    int port = 0;
    const int listener = listenOnLoopback(&port);
    if (listener < 0)
        return 1;
    std::printf("Track end: \"CODE_12\" sent on loopback until its \"01\" and name are read back; %d connection(s)"
                " of %d track ends, %d ms apart, to each client; %d entries in the window's list, the lists shown.\n",
                options.runs, options.reps, options.gapMs, options.entries);
    std::fflush(stdout);
    std::vector<double> minimal, window, minimalFirst, windowFirst, inside;
    int failures = 0;
    for (int run = 1; run <= options.runs; ++run) {
        // The two one after the other, in turns, so that a busy spell on the machine hits both.
        for (const bool isWindow : run % 2 ? std::vector{false, true} : std::vector{true, false}) {
            const Child child = spawnCase(isWindow ? "trackend-window" : "trackend-minimal", port);
            std::vector<double> times;
            bool ok = child.pid > 0 && serveTrackEnds(listener, isWindow, options, times);
            bench::Figures figures;
            ok = finishCase(child, figures) && ok;
            if (isWindow && ok && figures["entries"] != options.entries) {
                std::fprintf(stderr, "quillory_window_bench: the window's list has %.0f entries\n",
                             figures["entries"]);
                ok = false;
            }
            const Spread rest = spread(std::vector<double>(times.begin() + std::min<size_t>(1, times.size()), times.end()));
            std::printf("  run %d, %-14s first %.3f ms, then median %.3f ms%s\n", run,
                        isWindow ? "window:" : "minimal client:", times.empty() ? 0.0 : times.front(), rest.median,
                        ok ? "" : " (FAILED)");
            std::fflush(stdout);
            if (!ok) {
                ++failures;
                continue;
            }
            (isWindow ? windowFirst : minimalFirst).push_back(times.front());
            if (isWindow)
                inside.push_back(figures["inside_ms"]);
            std::vector<double> &all = isWindow ? window : minimal;
            all.insert(all.end(), times.begin() + 1, times.end());
        }
    }
    ::close(listener);
    if (!minimal.empty() && !window.empty()) {
        const Spread m = spread(minimal), w = spread(window);
        std::printf("\n  CODE_12 to \"01\", medians of %zu and %zu track ends (10th-90th percentile), the first of each"
                    " connection apart:\n", minimal.size(), window.size());
        std::printf("    minimal Qt client %7.3f ms (%.3f-%.3f)\n", m.median, m.low, m.high);
        std::printf("    window            %7.3f ms (%.3f-%.3f)   %.2f x the minimal client   goal <= 0.3 ms and"
                    " <= 2 x: %s\n", w.median, w.low, w.high, w.median / m.median,
                    w.median <= 0.3 && w.median <= 2 * m.median ? "met" : "NOT MET");
        std::printf("    first track end after connecting: minimal %.3f ms, window %.3f ms (medians)\n",
                    bench::median(minimalFirst), bench::median(windowFirst));
        std::printf("    inside the window, from the socket's turn in the event loop to the \"01\" handed to the"
                    " system: %.3f ms (median of the connections' medians)\n\n", bench::median(inside));
    }
    return failures;
}

int measureStartup(const Options &options)
{
    std::printf("Start-up after the splash (the window made, loaded, shown and on the X server), beside a Qt hello\n"
                "window after the same splash; %d fresh process(es) each, the splash left to its timer and clicked\n"
                "away as soon as it shows:\n",
                options.runs);
    std::fflush(stdout);
    Series hello[2], window[2]; // by the splash: left to its timer, clicked at once
    int failures = 0;
    for (int run = 1; run <= options.runs; ++run) {
        for (const bool click : {false, true}) {
            for (const bool isWindow : run % 2 ? std::vector{false, true} : std::vector{true, false}) {
                bench::Figures figures;
                const bool ok = finishCase(spawnCase(isWindow ? "startup-window" : "startup-hello", 0, click), figures);
                std::printf("  run %d, splash %-8s %-13s %7.2f ms%s\n", run, click ? "clicked," : "timed,",
                            isWindow ? "window:" : "hello window:", figures["startup_ms"], ok ? "" : " (FAILED)");
                std::fflush(stdout);
                failures += !ok;
                if (ok)
                    (isWindow ? window : hello)[click].runs.push_back(figures);
            }
        }
    }
    for (const bool click : {false, true}) {
        const Series &h = hello[click], &w = window[click];
        if (h.runs.empty() || w.runs.empty())
            continue;
        const double hMs = h.median("startup_ms"), wMs = w.median("startup_ms");
        std::printf("\n  the splash %s; medians of %zu and %zu runs:\n",
                    click ? "clicked away as soon as it shows" : "left to its timer", h.runs.size(), w.runs.size());
        std::printf("    Qt hello window %7.2f ms\n", hMs);
        std::printf("    window          %7.2f ms   %.2f x the hello window   goal <= 1.2 x: %s\n", wMs, wMs / hMs,
                    wMs <= 1.2 * hMs ? "met" : "NOT MET");
        std::printf("    window: made %.2f | Form_Load (pictures and settings) %.2f | shown to on the server %.2f ms\n",
                    w.median("make_ms"), w.median("load_ms"), w.median("show_ms"));
    }
    // The splash's own length, from the runs that left it to its timer.
    std::vector<double> timer = hello[0]["splash_timer_ms"], shown = hello[0]["splash_shown_ms"];
    for (const double ms : window[0]["splash_timer_ms"])
        timer.push_back(ms);
    for (const double ms : window[0]["splash_shown_ms"])
        shown.push_back(ms);
    if (!timer.empty()) {
        std::printf("\n  the splash, %zu runs (goal 2000 ms): made to its timer's tick median %.3f ms (%.3f-%.3f),"
                    " on the screen median %.3f ms (%.3f-%.3f)\n\n",
                    timer.size(), bench::median(timer), *std::min_element(timer.begin(), timer.end()),
                    *std::max_element(timer.begin(), timer.end()), bench::median(shown),
                    *std::min_element(shown.begin(), shown.end()), *std::max_element(shown.begin(), shown.end()));
    }
    return failures;
}

int runCase(const Options &options, int argc, char **argv)
{
    if (options.caseName == "trackend-window")
        return bench::runTrackEndWindow(options.port, argc, argv);
    if (options.caseName == "trackend-minimal")
        return bench::runTrackEndMinimal(options.port, argc, argv);
    if (options.caseName == "startup-window")
        return bench::runStartupWindow(options.clickSplash, argc, argv);
    if (options.caseName == "startup-hello")
        return bench::runStartupHello(options.clickSplash, argc, argv);
    usage();
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    if (!options.caseName.empty()) {
        // Only the case's own options, none of which Qt would take.
        return runCase(options, 1, argv);
    }
    ::signal(SIGPIPE, SIG_IGN);
    pid_t xvfb = -1;
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        xvfb = startXvfb();
        if (xvfb < 0)
            return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt wants a private runtime folder.
    char runtime[] = "/tmp/quillory-window-bench-XXXXXX";
    const bool ownRuntime = !std::getenv("XDG_RUNTIME_DIR") && ::mkdtemp(runtime);
    if (ownRuntime)
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    std::printf("Quillory window benchmark on X display %s\n\n", std::getenv("DISPLAY"));
    int failures = 0;
    if (options.trackEnd)
        failures += measureTrackEnds(options);
    if (options.startup)
        failures += measureStartup(options);
    if (failures)
        std::printf("%d run(s) FAILED and were left out\n", failures);
    if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    if (ownRuntime)
        ::rmdir(runtime);
    return failures ? 1 : 0;
}
