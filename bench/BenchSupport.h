#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// Pieces shared by the benchmark's cases: a clock that every process of the run shares, the memory
// figures of /proc/self/status, the list text, and the remote side that sends it.
namespace bench {

constexpr int kNameBytes = 40;
constexpr int kLineBytes = kNameBytes + 2; // CR LF

// CLOCK_MONOTONIC, which a forked sender and its client read alike.
std::int64_t nowNs();
double msBetween(std::int64_t from, std::int64_t to);

// Writes all of data to a file or socket; false when the descriptor fails first.
bool writeAll(int fd, const char *data, size_t size);

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long statusKb(const char *field);

// Minor page faults of this process so far: first touches of fresh memory, a large share of the cost.
long minorFaults();

// The list text of `entries` names of 40 bytes of UTF-8, each line ended by CR LF.
std::string makeListText(int entries);
// The name on line `row` of that text.
std::string nameAt(int row);

// How the remote side sends: "START" and the whole list text as fast as the socket takes it, then,
// after `gapMs` of silence, "END" on its own.
struct SendPlan
{
    int entries = 0;
    int gapMs = 20;
    // Waits for the list request "00" before sending, as the remote player does.
    bool awaitRequest = true;
};

// When the sender wrote what, on the shared clock.
struct SendTimes
{
    std::int64_t firstByte = 0;
    std::int64_t textSent = 0; // the last byte of the list text handed to the socket
    std::int64_t endSent = 0;  // "END" handed to the socket
    bool ok = false;
};

// A child process listening on 127.0.0.1 with a port chosen by the system. Fork it before any thread
// or QApplication exists. It builds the list text in its own memory, so none of it counts against the
// client, serves one connection and exits when the client closes it.
class Sender
{
public:
    explicit Sender(const SendPlan &plan);
    ~Sender();
    Sender(const Sender &) = delete;
    Sender &operator=(const Sender &) = delete;

    int port() const { return m_port; }
    // Blocks until the sender has sent "END" and hands back its times; call once.
    SendTimes times();
    // Waits for the child to end (after the client has closed its connection).
    void reap();

private:
    pid_t m_pid = -1;
    int m_port = 0;
    int m_timesFd = -1;
};

// One case's figures, as the line "RESULT key=value ..." that a case process prints for its parent.
using Figures = std::map<std::string, double>;
void printFigures(const Figures &figures);
bool parseFigures(const std::string &output, Figures &figures);

// A fresh directory for the scratch file under base (the system's temporary folder when empty).
std::string makeScratchDir(const std::string &base);
void removeScratchDir(const std::string &dir);

} // namespace bench
