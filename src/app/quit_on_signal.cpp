#include "quit_on_signal.h"

#include "ui/program_end.h"

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The last resort, for a program held where no event is handled any more
// (a driver call that never returns): after the window's own deadline, and
// early enough that the process is gone within 2 s of the signal.
constexpr long kHardDeadlineMs = 1800;

int signalPipe[2] = {-1, -1};
// Exchanged, not read then written: two signals may run their handlers at
// once, on two threads, and only one may find itself first.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from signal handlers");

// Only async-signal-safe work here: hand the signal to the event loop.
void forwardSignal(int signalNumber)
{
    if (firstSignal.exchange(signalNumber) != 0)
        ::_exit(128 + signalNumber);
    itimerval deadline = {};
    deadline.it_value.tv_sec = kHardDeadlineMs / 1000;
    deadline.it_value.tv_usec = (kHardDeadlineMs % 1000) * 1000;
    ::setitimer(ITIMER_REAL, &deadline, nullptr);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

void endNow(int)
{
    // Whoever reads the log must know why the board session did not end.
    static const char kHeld[] = "the driver did not return: ending here\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kHeld, sizeof kHeld - 1);
    ::_exit(128 + firstSignal);
}

void catchSignal(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

void endProgramOnTerminationSignals(ui::ProgramEnd& end)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &end);
    QObject::connect(notifier, &QSocketNotifier::activated, &end, [&end] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], &byte, 1);
        end.request();
    });
    catchSignal(SIGALRM, endNow);
    catchSignal(SIGTERM, forwardSignal);
    catchSignal(SIGINT, forwardSignal);
}
