#include "run_guard.h"

#include "interpreter.h"
#include "lua_api.h"
#include "run_watcher.h"

#include "support/ending.h"
#include "support/clock.h"
#include "support/long_run.h"
#include "support/message_service.h"

#include <algorithm>

namespace script {

namespace {

// How often the hook looks at the clock: rarely enough to cost nothing
// measurable, often enough to notice a runaway loop, and to keep the window
// alive, within a millisecond or so even when each loop turn asks the board.
constexpr int kHookInstructions = 1000;
// Code that waits on the board may take milliseconds per instruction: the
// hook then comes after fewer of them, down to this many.
constexpr int kFewestHookInstructions = 16;
// Once a stop is decided, or asked for: at the very next instruction.
constexpr int kEveryInstruction = 1;

// A script that hands control back within this long never sees the window
// pumped under it; after that, the window is kept alive this often.
constexpr uint32_t kKeepAliveGraceMs = 50;
constexpr uint32_t kKeepAlivePeriodMs = 15;

} // namespace

RunGuard::RunGuard() = default;
RunGuard::~RunGuard() = default;

RunGuard* RunGuard::of(lua_State* L)
{
    Interpreter* interpreter = Interpreter::fromState(L);
    return interpreter != nullptr ? &interpreter->runGuard() : nullptr;
}

void restartWatchdog(lua_State* L)
{
    if (Interpreter* interpreter = Interpreter::fromState(L))
        interpreter->runGuard().restartBudget();
}

void RunGuard::arm(lua_State* L, int instructions)
{
    lua_sethook(L, &RunGuard::hook, LUA_MASKCOUNT, instructions);
}

void RunGuard::install(lua_State* L)
{
    lua_register(L, "pcall", &RunGuard::guardedPcall);
    lua_register(L, "xpcall", &RunGuard::guardedXpcall);
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_pushcclosure(L, &RunGuard::guardedResume, 1);
    lua_setfield(L, -2, "resume");
    lua_pop(L, 1);
    // The hook is the guard's: a script that removed it could never be
    // stopped but by the watcher's thread, and only once its budget is up.
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, &RunGuard::refuseSetHook);
        lua_setfield(L, -2, "sethook");
    }
    lua_pop(L, 1);
    arm(L, kHookInstructions);
}

int RunGuard::refuseSetHook(lua_State* L)
{
    return luaL_error(L, "debug.sethook n'est pas disponible : le programme garde ce crochet pour pouvoir arrêter "
                         "le script");
}

void RunGuard::endRunOnExit(lua_State* L)
{
    lua_cpcall(L, &RunGuard::replaceExit, nullptr);
}

int RunGuard::replaceExit(lua_State* L)
{
    lua_getglobal(L, "os");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, &RunGuard::scriptExit);
        lua_setfield(L, -2, "exit");
    }
    return 0;
}

int RunGuard::scriptExit(lua_State* L)
{
    bool success = false;
    switch (lua_type(L, 1)) {
    case LUA_TNONE:
    case LUA_TNIL:
        success = true;
        break;
    case LUA_TBOOLEAN:
        success = lua_toboolean(L, 1) != 0;
        break;
    default:
        success = lua_isnumber(L, 1) && lua_tonumber(L, 1) == 0;
        break;
    }
    // Ends the run as a stop does: no pcall of the script can catch it.
    of(L)->reason_ = success ? StopReason::ExitSuccess : StopReason::ExitFailure;
    arm(L, kEveryInstruction);
    lua_pushliteral(L, "os.exit");
    return lua_error(L);
}

std::optional<bool> RunGuard::exitRequest() const
{
    if (reason_ == StopReason::ExitSuccess || reason_ == StopReason::ExitFailure)
        return reason_ == StopReason::ExitSuccess;
    return std::nullopt;
}

void RunGuard::begin(lua_State* L, const Watchdog& watchdog)
{
    if (stopRequested_ != 0)
        arm(L, kEveryInstruction);
    reason_ = StopReason::None;
    heldStop_ = false;
    state_ = L;
    watchdog_ = &watchdog;
    watched_ = std::make_unique<WatchedRun>(this, watchdog.running.toStdString(), watchdog.budgetMs);
    watchStart_ = support::tickCount();
    runStart_ = watchStart_;
    lastKeepAlive_ = watchStart_;
    lastHook_ = watchStart_;
    hookInstructions_ = kHookInstructions;
}

StopReason RunGuard::end(lua_State* L)
{
    watched_.reset();
    StopReason stopped = reason_;
    if (stopRequested_ != 0 && (stopped == StopReason::None || stopped == StopReason::Watchdog))
        stopped = heldStop_ ? StopReason::Held : StopReason::UserStop;
    if (stopped != StopReason::None)
        arm(L, kHookInstructions);
    stopRequested_ = 0;
    watchdog_ = nullptr;
    return stopped;
}

void RunGuard::requestStop(lua_State* L)
{
    stopRequested_ = 1;
    // Look at the word at the very next instruction (callable from a signal).
    if (L != nullptr)
        arm(L, kEveryInstruction);
}

void RunGuard::requestHeldStop()
{
    heldStop_ = true;
    requestStop(state_);
}

bool RunGuard::whileWaiting(lua_State* L)
{
    signOfLife();
    if (watchdog_ == nullptr)
        return true;
    if (reason_ == StopReason::None && !stopping())
        support::takeWaitingInput();
    if (reason_ == StopReason::None)
        reason_ = look(L);
    if (reason_ == StopReason::None)
        return true;
    arm(L, kEveryInstruction);
    return false;
}

void RunGuard::restartBudget()
{
    watchStart_ = support::tickCount();
}

bool RunGuard::stopping() const
{
    return stopRequested_ != 0 || (isRunning() && reason_ != StopReason::None);
}

bool RunGuard::isStopping(lua_State* L)
{
    const RunGuard* guard = of(L);
    return guard != nullptr && guard->stopping();
}

int RunGuard::guardedPcall(lua_State* L)
{
    luaL_checkany(L, 1);
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    if (status != 0 && isStopping(L))
        lua_error(L);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
    return lua_gettop(L);
}

int RunGuard::guardedXpcall(lua_State* L)
{
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    // The script's handler runs behind one that lets a stop through: Lua
    // runs a handler with hooks off when the error comes from the hook, so
    // a handler that loops could never be stopped.
    lua_pushcclosure(L, &RunGuard::stopAwareHandler, 1);
    lua_insert(L, 1);
    const int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    if (status != 0 && isStopping(L))
        lua_error(L);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

int RunGuard::stopAwareHandler(lua_State* L)
{
    if (isStopping(L))
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int RunGuard::guardedResume(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (isStopping(L) && lua_gettop(L) >= 2 && !lua_toboolean(L, 1)) {
        lua_pushvalue(L, 2);
        lua_error(L);
    }
    return lua_gettop(L);
}

bool RunGuard::askToStop() const
{
    const QString text = QStringLiteral("%1 s'exécute depuis plus de %2 s sans rendre la main.\n\nArrêter le script ?")
                             .arg(watchdog_->running)
                             .arg(watchdog_->budgetMs / 1000.0, 0, 'g', 3);
    return support::showMessage(text, QStringLiteral("Confirmation"), support::MessageButtons::YesNo,
                                support::MessageIcon::Question) == support::MessageAnswer::Yes;
}

bool RunGuard::beforeBoardCall(lua_State* L)
{
    signOfLife();
    if (watchdog_ == nullptr || watchdog_->keepAlive == nullptr)
        return true;
    if (!stopping()) {
        support::takeWaitingInput();
        keepWindowAlive();
    }
    if (!stopping())
        return true;
    arm(L, kEveryInstruction);
    return false;
}

void RunGuard::keepWindowAlive()
{
    const uint32_t now = support::tickCount();
    if (now - runStart_ < kKeepAliveGraceMs || now - lastKeepAlive_ < kKeepAlivePeriodMs)
        return;
    watchdog_->keepAlive();
    const uint32_t after = support::tickCount();
    // Ticks, paints and boxes that ran meanwhile took no time of the script.
    watchStart_ += after - now;
    lastKeepAlive_ = after;
}

void RunGuard::paceHook(lua_State* L)
{
    // Only where the window is kept alive: a loop asking the board every
    // turn must still reach it every few milliseconds; plain code gets the
    // full count back at once.
    if (watchdog_->keepAlive) {
        const uint32_t since = support::tickCount() - lastHook_;
        if (since > kKeepAlivePeriodMs / 4)
            hookInstructions_ = std::max(hookInstructions_ / 2, kFewestHookInstructions);
        else if (since == 0)
            hookInstructions_ = std::min(hookInstructions_ * 2, kHookInstructions);
    }
    if (lua_gethookcount(L) != hookInstructions_)
        arm(L, hookInstructions_);
}

StopReason RunGuard::look(lua_State* L)
{
    signOfLife();
    if (support::isEnding())
        return StopReason::ProgramEnding;
    if (stopRequested_ == 0) {
        // Also gives the paced count back to a coroutine left over from a
        // stopped run, which still has the fast hook.
        paceHook(L);
        if (watchdog_->keepAlive)
            keepWindowAlive();
        lastHook_ = support::tickCount();
    }
    if (stopRequested_ != 0)
        return heldStop_ ? StopReason::Held : StopReason::UserStop;
    if (support::tickCount() - watchStart_ < watchdog_->budgetMs)
        return StopReason::None;
    const bool stop = !watchdog_->askUser || askToStop();
    watchStart_ = support::tickCount();
    // A stop asked for while the question was open is the user's.
    if (stopRequested_ != 0)
        return heldStop_ ? StopReason::Held : StopReason::UserStop;
    return stop ? StopReason::Watchdog : StopReason::None;
}

void RunGuard::hook(lua_State* L, lua_Debug*)
{
    RunGuard* guard = of(L);
    if (guard == nullptr || !guard->isRunning())
        return;
    if (guard->reason_ == StopReason::None) {
        guard->reason_ = guard->look(L);
        if (guard->reason_ == StopReason::None)
            return;
        // From now on every instruction raises, so a pcall in the script
        // cannot swallow the stop and carry on.
        arm(L, kEveryInstruction);
    }
    raiseStop(L);
}

void RunGuard::raiseStop(lua_State* L)
{
    // Only plain C here: lua_error jumps over this frame.
    const RunGuard* guard = of(L);
    luaL_where(L, 0);
    if (guard->reason_ == StopReason::Watchdog) {
        const unsigned seconds = (guard->watchdog_->budgetMs + 999) / 1000;
        lua_pushfstring(L, "script arrêté : il s'exécutait depuis plus de %d s sans rendre la main",
                        static_cast<int>(seconds));
    } else if (guard->reason_ == StopReason::Held) {
        const unsigned seconds = (guard->watchdog_->budgetMs + 999) / 1000;
        lua_pushfstring(L,
                        "script arrêté : il a bloqué le programme plus de %d s dans une fonction qui ne rend pas "
                        "la main (fonction de bibliothèque, finaliseur) ; la carte a été arrêtée",
                        static_cast<int>(seconds));
    } else {
        lua_pushliteral(L, "script arrêté à la demande de l'utilisateur");
    }
    lua_concat(L, 2);
    lua_error(L);
}

} // namespace script
