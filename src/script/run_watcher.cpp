#include "run_watcher.h"

#include "run_guard.h"

#include "board/entry_points.h"
#include "board/session_end.h"
#include "support/ending.h"
#include "support/signal_free_thread.h"
#include "waiting_io.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace script {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the watcher looks, and how often an event loop says it runs.
constexpr auto kLookPeriod = std::chrono::milliseconds(50);
constexpr int kEventLoopSignMs = 100;
// How long the watcher waits for a driver call under way before it gives up
// stopping the board.
constexpr int kDriverWaitMs = 500;

std::atomic<int64_t> lastSign{0};

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

void stopForTheWindow(const HeldRun& run)
{
    // An interpreter closing: its finalizers hold the thread.
    if (run.guard == nullptr) {
        std::fprintf(stderr, "orbalink-testcenter: %s held the program for more than %u s\n", run.running.c_str(),
                     unsigned((run.budgetMs + 999) / 1000));
        // The program was ending, its board session over: nothing of the
        // script may keep it.
        if (support::isEnding()) {
            killPipedCommands();
            std::fflush(nullptr);
            std::_Exit(support::endingStatus());
        }
        board::stopHeldBoard(kDriverWaitMs);
        return;
    }
    run.guard->requestHeldStop();
    const board::HeldStop stop = board::stopHeldBoard(kDriverWaitMs);
    std::fprintf(stderr,
                 "orbalink-testcenter: %s held the program for more than %u s where it cannot be interrupted "
                 "(a library function, a finalizer): %s\n",
                 run.running.c_str(), unsigned((run.budgetMs + 999) / 1000),
                 !stop.reached  ? "a driver call is under way, the board could not be stopped"
                 : stop.stopped ? "the board was stopped"
                                : "the board refused the stop");
}

} // namespace

struct WatcherState {
    std::mutex mutex;
    WatchedRun* top = nullptr;
    HeldRunHandler handler = stopForTheWindow;
    bool started = false;

    static WatcherState& instance()
    {
        static WatcherState state;
        return state;
    }

    void start()
    {
        if (started)
            return;
        started = true;
        support::startSignalFreeThread([this] { watch(); });
        giveSignsOfLifeFromEventLoops();
    }

    void watch()
    {
        for (;;) {
            std::this_thread::sleep_for(kLookPeriod);
            HeldRun held;
            HeldRunHandler act;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (top == nullptr || top->acted_ || msSinceSignOfLife() < top->run_.budgetMs)
                    continue;
                // Held in a driver call: the driver's business, not the script's.
                if (board::driverCallUnderWay())
                    continue;
                top->acted_ = true;
                held = top->run_;
                act = handler;
            }
            if (act)
                act(held);
        }
    }
};

void setHeldRunHandler(HeldRunHandler handler)
{
    WatcherState& state = WatcherState::instance();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.handler = handler ? std::move(handler) : HeldRunHandler(stopForTheWindow);
}

void signOfLife()
{
    lastSign.store(nowMs(), std::memory_order_relaxed);
}

void giveSignsOfLifeFromEventLoops()
{
    static bool given = false;
    if (given || QCoreApplication::instance() == nullptr ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    given = true;
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] { signOfLife(); });
    timer->start(kEventLoopSignMs);
    signOfLife();
}

uint32_t msSinceSignOfLife()
{
    const int64_t since = nowMs() - lastSign.load(std::memory_order_relaxed);
    return since < 0 ? 0 : uint32_t(std::min<int64_t>(since, UINT32_MAX));
}

WatchedRun::WatchedRun(RunGuard* guard, const std::string& running, uint32_t budgetMs) : run_{guard, running, budgetMs}
{
    signOfLife();
    WatcherState& state = WatcherState::instance();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.start();
    below_ = state.top;
    state.top = this;
}

WatchedRun::~WatchedRun()
{
    signOfLife();
    WatcherState& state = WatcherState::instance();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.top == this)
        state.top = below_;
}

std::string runningScript()
{
    WatcherState& state = WatcherState::instance();
    const std::lock_guard<std::mutex> lock(state.mutex);
    return state.top != nullptr ? state.top->run_.running : std::string();
}

} // namespace script

namespace script {

bool closingInterpreter()
{
    WatcherState& state = WatcherState::instance();
    const std::lock_guard<std::mutex> lock(state.mutex);
    return state.top != nullptr && state.top->run_.guard == nullptr;
}

} // namespace script
