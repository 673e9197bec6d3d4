#include "bench_signals.h"

#include "script/interpreter.h"
#include "support/exchange.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace app {

namespace {

// How long an interrupted run has to end: enough for the stop and the
// disconnect over any link, but a driver call that never returns would hold
// the program for good.
constexpr unsigned kLastResortSeconds = 3;

volatile std::sig_atomic_t interrupted = 0;
script::Interpreter* volatile runningInterpreter = nullptr;
// Exchanged: two signals may run their handlers at once, on two threads,
// and the second must still end the program outright.
std::atomic<bool> interruptedOnce{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from signal handlers");

void onInterrupt(int signalNumber)
{
    // Either signal, once more, ends the program outright: the board may
    // hang in a call the run waits for.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (interruptedOnce.exchange(true)) {
        ::raise(signalNumber);
        return;
    }
    interrupted = 1;
    ::alarm(kLastResortSeconds);
    support::stopExchangesForGood();
    if (script::Interpreter* interpreter = runningInterpreter)
        interpreter->requestStop();
}

void endHeldRun(int)
{
    constexpr char kLine[] = "orbalink-testcenter: interrupted, and the driver did not return: ending here\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    ::_exit(130);
}

void onBrokenPipe(int) {}

} // namespace

void catchBenchSignals()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read or write returns, and the run ends.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    struct sigaction lastResort = {};
    lastResort.sa_handler = endHeldRun;
    sigemptyset(&lastResort.sa_mask);
    ::sigaction(SIGALRM, &lastResort, nullptr);
    // A handler rather than SIG_IGN, which programs started from a script would inherit.
    struct sigaction pipe = {};
    pipe.sa_handler = onBrokenPipe;
    sigemptyset(&pipe.sa_mask);
    pipe.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &pipe, nullptr);
}

bool wasInterrupted()
{
    return interrupted != 0;
}

void stopOnInterrupt(script::Interpreter* interpreter)
{
    runningInterpreter = interpreter;
    if (interpreter != nullptr && interrupted)
        interpreter->requestStop();
}

} // namespace app
