// quillory_bench: how long a big remote list takes from its first byte to a filled, painted lstFiles,
// and how much memory it takes, beside the floor of a plain loop doing the same file round trip.
//
//   quillory_bench [--runs N] [--sizes 100000,1000000] [--gap MS] [--dir FOLDER] [--worst]
//
// --worst measures the largest list the window takes, one that fills the default limit of list text
// (12,782,640 entries, 512 MiB): how long from "END" until the window answers again, and its peak
// memory. It takes a few minutes and about 3 GB; three runs unless --runs says otherwise.
//
// Every run of every case is a fresh process (this program started again with --case), so that each
// peak memory figure is that run's own.
#include "BenchCases.h"
#include "BenchCommon.h"
#include "BenchSupport.h"

#include "protocol/ListTransfer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// One program plays two roles, picked by whether --case was given. Without it, the process is the
// parent: for each run and size it starts itself twice, for the floor and then for the window,
// reads each child's figures through a pipe, keeps the runs that succeeded and prints medians per
// size at the end. With it, the process takes one measurement and returns the case's result as its
// exit status, which the parent checks along with the figures. The options that runCase writes
// must stay ones that parse understands.
extern char **environ;

namespace {

struct Options
{
    int runs = 5;
    std::vector<int> sizes{100000, 1000000};
    int gapMs = 20;
    std::string dir;
    std::string caseName; // set in a case process
    int entries = 0;
};

// Exits with 2, apart from the 1 that reports failed runs. Being noreturn, it may end a function
// that has to give a value, as in parse's value lambda and in main.
[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: quillory_bench [--runs N] [--sizes N,N,...] [--gap MS] [--dir FOLDER] [--worst]\n");
    std::exit(2);
}

Options parse(int argc, char **argv)
{
    Options options;
    bool runsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the current option and moves the loop's own index past it, so
        // the value is not read as an option next. An option at the very end of the line has no
        // value and ends in usage().
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--runs") {
            // Text that is not a number comes out of atoi as 0 and is raised to 1, so at least one
            // run takes place.
            options.runs = std::max(1, std::atoi(value().c_str()));
            runsGiven = true;
        } else if (arg == "--sizes") {
            options.sizes = bench::parseCounts(value());
        } else if (arg == "--gap") {
            options.gapMs = std::max(0, std::atoi(value().c_str()));
        } else if (arg == "--worst") {
            // Integer division rounds down, so the list never exceeds the limit: 536,870,912 / 42
            // gives 12,782,640 whole lines with 32 bytes left over. A later --sizes replaces this
            // choice.
            options.sizes = {int(ListLimits::kDefaultBytes / bench::kLineBytes)};
            // Works in either order: an earlier --runs is kept through runsGiven, and a later one
            // overwrites the 3.
            if (!runsGiven)
                options.runs = 3;
        } else if (arg == "--dir") {
            options.dir = value();
        } else if (arg == "--case") {
            options.caseName = value();
        } else if (arg == "--entries") {
            options.entries = std::atoi(value().c_str());
        } else {
            usage();
        }
    }
    return options;
}

// Runs one case in a fresh copy of this program and collects its figures.
bool runCase(const Options &options, const char *caseName, int entries, bench::Figures &figures)
{
    std::vector<std::string> args = {"quillory_bench", "--case", caseName, "--entries", std::to_string(entries),
                                     "--gap", std::to_string(options.gapMs)};
    if (!options.dir.empty()) {
        args.push_back("--dir");
        args.push_back(options.dir);
    }
    // Holds pointers into the strings of args, so it is filled only once args is complete; a later
    // push_back could move the strings and leave the pointers dangling. posix_spawn needs the null
    // pointer at the end.
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's stdout goes into the pipe. Its stderr stays the parent's, so messages from
    // a case still reach the user and don't mix with the figures.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    // posix_spawn returns an error number, 0 for success. After a failure there is no child, so
    // the reading and the waiting below are both skipped.
    const int failed = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    // Read to end of file before waiting: a child blocked on a full pipe would never exit. End of
    // file comes only when no write end is open, which is why the parent has closed its own by
    // now.
    while (!failed && (got = ::read(out[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, size_t(got));
    ::close(out[0]);
    int status = 0;
    if (!failed)
        ::waitpid(pid, &status, 0);
    figures.clear();
    const bool parsed = !failed && bench::parseFigures(output, figures);
    // Printed figures alone don't make a good run: the child must also have exited normally with 0
    // and reported ok as 1. A missing ok reads as 0 and fails. The figures stay filled after a
    // failure, so the caller can still print the total.
    return parsed && WIFEXITED(status) && WEXITSTATUS(status) == 0 && figures["ok"] == 1;
}

struct Series
{
    std::vector<bench::Figures> runs;
    // Takes the median of each key by itself, over the runs that have it. Two figures may
    // therefore come from different runs, and the medians of the stages need not add up to the
    // median of the total.
    double operator[](const char *key) const
    {
        std::vector<double> values;
        for (const auto &figures : runs) {
            const auto it = figures.find(key);
            if (it != figures.end())
                values.push_back(it->second);
        }
        return bench::median(values);
    }
};

int orchestrate(const Options &options)
{
    std::printf("Quillory list transfer benchmark: %d run(s) per case, names of %d bytes, CR LF lines,\n"
                "\"END\" sent %d ms after the list text; times are from the sender's first byte.\n",
                options.runs, bench::kNameBytes, options.gapMs);
    std::fflush(stdout);
    std::vector<Series> floors(options.sizes.size());
    std::vector<Series> windows(options.sizes.size());
    int failures = 0;
    for (int run = 1; run <= options.runs; ++run) {
        for (size_t s = 0; s < options.sizes.size(); ++s) {
            // Floor and window one after the other, so that a busy spell on the machine hits both.
            bench::Figures floor, window;
            const bool floorOk = runCase(options, "floor", options.sizes[s], floor);
            const bool windowOk = runCase(options, "window", options.sizes[s], window);
            std::printf("  run %d, %7d entries: floor %8.1f ms %s, window %8.1f ms %s\n", run, options.sizes[s],
                        floor["total_ms"], floorOk ? "" : "(FAILED)", window["total_ms"],
                        windowOk ? "" : "(FAILED)");
            std::fflush(stdout);
            if (floorOk)
                floors[s].runs.push_back(floor);
            if (windowOk)
                windows[s].runs.push_back(window);
            // Adds 0, 1 or 2, since floor and window count as separate runs.
            failures += !floorOk + !windowOk;
        }
    }

    for (size_t s = 0; s < options.sizes.size(); ++s) {
        const Series &f = floors[s];
        const Series &w = windows[s];
        // The comparison needs both sides, so a size with no good run on one of them gets no
        // report; its failures still count below.
        if (f.runs.empty() || w.runs.empty())
            continue;
        const double listMb = w["bytes"] / 1e6;
        std::printf("\n%d entries, %.1f MB of list text; medians of %zu floor and %zu window runs\n", options.sizes[s],
                    listMb, f.runs.size(), w.runs.size());
        std::printf("  first byte to filled list:  floor %8.1f ms   window %8.1f ms   ratio %.2f\n", f["total_ms"],
                    w["total_ms"], w["total_ms"] / f["total_ms"]);
        std::printf("  \"END\" sent to filled list:  floor %8.1f ms   window %8.1f ms\n", f["tail_ms"], w["tail_ms"]);
        // Memory is in units of 1024 while the list text above is in millions of bytes, so the
        // ratio goes back to bytes: 100,000 kB prints as 97.7 MB and, for 42,000,000 bytes of
        // text, as 2.44 x.
        std::printf("  peak memory above idle:     floor %8.1f MB   window %8.1f MB   %.2f x the list text"
                    " (idle window %.1f MB)\n",
                    f["peak_kb"] / 1024, w["peak_kb"] / 1024, w["peak_kb"] * 1024 / w["bytes"], w["idle_kb"] / 1024);
        std::printf("  floor:  receive %.1f | read back %.1f | split %.1f ms, %.0f reads, %.0f page faults\n",
                    f["recv_ms"], f["readback_ms"], f["split_ms"], f["arrivals"], f["faults"]);
        // Within one run these four stages follow each other without a gap, from the sender's
        // first byte to the paint.
        std::printf("  window: receive %.1f | last piece to read back and split %.1f | model reset %.1f |"
                    " layout and paint %.1f ms\n",
                    w["recv_ms"], w["readback_ms"], w["model_ms"], w["view_ms"]);
        std::printf("  window: %.0f page faults, %.0f of them up to the read-back list\n", w["faults"],
                    w["faults_to_readback"]);
        std::printf("  window: %.0f arrivals, largest %.0f bytes, last %.0f bytes; longest event while receiving"
                    " %.1f ms,\n          last piece's event %.1f ms, longest event after it %.1f ms, longest"
                    " gap between 2 ms timer ticks %.1f ms\n",
                    w["arrivals"], w["largest_arrival"], w["last_arrival"], w["maxev_before_ms"], w["lastev_ms"],
                    w["maxev_after_ms"], w["maxtick_ms"]);
        std::printf("  type-ahead from the top, list painted: the last entry's 7 digits %.1f ms, a letter no"
                    " entry starts with %.1f ms,\n          the same on names that begin beyond ASCII %.1f ms;"
                    " a drop's lookup of its text %.2f ms\n",
                    w["type_last_ms"], w["type_miss_ms"], w["type_wide_ms"], w["drop_lookup_ms"]);
    }
    if (failures)
        std::printf("\n%d run(s) FAILED and were left out\n", failures);
    // One failed run is enough for exit status 1, even when medians were printed.
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    if (options.caseName.empty())
        return orchestrate(options);
    const bench::CaseOptions caseOptions{options.entries, options.gapMs, options.dir};
    if (options.caseName == "floor")
        return bench::runFloorCase(caseOptions);
    if (options.caseName == "window")
        return bench::runWindowCase(caseOptions, argc, argv);
    // Reached only with a case name that is neither of the two.
    usage();
}
