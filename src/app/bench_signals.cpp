#include "bench_signals.h"

#include "board/entry_points.h"
#include "board/session_end.h"
#include "script/interpreter.h"
#include "script/run_watcher.h"
#include "script/waiting_io.h"
#include "support/exchange.h"
#include "support/signal_free_thread.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <semaphore.h>
#include <unistd.h>

namespace app {

namespace {

// How long an interrupted run has to end: enough for the stop and the
// disconnect over any link, but a driver call that never returns would hold
// the program for good.
constexpr auto kLastResort = std::chrono::milliseconds(2500);
// A script that gave no sign of life this long after the signal is held
// where its stop cannot reach it: the run is ended for it at once.
constexpr auto kHeldScriptAfter = std::chrono::milliseconds(1000);
constexpr uint32_t kNoSignMs = 500;
// How long the ending thread waits for a driver call under way.
constexpr int kDriverWaitMs = 300;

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

std::mutex lastWordsMutex;
std::function<void(const HeldEnd&)> lastWords;

// On a thread of ours, the run's own thread held: the board stopped and
// disconnected when no driver call holds it, the last words, the end.
[[noreturn]] void endHeld(int status, const QString& running, unsigned budgetSeconds)
{
    // Held by the run's end while it writes the record: the process then
    // ends on its own, or here once it is written.
    const std::lock_guard<std::mutex> held(lastWordsMutex);
    script::killPipedCommands();
    HeldEnd end;
    end.status = status;
    end.running = running;
    end.budgetSeconds = budgetSeconds;
    const board::HeldStop stop = board::endHeldBoardSession(kDriverWaitMs);
    end.driverReached = stop.reached;
    end.stopped = stop.stopped;
    if (lastWords)
        lastWords(end);
    ::_exit(status);
}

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

void endHeldRunsWith(std::function<void(const HeldEnd&)> words)
{
    static bool started = false;
    const std::lock_guard<std::mutex> lock(lastWordsMutex);
    lastWords = std::move(words);
    // The watchdog's end of a script held where the hook cannot act.
    if (lastWords)
        script::setHeldRunHandler([](const script::HeldRun& run) {
            endHeld(1, QString::fromStdString(run.running), (run.budgetMs + 999) / 1000);
        });
    else
        script::setHeldRunHandler({});
    if (started)
        return;
    started = true;
    support::startSignalFreeThread([] {
        while (::sem_wait(&firstSignalCame) != 0) {
        }
        const auto signalled = std::chrono::steady_clock::now();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto since = std::chrono::steady_clock::now() - signalled;
            if (since >= kLastResort)
                break;
            // A driver call under way may yet return: it gets the whole last resort.
            if (since >= kHeldScriptAfter && !script::runningScript().empty() &&
                script::msSinceSignOfLife() >= kNoSignMs && !board::driverCallUnderWay())
                break;
        }
        endHeld(130, QString::fromStdString(script::runningScript()), 0);
    });
}

void endWithVerdict(int status)
{
    script::killPipedCommands();
    std::fflush(nullptr);
    std::_Exit(status);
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
