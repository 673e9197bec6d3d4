#include "interpreter.h"

#include "lua_api.h"
#include "lua_text.h"
#include "script_file.h"
#include "script_functions.h"

#include "support/clock.h"
#include "support/long_run.h"
#include "support/message_service.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace script {

namespace {

// A bench script needs a few hundred kilobytes; the ceiling turns a script
// that piles up data into a Lua error instead of exhausting the machine.
constexpr std::size_t kMemoryCeiling = 128u * 1024u * 1024u;

// How often the watchdog looks at the clock: rarely enough to cost nothing
// measurable, often enough to notice a runaway loop, and to keep the window
// alive, within a millisecond or so even when each loop turn asks the board.
constexpr int kHookInstructions = 1000;
// Code that waits on the board may take milliseconds per instruction: the
// hook then comes after fewer of them, down to this many.
constexpr int kFewestHookInstructions = 16;

// A script that hands control back within this long never sees the window
// pumped under it; after that, the window is kept alive this often.
constexpr uint32_t kKeepAliveGraceMs = 50;
constexpr uint32_t kKeepAlivePeriodMs = 15;

constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

} // namespace

struct Interpreter::Chunk {
    const char* code; // a text of `size` bytes named `name`
    std::size_t size;
    const char* name;
};

Interpreter::Interpreter()
{
    L_ = lua_newstate(&Interpreter::allocate, this);
    if (L_ == nullptr) {
        std::fprintf(stderr, "script: not enough memory for a Lua interpreter\n");
        return;
    }
    lua_atpanic(L_, &Interpreter::panic);
    if (lua_cpcall(L_, &Interpreter::openLibraries, this) != 0) {
        std::fprintf(stderr, "script: cannot prepare a Lua interpreter: %s\n", lua_tostring(L_, -1));
        lua_close(L_);
        L_ = nullptr;
        return;
    }
    lua_sethook(L_, &Interpreter::watchdogHook, LUA_MASKCOUNT, kHookInstructions);
}

Interpreter::~Interpreter()
{
    // Never close a state under a call still running in it (a destruction
    // from inside a nested message loop): leaking it is the lesser harm.
    if (L_ != nullptr && !running_)
        lua_close(L_);
}

Interpreter* Interpreter::fromState(lua_State* L)
{
    void* self = nullptr;
    if (L == nullptr || lua_getallocf(L, &self) != &Interpreter::allocate)
        return nullptr;
    return static_cast<Interpreter*>(self);
}

void restartWatchdog(lua_State* L)
{
    if (Interpreter* self = Interpreter::fromState(L))
        self->watchStart_ = support::tickCount();
}

void* Interpreter::allocate(void* ud, void* block, std::size_t oldSize, std::size_t newSize)
{
    auto* self = static_cast<Interpreter*>(ud);
    if (newSize == 0) {
        std::free(block);
        self->bytes_ -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && self->bytes_ - oldSize + newSize > kMemoryCeiling)
        return nullptr;
    void* resized = std::realloc(block, newSize);
    if (resized == nullptr)
        return nullptr;
    self->bytes_ = self->bytes_ - oldSize + newSize;
    ++self->allocations_;
    return resized;
}

int Interpreter::panic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", message ? message : "?");
    return 0;
}

int Interpreter::openLibraries(lua_State* L)
{
    auto* self = static_cast<Interpreter*>(lua_touserdata(L, 1));
    luaL_openlibs(L);
    lua_pushcfunction(L, luaopen_bit);
    lua_pushstring(L, "bit");
    lua_call(L, 1, 0);
    registerScriptFunctions(L);

    // Protected calls that a stop goes through instead of being caught.
    lua_register(L, "pcall", &Interpreter::guardedPcall);
    lua_register(L, "xpcall", &Interpreter::guardedXpcall);
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_pushcclosure(L, &Interpreter::guardedResume, 1);
    lua_setfield(L, -2, "resume");
    lua_pop(L, 1);

    // The caller of global functions, with its table of names kept interned.
    lua_newtable(L);
    lua_pushcclosure(L, &Interpreter::callNamedGlobal, 1);
    self->callerRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, &Interpreter::callWithArguments);
    self->argumentsCallerRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

int Interpreter::replaceExit(lua_State* L)
{
    lua_getglobal(L, "os");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, &Interpreter::scriptExit);
        lua_setfield(L, -2, "exit");
    }
    return 0;
}

void Interpreter::endRunOnExit()
{
    if (L_ != nullptr)
        lua_cpcall(L_, &Interpreter::replaceExit, nullptr);
}

int Interpreter::scriptExit(lua_State* L)
{
    Interpreter* self = fromState(L);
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
    self->exitRequest_ = success;
    // Ends the run as a stop does: no pcall of the script can catch it.
    self->stopping_ = true;
    self->stoppedOnRequest_ = true;
    lua_sethook(L, &Interpreter::watchdogHook, LUA_MASKCOUNT, 1);
    lua_pushliteral(L, "os.exit");
    return lua_error(L);
}

void Interpreter::noteErrorReport(const QString& caption, const QString& text)
{
    if (errorReports_++ == 0)
        firstErrorReport_ = QStringLiteral("[%1] %2").arg(caption, text);
}

int Interpreter::loadAndRun(lua_State* L)
{
    const auto* chunk = static_cast<const Chunk*>(lua_touserdata(L, 1));
    if (luaL_loadbuffer(L, chunk->code, chunk->size, chunk->name) != 0)
        lua_error(L);
    lua_call(L, 0, 0);
    return 0;
}

bool Interpreter::isStopping(lua_State* L)
{
    const Interpreter* self = fromState(L);
    return self != nullptr && (self->stopping_ || self->stopRequested_ != 0);
}

int Interpreter::guardedPcall(lua_State* L)
{
    luaL_checkany(L, 1);
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    if (status != 0 && isStopping(L))
        lua_error(L);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
    return lua_gettop(L);
}

int Interpreter::guardedXpcall(lua_State* L)
{
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    // The script's handler runs behind one that lets a stop through: Lua
    // runs a handler with hooks off when the error comes from the watchdog,
    // so a handler that loops could never be stopped.
    lua_pushcclosure(L, &Interpreter::stopAwareHandler, 1);
    lua_insert(L, 1);
    const int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    if (status != 0 && isStopping(L))
        lua_error(L);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

int Interpreter::stopAwareHandler(lua_State* L)
{
    if (isStopping(L))
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int Interpreter::guardedResume(lua_State* L)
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

int Interpreter::callNamedGlobal(lua_State* L)
{
    const char* name = static_cast<const char*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_pushstring(L, name);
    // Interned names are found again without allocating: a tick that asks
    // for an absent "Timer" must not make garbage.
    lua_pushvalue(L, 1);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushboolean(L, 1);
        lua_rawset(L, lua_upvalueindex(1));
    }
    lua_settop(L, 1);
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (lua_isnil(L, 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_call(L, 0, 0);
    lua_pushboolean(L, 1);
    return 1;
}

struct Interpreter::FunctionCall {
    QByteArray name;
    std::vector<QByteArray> arguments;
};

int Interpreter::callWithArguments(lua_State* L)
{
    const auto* call = static_cast<const FunctionCall*>(lua_touserdata(L, 1));
    const std::vector<QByteArray>* arguments = &call->arguments;
    lua_settop(L, 0);
    lua_pushlstring(L, call->name.constData(), static_cast<std::size_t>(call->name.size()));
    lua_gettable(L, LUA_GLOBALSINDEX);
    const bool callable = lua_isfunction(L, 1) || luaL_getmetafield(L, 1, "__call") != 0;
    lua_settop(L, 1);
    if (!callable)
        return 0; // nothing at all: the caller tells it from a function that returned nothing
    // A mark under the results.
    lua_pushboolean(L, 1);
    lua_insert(L, 1);
    luaL_checkstack(L, static_cast<int>(arguments->size()), "too many arguments");
    for (const QByteArray& argument : *arguments)
        lua_pushlstring(L, argument.constData(), static_cast<std::size_t>(argument.size()));
    lua_call(L, static_cast<int>(arguments->size()), LUA_MULTRET);
    return lua_gettop(L);
}

void Interpreter::beginRun(const Watchdog& watchdog)
{
    if (stopRequested_ != 0)
        lua_sethook(L_, &Interpreter::watchdogHook, LUA_MASKCOUNT, 1);
    exitRequest_.reset();
    running_ = true;
    watchdog_ = &watchdog;
    stopping_ = false;
    stoppedByWatchdog_ = false;
    stoppedOnRequest_ = false;
    watchStart_ = support::tickCount();
    runStart_ = watchStart_;
    lastKeepAlive_ = watchStart_;
    lastHook_ = watchStart_;
    hookInstructions_ = kHookInstructions;
}

void Interpreter::endRun()
{
    if (stopping_ || stopRequested_ != 0)
        lua_sethook(L_, &Interpreter::watchdogHook, LUA_MASKCOUNT, kHookInstructions);
    stopping_ = false;
    stopRequested_ = 0;
    watchdog_ = nullptr;
    running_ = false;
}

void Interpreter::requestStop()
{
    stopRequested_ = 1;
    // Look at the flag at the very next instruction (callable from a signal).
    if (L_ != nullptr)
        lua_sethook(L_, &Interpreter::watchdogHook, LUA_MASKCOUNT, 1);
}

std::optional<QString> Interpreter::run(const Chunk& chunk, const Watchdog& watchdog)
{
    if (L_ == nullptr)
        return QStringLiteral("Interpréteur Lua indisponible (mémoire insuffisante)");
    if (running_)
        return QStringLiteral("L'interpréteur Lua exécute déjà un script");
    const int top = lua_gettop(L_);
    beginRun(watchdog);
    const int status = lua_cpcall(L_, &Interpreter::loadAndRun, const_cast<Chunk*>(&chunk));
    endRun();
    std::optional<QString> error;
    if (status != 0)
        error = errorText(-1);
    lua_settop(L_, top);
    return error;
}

QByteArray Interpreter::sourceOf(QByteArray fileText)
{
    if (fileText.startsWith(kUtf8ByteOrderMark))
        fileText.remove(0, 3);
    // As the stand-alone interpreter does.
    if (fileText.startsWith('#')) {
        const qsizetype lineEnd = fileText.indexOf('\n');
        fileText.remove(0, lineEnd < 0 ? fileText.size() : lineEnd);
    }
    return fileText;
}

std::optional<QString> Interpreter::runFile(const QString& path, const Watchdog& watchdog)
{
    const support::InputFile input = readScriptFile(path);
    if (input.status != support::InputFile::Status::Read)
        return refusalOf(input, path);
    const QByteArray code = sourceOf(input.bytes);
    const QByteArray chunkName = "@" + QFile::encodeName(path);
    return runString(code, chunkName.constData(), watchdog);
}

int Interpreter::compileOnly(lua_State* L)
{
    const auto* chunk = static_cast<const Chunk*>(lua_touserdata(L, 1));
    if (luaL_loadbuffer(L, chunk->code, chunk->size, chunk->name) != 0)
        lua_error(L);
    return 0;
}

std::optional<QString> Interpreter::syntaxError(const QByteArray& code, const char* chunkName)
{
    if (L_ == nullptr)
        return QStringLiteral("Interpréteur Lua indisponible (mémoire insuffisante)");
    const Chunk chunk{code.constData(), static_cast<std::size_t>(code.size()), chunkName};
    const int top = lua_gettop(L_);
    std::optional<QString> error;
    if (lua_cpcall(L_, &Interpreter::compileOnly, const_cast<Chunk*>(&chunk)) != 0)
        error = errorText(-1);
    lua_settop(L_, top);
    return error;
}

std::optional<QString> Interpreter::runString(const QByteArray& code, const char* chunkName,
                                              const Watchdog& watchdog)
{
    const Chunk chunk{code.constData(), static_cast<std::size_t>(code.size()), chunkName};
    return run(chunk, watchdog);
}

CallResult Interpreter::callGlobal(const char* name, const Watchdog& watchdog)
{
    if (L_ == nullptr || running_)
        return {CallOutcome::Busy, QString(), {}};
    const int top = lua_gettop(L_);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, callerRef_);
    lua_pushlightuserdata(L_, const_cast<char*>(name));
    beginRun(watchdog);
    CallResult result = endCall(lua_pcall(L_, 1, 1, 0));
    if (result.outcome == CallOutcome::Done && !lua_toboolean(L_, -1))
        result.outcome = CallOutcome::Missing;
    // A failed call leaves its error value: drop it, or repeated failures
    // would make the stack grow.
    lua_settop(L_, top);
    return result;
}

CallResult Interpreter::callFunction(const QString& name, const QStringList& arguments, const Watchdog& watchdog)
{
    if (L_ == nullptr || running_)
        return {CallOutcome::Busy, QString(), {}};
    // Made here, outside the protected call: Lua may jump over its frames, never this one.
    FunctionCall call{name.toUtf8(), {}};
    for (const QString& argument : arguments)
        call.arguments.push_back(argument.toUtf8());
    const int top = lua_gettop(L_);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, argumentsCallerRef_);
    lua_pushlightuserdata(L_, &call);
    beginRun(watchdog);
    CallResult result = endCall(lua_pcall(L_, 1, LUA_MULTRET, 0));
    if (result.outcome == CallOutcome::Done) {
        if (lua_gettop(L_) == top)
            result.outcome = CallOutcome::Missing;
        for (int index = top + 2; index <= lua_gettop(L_); ++index)
            result.returned.append(valueAt(index));
    }
    lua_settop(L_, top);
    return result;
}

CallResult Interpreter::endCall(int status)
{
    const bool stopped = stoppedByWatchdog_;
    const bool cancelled = stoppedOnRequest_ || stopRequested_ != 0;
    endRun();
    CallResult result;
    if (status != 0) {
        result.outcome = cancelled ? CallOutcome::Cancelled : stopped ? CallOutcome::Stopped : CallOutcome::Failed;
        result.error = errorText(-1);
    }
    return result;
}

QVariant Interpreter::valueAt(int index) const
{
    switch (lua_type(L_, index)) {
    case LUA_TNUMBER:
        return lua_tonumber(L_, index);
    case LUA_TBOOLEAN:
        return lua_toboolean(L_, index) != 0;
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(L_, index, &length);
        return textFromLua(text, length);
    }
    default:
        return {};
    }
}

QString Interpreter::errorText(int index) const
{
    // No lua_tostring on a number here: it converts in place and may raise.
    switch (lua_type(L_, index)) {
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(L_, index, &length);
        return textFromLua(text, length);
    }
    case LUA_TNUMBER:
        return QString::number(lua_tonumber(L_, index), 'g', 14);
    default:
        return QStringLiteral("(erreur sans message : valeur de type %1)")
            .arg(QLatin1String(lua_typename(L_, lua_type(L_, index))));
    }
}

bool Interpreter::askToStop() const
{
    const QString text =
        QStringLiteral("%1 s'exécute depuis plus de %2 s sans rendre la main.\n\nArrêter le script ?")
            .arg(watchdog_->running)
            .arg(watchdog_->budgetMs / 1000.0, 0, 'g', 3);
    return support::showMessage(text, QStringLiteral("Confirmation"), support::MessageButtons::YesNo,
                                support::MessageIcon::Question) == support::MessageAnswer::Yes;
}

bool Interpreter::beforeBoardCall(lua_State* L)
{
    if (watchdog_ == nullptr || watchdog_->keepAlive == nullptr)
        return true;
    if (stopRequested_ == 0 && !stopping_) {
        support::takeWaitingInput();
        keepWindowAlive();
    }
    if (stopRequested_ == 0 && !stopping_)
        return true;
    lua_sethook(L, &Interpreter::watchdogHook, LUA_MASKCOUNT, 1);
    return false;
}

void Interpreter::keepWindowAlive()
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

void Interpreter::paceHook(lua_State* L)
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
        lua_sethook(L, &Interpreter::watchdogHook, LUA_MASKCOUNT, hookInstructions_);
}

void Interpreter::watchdogHook(lua_State* L, lua_Debug*)
{
    Interpreter* self = fromState(L);
    if (self == nullptr || self->watchdog_ == nullptr)
        return;
    if (!self->stopping_) {
        // The program is ending (a termination signal): nothing may keep it.
        if (support::isEnding())
            self->stopRequested_ = 1;
        if (self->stopRequested_ == 0) {
            // Also gives the paced count back to a coroutine left over from a
            // stopped run, which still has the fast hook.
            self->paceHook(L);
            if (self->watchdog_->keepAlive)
                self->keepWindowAlive();
            self->lastHook_ = support::tickCount();
        }
        if (self->stopRequested_ == 0) {
            if (support::tickCount() - self->watchStart_ < self->watchdog_->budgetMs)
                return;
            const bool stop = !self->watchdog_->askUser || self->askToStop();
            self->watchStart_ = support::tickCount();
            if (!stop && self->stopRequested_ == 0)
                return;
        }
        self->stopping_ = true;
        self->stoppedOnRequest_ = self->stopRequested_ != 0;
        self->stoppedByWatchdog_ = !self->stoppedOnRequest_;
        // From now on every instruction raises, so a pcall in the script
        // cannot swallow the stop and carry on.
        lua_sethook(L, &Interpreter::watchdogHook, LUA_MASKCOUNT, 1);
    }
    raiseStop(L);
}

void Interpreter::raiseStop(lua_State* L)
{
    // Only plain C here: lua_error jumps over this frame.
    const Interpreter* self = fromState(L);
    luaL_where(L, 0);
    if (self->stoppedOnRequest_) {
        lua_pushliteral(L, "script arrêté à la demande de l'utilisateur");
    } else {
        const unsigned seconds = (self->watchdog_->budgetMs + 999) / 1000;
        lua_pushfstring(L, "script arrêté : il s'exécutait depuis plus de %d s sans rendre la main",
                        static_cast<int>(seconds));
    }
    lua_concat(L, 2);
    lua_error(L);
}

} // namespace script
