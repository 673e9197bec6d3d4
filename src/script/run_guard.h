#pragma once
// A run of Lua code on the GUI thread, guarded: the watchdog's budget, the
// window kept alive meanwhile, and the stop, whoever asks for it. From the
// moment a stop is decided every instruction raises, and the pcall, xpcall
// and coroutine.resume the script gets let it through, so nothing in the
// script can swallow it.
//
// The guard sees the code through Lua's count hook only, and raises with
// longjmp: nothing here keeps a C++ object across a raise.

#include <QString>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct lua_State;
struct lua_Debug;

namespace script {

class WatchedRun;

// What the watchdog does once Lua code has run for budgetMs without handing
// control back. Time the user spends in a message box does not count.
struct Watchdog {
    uint32_t budgetMs = 10000;
    // true: ask whether to stop, and ask again after each further budget;
    // false: stop at once.
    bool askUser = true;
    // Names the running code in the question, e.g. "La fonction Script1".
    QString running;
    // Called every few milliseconds once the code has run for a moment, so
    // that the window stays alive (painting, ticks, its stop) meanwhile. The
    // time spent in it is not the script's.
    std::function<void()> keepAlive{};
    // The time a user spends answering a box is not the script's. Off where
    // boxes answer themselves, or a script failing in a loop would run forever.
    bool restartAfterBox = true;
    // A board function the board answered gives the budget again: a script
    // waiting on the board on purpose is not a runaway.
    bool restartOnBoardCall = false;
};

// Why a run was stopped.
enum class StopReason {
    None,
    Watchdog,      // past its budget, stopped at once or with the user's yes
    UserStop,      // requestStop: the user's stop, a bench's interrupt
    ProgramEnding, // a termination signal: nothing may keep the program
    ExitSuccess,   // os.exit(), os.exit(0), os.exit(true) (endRunOnExit)
    ExitFailure,   // os.exit with anything else
    Held,          // held past its budget where the hook could not act (run_watcher.h)
};

class RunGuard {
public:
    RunGuard();
    ~RunGuard();

    // The protected calls a stop goes through, in place of Lua's, and the
    // hook at its normal pace. Can raise: run it protected.
    static void install(lua_State* L);
    // From now on os.exit ends the run, as a stop would, instead of the
    // process.
    static void endRunOnExit(lua_State* L);

    bool isRunning() const { return watchdog_ != nullptr; }
    // The watchdog of the code running now; none between runs.
    const Watchdog* watchdog() const { return watchdog_; }

    void begin(lua_State* L, const Watchdog& watchdog);
    // What stopped the run, None when nothing did. A stop asked for while
    // the watchdog was stopping it is the user's.
    StopReason end(lua_State* L);

    // Ends the code running now at its next instruction. Safe from a signal
    // handler. A request made while nothing runs holds for the next run.
    void requestStop(lua_State* L);
    // Before each of the script's calls to the board: the user's input goes
    // first, then ticks and painting as from the hook. False once the script
    // is to stop: it then ends at its very next instruction.
    bool beforeBoardCall(lua_State* L);
    // The time since the last restart is what counts against the budget.
    void restartBudget();
    // From a library function that waits (a child process, input): what the
    // hook would do meanwhile, the window kept alive, the stop let through,
    // the watchdog's budget watched. False once the script is to stop: the
    // function gives up its wait, and the script ends at its next
    // instruction.
    bool whileWaiting(lua_State* L);
    // The watcher's thread, for a run held past its budget: the run ends at
    // its next instruction, should the function holding it ever return.
    void requestHeldStop();

    // Set when the last run ended in os.exit: whether it asked for success.
    std::optional<bool> exitRequest() const;

private:
    static RunGuard* of(lua_State* L);
    static bool isStopping(lua_State* L);
    static void arm(lua_State* L, int instructions);
    static void hook(lua_State* L, lua_Debug* where);
    static void raiseStop(lua_State* L);
    static int guardedPcall(lua_State* L);
    static int guardedXpcall(lua_State* L);
    static int stopAwareHandler(lua_State* L);
    static int guardedResume(lua_State* L);
    static int replaceExit(lua_State* L);
    static int scriptExit(lua_State* L);
    static int refuseSetHook(lua_State* L);

    bool stopping() const;
    // What the hook decides: None lets the code go on.
    StopReason look(lua_State* L);
    void paceHook(lua_State* L);
    void keepWindowAlive();
    bool askToStop() const;

    const Watchdog* watchdog_ = nullptr;
    lua_State* state_ = nullptr;
    std::unique_ptr<WatchedRun> watched_;
    // Set by the watcher's thread before it asks for the stop.
    std::atomic<bool> heldStop_{false};
    // Decided by the GUI thread: from then on every instruction raises.
    StopReason reason_ = StopReason::None;
    // requestStop's word, the one thing a signal handler writes.
    volatile std::sig_atomic_t stopRequested_ = 0;
    uint32_t watchStart_ = 0;
    uint32_t runStart_ = 0;
    uint32_t lastKeepAlive_ = 0;
    // Instructions between two looks of the hook, and when it last looked.
    int hookInstructions_ = 0;
    uint32_t lastHook_ = 0;
};

// The script functions call this after a message box: the time the user
// took to answer is not the script's.
void restartWatchdog(lua_State* L);

} // namespace script
