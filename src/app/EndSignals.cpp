/*
 * Carries termination signals out of signal context into Qt's event loop. The constructor opens a
 * pipe, attaches a notifier and only then installs the handlers; onSignal() writes one byte, and
 * take() reads it back and emits received(). The pipe and the flag are file-wide because a handler
 * gets no object, so one instance at a time can watch.
 */
#include "app/EndSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_pending{false};

// Runs in signal context: only async-signal-safe calls.
void onSignal(int signalNumber)
{
    // The signal is blocked while its own handler runs, so the raised one takes its default action
    // once this returns.
    if (g_pending.exchange(true)) {
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

EndSignals::EndSignals(QObject *parent) : QObject(parent)
{
    // A second instance finds the pipe open and stays without a notifier, so its destructor leaves
    // the first one's state alone. O_NONBLOCK keeps the handler from hanging on a full pipe.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::take);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals) {
        // A signal ignored from the start (nohup, a background job of a shell) stays ignored.
        struct sigaction before {};
        if (::sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

EndSignals::~EndSignals()
{
    if (!m_notifier)
        return;
    struct sigaction action {};
    for (const int signalNumber : kSignals) {
        // Ignored signals stay ignored; ours are reset before the pipe they write to is closed.
        if (::sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == onSignal)
            ::signal(signalNumber, SIG_DFL);
    }
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_pending = false;
}

void EndSignals::take()
{
    unsigned char number = 0;
    if (::read(g_pipe[0], &number, 1) != 1)
        return;
    emit received(number);
}

void EndSignals::endBy(int signalNumber)
{
    // Death by a signal flushes no stdio buffers.
    std::fflush(nullptr);
    ::signal(signalNumber, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signalNumber);
    std::_Exit(128 + signalNumber); // not reached: the signal's default action ends the process
}
