// The least any client must do with a list transfer that is collected in a scratch file: receive it,
// write it to the file as it comes, read the file back and split it into lines. No Qt, no widget.
#include "BenchCases.h"
#include "BenchSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace bench {

int runFloorCase(const CaseOptions &options)
{
    Sender sender({options.entries, options.gapMs, true});
    const std::string dir = makeScratchDir(options.scratchBase);
    const std::string path = dir + "/tracks.temp";
    const long idleKb = statusKb("VmRSS");
    const long idleFaults = minorFaults();

    const int socketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(sender.port()));
    if (socketFd < 0 || ::connect(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || !writeAll(socketFd, "00", 2)) {
        std::perror("quillory_bench: floor connect");
        return 2;
    }

    // Receive: every read is written out at once, "START" and "END" left off, as the handler does.
    // Reads of 256 KiB: larger ones gain nothing on loopback.
    std::vector<char> buffer(256 * 1024);
    int file = -1;
    bool ended = false;
    bool ok = true;
    int reads = 0;
    while (!ended) {
        const ssize_t got = ::recv(socketFd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        ++reads;
        const char *piece = buffer.data();
        size_t size = size_t(got);
        if (file < 0) {
            if (size >= 5 && std::memcmp(piece, "START", 5) == 0) {
                piece += 5;
                size -= 5;
            }
            file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        } else if (size >= 3 && std::memcmp(piece + size - 3, "END", 3) == 0) {
            size -= 3;
            ended = true;
        }
        ok = ok && file >= 0 && writeAll(file, piece, size);
    }
    const std::int64_t received = nowNs();
    ::close(file);

    // Read back in one piece.
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info{};
    ok = ok && in >= 0 && ::fstat(in, &info) == 0;
    const size_t size = ok ? size_t(info.st_size) : 0;
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    size_t done = 0;
    while (ok && done < size) {
        const ssize_t got = ::read(in, text.get() + done, size - done);
        if (got <= 0)
            break;
        done += size_t(got);
    }
    ::close(in);
    const std::int64_t readBack = nowNs();

    // Split: a line ends at CR or CR LF. Counted first, so that the lines are stored once.
    const char *data = text.get();
    const char *const textEnd = data + done;
    size_t lineEnds = 0;
    for (const char *p = data; (p = static_cast<const char *>(std::memchr(p, '\r', size_t(textEnd - p)))); ++p)
        ++lineEnds;
    std::vector<std::string_view> lines;
    lines.reserve(lineEnds + 1);
    size_t start = 0;
    while (start < done) {
        const void *cr = std::memchr(data + start, '\r', done - start);
        if (!cr) {
            lines.emplace_back(data + start, done - start);
            break;
        }
        const size_t end = size_t(static_cast<const char *>(cr) - data);
        lines.emplace_back(data + start, end - start);
        start = end + 1;
        if (start < done && data[start] == '\n')
            ++start;
    }
    ::unlink(path.c_str());
    const std::int64_t split = nowNs();
    const long peakKb = statusKb("VmHWM");
    const long faults = minorFaults() - idleFaults;

    ok = ok && ended && lines.size() == size_t(options.entries)
        && (lines.empty() || lines.back() == nameAt(options.entries - 1));
    ::close(socketFd);
    const SendTimes sent = sender.times();
    sender.reap();
    removeScratchDir(dir);

    printFigures({
        {"ok", ok && sent.ok ? 1 : 0},
        {"entries", double(lines.size())},
        {"bytes", double(done)},
        {"total_ms", msBetween(sent.firstByte, split)},
        {"tail_ms", msBetween(sent.endSent, split)},
        {"recv_ms", msBetween(sent.firstByte, received)},
        {"readback_ms", msBetween(received, readBack)},
        {"split_ms", msBetween(readBack, split)},
        {"arrivals", double(reads)},
        {"faults", double(faults)},
        {"idle_kb", double(idleKb)},
        {"peak_kb", double(peakKb - idleKb)},
    });
    return ok ? 0 : 1;
}

} // namespace bench
