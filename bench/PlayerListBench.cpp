// quillory_list_bench: how long the built quillory-player takes to answer "00" on a library of
// 100,000 and 1,000,000 files, the first time and when nothing changed, and how much memory it
// keeps afterwards, beside the floor of a plain C readdir + qsort(strcmp) + join in the same run.
//
//   quillory_list_bench [--runs N] [--sizes 100000,1000000] [--per-folder N] [--dir FOLDER] [--utf8]
//                       [--player PATH]
//
// --player runs another build of quillory-player (an older one, to compare) instead of this one's.
// --utf8 names the artists, albums and tracks in UTF-8 beyond ASCII, as many music folders do,
// so that every name takes the collator's own path. Memory is read from the player's
// /proc/PID/status: VmRSS after each run, VmHWM (the peak) at the end, each beside the idle
// player's VmRSS in multiples of the list text.
//
// The library is made of empty files in a scratch folder (a million take a while and that many
// inodes) and removed at the end. Each "00" is timed from the command to the list text's last
// byte at the client; "END" follows after the player's gap between messages and is not counted.
// The same folder's "listall" on the player's MPD face is timed beside it, from the request to
// the answer's closing "OK".
#include "BenchCommon.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Handed to posix_spawn, so that the player runs in this program's environment.
extern char **environ;

namespace {

struct Options
{
    int runs = 3;
    std::vector<int> sizes{100000, 1000000};
    int perFolder = 100;
    std::string dir;
    bool utf8 = false;
};

std::string playerPath = QUILLORY_PLAYER_PATH;

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: quillory_list_bench [--runs N] [--sizes N,N,...] [--per-folder N] [--dir FOLDER] [--utf8]"
                 " [--player PATH]\n");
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
        } else if (arg == "--sizes") {
            options.sizes = bench::parseCounts(value());
        } else if (arg == "--per-folder") {
            options.perFolder = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--dir") {
            options.dir = value();
        } else if (arg == "--utf8") {
            options.utf8 = true;
        } else if (arg == "--player") {
            playerPath = value();
        } else {
            usage();
        }
    }
    return options;
}

double nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A library as people have one: artists, albums, tracks numbered without leading zeros, mixed case.
// In UTF-8, the same with accented Latin letters, a dash and two CJK characters in each name.
std::string trackName(int index, int perFolder, bool utf8)
{
    const int album = index / perFolder;
    char name[200];
    if (utf8)
        std::snprintf(name, sizeof name, "%s %d/Caf\u00e9 \u00dcn\u00efc\u00f6d\u00e9 %d/%d \u2013 Chanson \u65e5\u672c de l'%s.ogg",
                      album % 3 ? "\u00c9tienne" : "\u00e9tienne", album / 10, album % 10, index % perFolder + 1,
                      index % 2 ? "\u00c9t\u00e9" : "\u00e9t\u00e9");
    else
        std::snprintf(name, sizeof name, "%s %d/Album %d/Track %d of the %s.ogg", album % 3 ? "Artist" : "artist",
                      album / 10, album % 10, index % perFolder + 1, index % 2 ? "Album" : "album");
    return name;
}

bool makeLibrary(const std::string &root, int files, int perFolder, bool utf8)
{
    std::string lastFolder;
    for (int i = 0; i < files; ++i) {
        const std::string path = root + '/' + trackName(i, perFolder, utf8);
        const std::string folder = path.substr(0, path.rfind('/'));
        if (folder != lastFolder) {
            ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0755);
            if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
            lastFolder = folder;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

void removeTree(const std::string &path)
{
    const std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

// The floor: what any player must do at least, in plain C.
void floorWalk(const std::string &root, const std::string &relative, std::vector<char *> &names)
{
    // A folder that cannot be opened adds no names and does not stop the walk.
    DIR *dir = ::opendir((relative.empty() ? root : root + '/' + relative).c_str());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        // Leaves out hidden entries and also "." and "..", which would otherwise make the
        // recursion endless.
        if (entry->d_name[0] == '.')
            continue;
        // Names are kept relative to the root, with '/' between folders. The copies made by strdup
        // belong to the caller; floorMs frees them.
        const std::string name = relative.empty() ? entry->d_name : relative + '/' + entry->d_name;
        if (entry->d_type == DT_DIR)
            floorWalk(root, name, names);
        else if (entry->d_type == DT_REG)
            names.push_back(::strdup(name.c_str()));
    }
    ::closedir(dir);
}

// qsort passes pointers to the elements, which are themselves char pointers, hence the one
// dereference. strcmp orders by byte value, so "Artist" comes before "artist".
int compareNames(const void *a, const void *b)
{
    return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

// Times the walk, the sort and the join into one text, and reports the text's size through
// textBytes.
double floorMs(const std::string &root, size_t *textBytes)
{
    const double start = nowMs();
    std::vector<char *> names;
    floorWalk(root, {}, names);
    std::qsort(names.data(), names.size(), sizeof(char *), compareNames);
    // The size is summed first so that the text is allocated once; the 2 is for CR LF.
    size_t size = 0;
    for (const char *name : names)
        size += std::strlen(name) + 2;
    // One byte more than needed, so that an empty library does not ask for 0 bytes, for which
    // malloc may return null.
    char *text = static_cast<char *>(std::malloc(size + 1));
    char *out = text;
    for (char *name : names) {
        const size_t length = std::strlen(name);
        std::memcpy(out, name, length);
        out += length;
        *out++ = '\r';
        *out++ = '\n';
        std::free(name);
    }
    // Freeing the names has been counted, freeing the text is not.
    const double elapsed = nowMs() - start;
    *textBytes = size;
    std::free(text);
    return elapsed;
}

// The built player, listening on a port of the system's choice, its log on a pipe.
struct Player
{
    pid_t pid = -1;
    int log = -1;
    int port = 0;
    int mpdPort = 0;
    // Everything read from the log so far; start() looks for the port in it and awaitAnswers
    // prints it when a connection ends early.
    std::string logText;

    bool start(const std::string &folder)
    {
        int out[2];
        if (::pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args{playerPath, "--listen", "127.0.0.1:0", "--audio-sink", "fakesink",
                                      folder};
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int failed = posix_spawn(&pid, playerPath.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        log = out[0];
        if (failed)
            return false;
        while (port == 0) {
            if (!readLog(60000))
                return false;
            const size_t at = logText.find("listening 127.0.0.1:");
            if (at != std::string::npos && logText.find('\n', at) != std::string::npos)
                port = std::atoi(logText.c_str() + at + std::strlen("listening 127.0.0.1:"));
        }
        // The MPD face's port comes on the next line.
        for (int tries = 0; mpdPort == 0 && tries < 50; ++tries) {
            const size_t at = logText.find("mpd-listening 127.0.0.1:");
            if (at != std::string::npos && logText.find('\n', at) != std::string::npos)
                mpdPort = std::atoi(logText.c_str() + at + std::strlen("mpd-listening 127.0.0.1:"));
            else
                readLog(100);
        }
        return true;
    }

    // Waits for one piece of log and appends it. False on a time-out, an error or the end of the
    // log, so a false does not tell whether the player still runs.
    bool readLog(int timeoutMs)
    {
        pollfd waitFor{log, POLLIN, 0};
        if (::poll(&waitFor, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::read(log, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        logText.append(buffer, size_t(got));
        return true;
    }

    // Takes what is there without waiting. A log left unread could fill the pipe and hold the
    // player up in a write, which would spoil the times.
    void drainLog()
    {
        while (readLog(0)) {
        }
    }

    // Reads the player's own figures through its pid, so it must come before stop(). Gives -1 when
    // the file cannot be opened or has no such field.
    long statusKb(const char *field) const
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
        FILE *file = std::fopen(path, "r");
        if (!file)
            return -1;
        char line[256];
        long kb = -1;
        const size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, file)) {
            if (std::strncmp(line, field, length) == 0 && line[length] == ':')
                kb = std::atol(line + length + 1);
        }
        std::fclose(file);
        return kb;
    }

    // Starts VmHWM afresh from the present VmRSS, so that the peak of what follows can be read.
    void resetPeak() const
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/clear_refs", int(pid));
        if (FILE *file = std::fopen(path, "w")) {
            std::fputs("5", file);
            std::fclose(file);
        }
    }

    // Asks the player to end and waits until it has, so no process is left behind. The reset
    // values make a second call do nothing.
    void stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (log >= 0)
            ::close(log);
        pid = -1;
        log = -1;
    }
};

// A loopback connection that the caller must close, or -1.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One client's answer to "00": when the list text's last byte came, and how big it was.
struct Answer
{
    // Borrowed from the caller of list(), which closes it.
    int fd = -1;
    std::string received;
    // Moves forward with each read, except one that brings "END" alone.
    double textDoneMs = 0;
    bool done = false;
};

// Reads every client's answer until each has its "END"; false on a time-out or a closed connection.
bool awaitAnswers(std::vector<Answer *> answers, Player &player, size_t expectedBytes)
{
    // Four MiB, kept between calls so that allocating and zeroing it is paid once.
    static std::vector<char> space(4 << 20);
    char *const buffer = space.data();
    for (Answer *answer : answers)
        answer->received.reserve(expectedBytes + 16);
    // One limit of two minutes for all clients together, not for each read.
    const double deadline = nowMs() + 120000;
    while (std::any_of(answers.begin(), answers.end(), [](const Answer *a) { return !a->done; })) {
        if (nowMs() > deadline)
            return false;
        std::vector<pollfd> fds;
        // poll passes over a negative descriptor and leaves its revents at 0. Finished clients
        // thus keep their place, and fds[i] goes on matching answers[i].
        for (Answer *answer : answers)
            fds.push_back({answer->done ? -1 : answer->fd, POLLIN, 0});
        fds.push_back({player.log, POLLIN, 0});
        // Wakes at least once a second, so that the deadline is checked even when nothing comes.
        if (::poll(fds.data(), fds.size(), 1000) < 0)
            return false;
        if (fds.back().revents)
            player.drainLog();
        for (size_t i = 0; i < answers.size(); ++i) {
            // A hang-up or an error also goes to read, whose result tells whether data is left or
            // the connection is over.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Answer &answer = *answers[i];
            const ssize_t got = ::read(answer.fd, buffer, space.size());
            if (got <= 0) {
                std::fprintf(stderr, "the player closed a connection; its log:\n%s\n", player.logText.c_str());
                return false;
            }
            // When "END" shares a read with the last of the text, that read's time stands for the
            // text.
            const bool endOnly = got == 3 && std::memcmp(buffer, "END", 3) == 0 && !answer.received.empty();
            if (!endOnly)
                answer.textDoneMs = nowMs();
            answer.received.append(buffer, size_t(got));
            const std::string &in = answer.received;
            // An empty list is the eight bytes "STARTEND". Otherwise the line feed of the last
            // name must come before "END", so a read that stops inside a name with those letters
            // does not count as the end; the names made here do not begin with them.
            answer.done = in == "STARTEND" || (in.size() > 8 && in.compare(in.size() - 4, 4, "\nEND") == 0);
        }
    }
    return true;
}

// Sends "00" on all connections, then waits for all the answers. Adds one time per connection, in
// the order of fds. On entry bytes holds the last list's size, used to reserve room (0 at first);
// on success it holds the new size without "START" and "END".
bool list(std::vector<int> fds, Player &player, std::vector<double> &times, size_t *bytes)
{
    // The player keeps a short gap after each message ("END" included) before the next one; wait
    // it out, so that the time is the list's own.
    ::usleep(100 * 1000);
    player.drainLog();
    // Sized at once and not grown later, since the pointers taken below would not survive a
    // reallocation.
    std::vector<Answer> answers(fds.size());
    std::vector<Answer *> pointers;
    // One start for all clients: the second one's time includes the moment spent writing to the
    // first.
    const double start = nowMs();
    for (size_t i = 0; i < fds.size(); ++i) {
        answers[i].fd = fds[i];
        pointers.push_back(&answers[i]);
        if (::write(fds[i], "00", 2) != 2)
            return false;
    }
    if (!awaitAnswers(pointers, player, *bytes))
        return false;
    for (const Answer &answer : answers) {
        times.push_back(answer.textDoneMs - start);
        *bytes = answer.received.size() - std::strlen("START") - std::strlen("END");
    }
    return true;
}

// One "listall" on the MPD face, on a new connection (the face closes one that stays silent):
// the time from the request to the answer's closing "OK", and the answer's size.
bool mpdListall(Player &player, std::vector<double> &times, size_t *bytes)
{
    const int fd = connectTo(player.mpdPort);
    if (fd < 0)
        return false;
    static std::vector<char> space(4 << 20);
    std::string received;
    received.reserve(*bytes + 64);
    bool greeted = false;
    double start = 0;
    const double deadline = nowMs() + 120000;
    for (;;) {
        if (nowMs() > deadline) {
            ::close(fd);
            return false;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {player.log, POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0)
            break;
        if (fds[1].revents)
            player.drainLog();
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t got = ::read(fd, space.data(), space.size());
        if (got <= 0)
            break;
        received.append(space.data(), size_t(got));
        if (!greeted && received.find('\n') != std::string::npos) {
            greeted = true;
            received.clear();
            start = nowMs();
            if (::write(fd, "listall\n", 8) != 8)
                break;
            continue;
        }
        if (greeted && received.size() >= 3 && received.compare(received.size() - 3, 3, "OK\n") == 0
            && (received.size() == 3 || received[received.size() - 4] == '\n')) {
            times.push_back(nowMs() - start);
            *bytes = received.size();
            ::close(fd);
            return true;
        }
    }
    std::fprintf(stderr, "the MPD face closed a connection; its log:\n%s\n", player.logText.c_str());
    ::close(fd);
    return false;
}

// Changes the library (a new file) and waits until the change is older than the player's
// caution for just-changed folders, so that the read it causes is the only one.
void changeLibrary(const std::string &root, int run, bool utf8)
{
    const std::string folder = trackName(0, 1, utf8);
    const std::string path = root + '/' + folder.substr(0, folder.rfind('/')) + "/New track " + std::to_string(run) + ".ogg";
    ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::usleep(2200 * 1000);
}

int runSize(const Options &options, int files, long idleKb)
{
    std::string base = options.dir.empty() ? (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") : options.dir;
    std::string root = base + "/quillory-player-bench-XXXXXX";
    if (!::mkdtemp(root.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::printf("\n%d files in folders of %d (%s)\n", files, options.perFolder, root.c_str());
    std::fflush(stdout);
    double made = nowMs();
    if (!makeLibrary(root, files, options.perFolder, options.utf8)) {
        std::perror("making the library");
        removeTree(root);
        return 1;
    }
    std::printf("  made in %.1f s\n", (nowMs() - made) / 1000);
    ::usleep(2200 * 1000); // older than the player's caution for just-changed folders

    Player player;
    const double started = nowMs();
    if (!player.start(root)) {
        std::fprintf(stderr, "the player did not start\n");
        player.stop();
        removeTree(root);
        return 1;
    }
    const double startMs = nowMs() - started;
    const long startKb = player.statusKb("VmRSS");
    const long startPeakKb = player.statusKb("VmHWM"); // the first read's peak
    // The player closes a connection that says nothing for a while: the second client connects
    // only when it asks.
    const int first = connectTo(player.port);

    std::vector<double> floors, firsts, cached, together, mpdFirsts, mpdCached;
    std::vector<long> listsKb, mpdKb; // VmRSS after each run's "00"s, and after its MPD listalls
    long listsPeakKb = 0;             // the highest VmHWM over the "00"s' reads
    long mpdPeakKb = 0;               // and over the MPD listalls
    size_t textBytes = 0;
    size_t mpdBytes = 0;
    size_t floorBytes = 0;
    bool ok = first >= 0;
    // The remote-control lists first, then the MPD face's, so that each one's memory is its own.
    for (int run = 1; ok && run <= options.runs; ++run) {
        // Floor and player one after the other, so that a busy spell on the machine hits both.
        floors.push_back(floorMs(root, &floorBytes));
        changeLibrary(root, run, options.utf8);
        player.resetPeak();
        ok = list({first}, player, firsts, &textBytes);
        for (int i = 0; ok && i < 5; ++i)
            ok = list({first}, player, cached, &textBytes);
        changeLibrary(root, run + 1000, options.utf8);
        const int second = connectTo(player.port);
        ok = ok && second >= 0 && list({first, second}, player, together, &textBytes);
        if (second >= 0)
            ::close(second);
        if (!ok)
            break;
        ::usleep(300 * 1000); // the sends done, so that the sockets hold nothing
        listsKb.push_back(player.statusKb("VmRSS"));
        listsPeakKb = std::max(listsPeakKb, player.statusKb("VmHWM"));
        std::printf("  run %d: floor %7.1f ms, first %7.1f ms, cached %6.1f ms, two clients at once %7.1f ms\n", run,
                    floors.back(), firsts.back(), cached.back(), std::max(together[together.size() - 2], together.back()));
        std::fflush(stdout);
    }
    for (int run = 1; ok && run <= options.runs; ++run) {
        changeLibrary(root, run + 2000, options.utf8);
        player.resetPeak();
        ok = player.mpdPort != 0 && mpdListall(player, mpdFirsts, &mpdBytes);
        for (int i = 0; ok && i < 5; ++i)
            ok = mpdListall(player, mpdCached, &mpdBytes);
        if (!ok)
            break;
        ::usleep(300 * 1000);
        mpdKb.push_back(player.statusKb("VmRSS"));
        mpdPeakKb = std::max(mpdPeakKb, player.statusKb("VmHWM"));
        std::printf("  run %d: MPD listall first %7.1f ms, cached %6.1f ms\n", run, mpdFirsts.back(), mpdCached.back());
        std::fflush(stdout);
    }
    ::usleep(300 * 1000);
    player.drainLog();
    const long afterKb = player.statusKb("VmRSS");
    if (first >= 0)
        ::close(first);
    player.stop();
    removeTree(root);
    if (!ok) {
        std::printf("  FAILED: a list did not come\n");
        return 1;
    }

    std::vector<double> slower;
    for (size_t i = 1; i < together.size(); i += 2)
        slower.push_back(std::max(together[i - 1], together[i]));
    const double floor = bench::median(floors);
    const double firstMs = bench::median(firsts);
    const double cachedMs = bench::median(cached);
    const double mb = double(textBytes) / 1e6;
    std::printf("  medians of %d runs; list text %.1f MB (floor's text %.1f MB)\n", options.runs, mb,
                double(floorBytes) / 1e6);
    std::printf("  start-up to listening (reads the library): %.1f ms\n", startMs);
    std::printf("  floor (readdir + qsort + join):  %8.1f ms\n", floor);
    std::printf("  first \"00\" after a change:       %8.1f ms   %.2f x the floor\n", firstMs, firstMs / floor);
    std::printf("  \"00\" with nothing changed:       %8.1f ms   %.3f x the first\n", cachedMs, cachedMs / firstMs);
    std::printf("  two clients' \"00\" at once:       %8.1f ms   (the later one; %.2f x one first)\n", bench::median(slower),
                bench::median(slower) / firstMs);
    const double mpdFirstMs = bench::median(mpdFirsts);
    const double mpdCachedMs = bench::median(mpdCached);
    std::printf("  MPD \"listall\" after a change:   %8.1f ms   %.2f x the first \"00\" (answer %.1f MB)\n", mpdFirstMs,
                mpdFirstMs / firstMs, double(mpdBytes) / 1e6);
    std::printf("  MPD \"listall\", nothing changed: %8.1f ms   %.2f x \"00\" with nothing changed\n", mpdCachedMs,
                mpdCachedMs / cachedMs);
    // Memory as idle + a multiple of the list text.
    auto times = [&](long kb) { return (kb - idleKb) * 1024.0 / double(textBytes); };
    std::printf("  memory: idle %.1f MB; list text %.1f MB\n", idleKb / 1024.0, mb);
    std::printf("    after start-up (the first read): %7.1f MB = idle + %.2f x the text; its peak %7.1f MB = idle + %.2f x\n",
                startKb / 1024.0, times(startKb), startPeakKb / 1024.0, times(startPeakKb));
    std::printf("    after each run's \"00\"s (two reads each):");
    for (const long kb : listsKb)
        std::printf(" %.2f", times(kb));
    std::printf(" x\n    after each run's MPD listalls:");
    for (const long kb : mpdKb)
        std::printf(" %.2f", times(kb));
    std::printf(" x\n    at the end %.1f MB = idle + %.2f x the text\n", afterKb / 1024.0, times(afterKb));
    std::printf("    peak over the \"00\"s' reads (two a run, one with two clients) %.1f MB = idle + %.2f x;"
                " over the MPD listalls after them (a read each run) %.1f MB = idle + %.2f x\n",
                listsPeakKb / 1024.0, times(listsPeakKb), mpdPeakKb / 1024.0, times(mpdPeakKb));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    std::printf("quillory-player list benchmark (%s): %d run(s) per size; times from \"00\" sent to the list text's"
                " last byte received\n",
                playerPath.c_str(), options.runs);

    // Idle: the same player on an empty folder.
    std::string empty = (options.dir.empty() ? std::string("/tmp") : options.dir) + "/quillory-player-idle-XXXXXX";
    long idleKb = -1;
    if (::mkdtemp(empty.data())) {
        Player idle;
        if (idle.start(empty)) {
            ::usleep(200 * 1000);
            idleKb = idle.statusKb("VmRSS");
        }
        idle.stop();
        ::rmdir(empty.c_str());
    }
    std::printf("idle player (empty folder): %.1f MB\n", idleKb / 1024.0);

    int failures = 0;
    for (const int files : options.sizes)
        failures += runSize(options, files, idleKb);
    return failures ? 1 : 0;
}
