/*
 * Gives the benchmark cases their clock, memory readings, list text and remote side, which is a
 * forked child. The Sender constructor listens before it forks, so the port is known and a client
 * can connect even while the child is still building its text. The child sends, puts its times in
 * a pipe and then waits for the client to close. A client therefore calls times() before reap(),
 * which drops the pipe, and closes its socket before reap(), which waits for the child's end.
 */
#include "BenchSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <sstream>

namespace bench {

std::int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double msBetween(std::int64_t from, std::int64_t to)
{
    return double(to - from) / 1e6;
}

long statusKb(const char *field)
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    const size_t fieldLength = std::strlen(field);
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status)) {
        // The colon must follow at once, so "VmH" does not match the line "VmHWM:". strtol then
        // skips the blanks and stops before "kB".
        if (std::strncmp(line, field, fieldLength) == 0 && line[fieldLength] == ':') {
            kb = std::strtol(line + fieldLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kb;
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

std::string nameAt(int row)
{
    // Seven digits and a fixed tail in UTF-8, as a Linux music folder spells its names: 40 bytes, all
    // different.
    char name[64];
    std::snprintf(name, sizeof name, "%07d \u2013 Caf\u00e9 \u00dcn\u00efc\u00f6d\u00e9 \u65e5\u672c.ogg",
                  row % 10000000);
    // The tail's 33 bytes after seven digits make 40: row 12 starts "0000012". The modulo keeps
    // the digits at seven, so names repeat from row 10,000,000 on.
    return std::string(name, kNameBytes);
}

std::string makeListText(int entries)
{
    std::string text;
    text.reserve(size_t(entries) * kLineBytes);
    for (int row = 0; row < entries; ++row) {
        text += nameAt(row);
        text += "\r\n";
    }
    return text;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, or the loop could spin without moving on.
        if (done <= 0)
            return false;
        data += done;
        size -= size_t(done);
    }
    return true;
}

namespace {

// False also when the input ends early; data may then be partly filled.
bool readExactly(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

[[noreturn]] void serve(int listener, int timesFd, const SendPlan &plan)
{
    // A client that goes early makes a failed write, not the end of the sender.
    std::signal(SIGPIPE, SIG_IGN);
    // Built before accept, so the work of making the text falls before firstByte.
    std::string message = "START";
    message += makeListText(plan.entries);
    SendTimes times;
    const int fd = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    char request[2] = {};
    if (fd >= 0 && (!plan.awaitRequest || readExactly(fd, request, 2))) {
        times.firstByte = nowNs();
        times.ok = writeAll(fd, message.data(), message.size());
        times.textSent = nowNs();
        // Freed before the client reads its figures, though it is not the client's memory anyway.
        std::string().swap(message);
        // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500,000,000 ns.
        const timespec gap{plan.gapMs / 1000, long(plan.gapMs % 1000) * 1000000};
        nanosleep(&gap, nullptr);
        times.ok = times.ok && writeAll(fd, "END", 3);
        times.endSent = nowNs();
    }
    // Written even when accept or a send failed, so that times() gets a record with ok false. The
    // raw struct will do because both ends are the same program.
    ssize_t ignored = ::write(timesFd, &times, sizeof times);
    (void)ignored;
    ::close(timesFd);
    // Stay connected until the client has what it wants and closes.
    char sink[4096];
    while (fd >= 0 && ::read(fd, sink, sizeof sink) > 0) {
    }
    // Skips the exit handlers and stdio buffers inherited from the parent.
    _exit(0);
}

} // namespace

Sender::Sender(const SendPlan &plan)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below reads the choice back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int pipeFds[2] = {-1, -1};
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::perror("quillory_bench: sender");
        std::exit(2);
    }
    m_port = ntohs(address.sin_port);
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(pipeFds[0]);
        serve(listener, pipeFds[1], plan);
    }
    ::close(listener);
    ::close(pipeFds[1]);
    // With the write end closed here, a child that dies early gives times() an end of file instead
    // of an endless wait.
    m_timesFd = pipeFds[0];
}

Sender::~Sender()
{
    reap();
}

SendTimes Sender::times()
{
    SendTimes times;
    if (m_timesFd >= 0) {
        // A cut-off record is replaced by the defaults, whose ok is false.
        if (!readExactly(m_timesFd, reinterpret_cast<char *>(&times), sizeof times))
            times = SendTimes();
        ::close(m_timesFd);
        m_timesFd = -1;
    }
    return times;
}

void Sender::reap()
{
    if (m_timesFd >= 0) {
        ::close(m_timesFd);
        m_timesFd = -1;
    }
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}

void printFigures(const Figures &figures)
{
    std::ostringstream line;
    // Twelve digits keep byte counts whole: 42000000 would print as 4.2e+07 at the default six.
    line << std::setprecision(12) << "RESULT";
    for (const auto &[key, value] : figures)
        line << ' ' << key << '=' << value;
    std::printf("%s\n", line.str().c_str());
    std::fflush(stdout);
}

bool parseFigures(const std::string &output, Figures &figures)
{
    const size_t at = output.rfind("RESULT");
    if (at == std::string::npos)
        return false;
    // The 6 is the length of "RESULT". Without a newline the count stays huge and substr takes the
    // rest.
    std::istringstream line(output.substr(at + 6, output.find('\n', at) - at - 6));
    std::string pair;
    while (line >> pair) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos)
            continue;
        figures[pair.substr(0, eq)] = std::strtod(pair.c_str() + eq + 1, nullptr);
    }
    return true;
}

std::string makeScratchDir(const std::string &base)
{
    std::string root = base;
    if (root.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        root = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = root + "/quillory_bench.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("quillory_bench: scratch folder");
        std::exit(2);
    }
    // mkdtemp has replaced the X's in place, so the pattern is now the path.
    return pattern;
}

void removeScratchDir(const std::string &dir)
{
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace bench
