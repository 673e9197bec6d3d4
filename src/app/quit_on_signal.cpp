#include "quit_on_signal.h"

#include "board/session_end.h"
#include "script/run_watcher.h"
#include "script/waiting_io.h"
#include "support/ending.h"
#include "support/signal_free_thread.h"
#include "ui/program_end.h"

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <sys/time.h>
#include <semaphore.h>
#include <unistd.h>

namespace {

// A program still there this long after the signal is held where no event
// is handled any more (a script in a library function or a finalizer, the
// program's own long work, a driver call that never returns): a thread of
// its own stops the board, disconnects and ends it, and says what held it.
constexpr auto kHeldAfter = std::chrono::milliseconds(1200);
// Held: no event loop ran this long (each gives a sign of life every 100 ms).
constexpr uint32_t kNoSignMs = 400;
// After this, the stop could no longer be made before the last resort.
constexpr auto kGiveUpAfter = std::chrono::milliseconds(1600);
// How long that thread waits for a driver call under way.
constexpr int kDriverWaitMs = 300;
// The last resort, should the stop itself hang in the driver: early enough
// that the process is gone within 2 s of the signal.
constexpr long kHardDeadlineMs = 1900;

int signalPipe[2] = {-1, -1};
// Exchanged, not read then written: two signals may run their handlers at
// once, on two threads, and only one may find itself first.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from signal handlers");
sem_t signalCame;

// Only async-signal-safe work here: hand the signal to the event loop.
void forwardSignal(int signalNumber)
{
    if (firstSignal.exchange(signalNumber) != 0)
        ::_exit(128 + signalNumber);
    itimerval deadline = {};
    deadline.it_value.tv_sec = kHardDeadlineMs / 1000;
    deadline.it_value.tv_usec = (kHardDeadlineMs % 1000) * 1000;
    ::setitimer(ITIMER_REAL, &deadline, nullptr);
    ::sem_post(&signalCame);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

void say(const std::string& text)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

void endHeldProgram()
{
    while (::sem_wait(&signalCame) != 0) {
    }
    const auto signalled = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kHeldAfter);
    // A GUI thread still running event loops (a library dialog's own) is
    // not held: the window's deadline ends the program from there.
    while (script::msSinceSignOfLife() < kNoSignMs) {
        if (std::chrono::steady_clock::now() - signalled >= kGiveUpAfter)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string script = script::runningScript();
    const std::string held = script.empty() ? "the program's own work" : script;
    script::killPipedCommands();
    // A finalizer at the interpreter's close, once the board session has
    // ended: the program ends as it would have.
    if (script::closingInterpreter() && support::isEnding()) {
        say("the program was held by " + held + " after its board session ended: ending here\n");
        ::_exit(support::endingStatus());
    }
    const board::HeldStop stop = board::endHeldBoardSession(kDriverWaitMs);
    if (!stop.reached)
        say("the driver did not return: ending here\n");
    else
        say("the program was held by " + held + ", outside the driver: " +
            (stop.stopped ? "the board was stopped, then disconnected"
                          : "the board refused the stop, then was disconnected") +
            ": ending here\n");
    ::_exit(128 + firstSignal);
}

void startHeldProgramEnd()
{
    ::sem_init(&signalCame, 0, 0);
    support::startSignalFreeThread(endHeldProgram);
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
    script::giveSignsOfLifeFromEventLoops();
    startHeldProgramEnd();
    catchSignal(SIGALRM, endNow);
    catchSignal(SIGTERM, forwardSignal);
    catchSignal(SIGINT, forwardSignal);
}
