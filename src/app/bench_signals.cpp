#include "bench_signals.h"

#include "script/interpreter.h"
#include "support/exchange.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <semaphore.h>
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
// Posted by the first signal, for the thread that ends a held run.
sem_t firstSignalCame;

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
    ::sem_post(&firstSignalCame);
    support::stopExchangesForGood();
    if (script::Interpreter* interpreter = runningInterpreter)
        interpreter->requestStop();
}

void onBrokenPipe(int) {}

} // namespace

void catchBenchSignals()
{
    ::sem_init(&firstSignalCame, 0, 0);
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read or write returns, and the run ends.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A handler rather than SIG_IGN, which programs started from a script would inherit.
    struct sigaction pipe = {};
    pipe.sa_handler = onBrokenPipe;
    sigemptyset(&pipe.sa_mask);
    pipe.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &pipe, nullptr);
}

void endHeldRunsWith(std::function<void()> lastWords)
{
    static std::mutex mutex;
    static std::function<void()> words;
    static bool started = false;
    const std::lock_guard<std::mutex> lock(mutex);
    words = std::move(lastWords);
    if (started)
        return;
    started = true;
    // The thread takes no signal: they stay the main thread's, whose blocked
    // reads and writes they must interrupt.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread([] {
        while (::sem_wait(&firstSignalCame) != 0) {
        }
        std::this_thread::sleep_for(std::chrono::seconds(kLastResortSeconds));
        // Held by the run's end while it writes the record: the process
        // then ends on its own, or here once it is written.
        const std::lock_guard<std::mutex> held(mutex);
        if (words)
            words();
        ::_exit(130);
    }).detach();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
