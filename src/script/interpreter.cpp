#include "interpreter.h"

#include "lua_api.h"
#include "lua_text.h"
#include "script_functions.h"

#include "support/clock.h"
#include "support/message_service.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace script {

namespace {

// A bench script needs a few hundred kilobytes; the ceiling turns a script
// that piles up data into a Lua error instead of exhausting the machine.
constexpr std::size_t kMemoryCeiling = 128u * 1024u * 1024u;

// How often the watchdog looks at the clock: rarely enough to cost nothing
// measurable, often enough to notice a runaway loop within milliseconds.
constexpr int kHookInstructions = 10000;

} // namespace

struct Interpreter::Chunk {
    const char* path;  // a file, or
    const char* code;  // a text of `size` bytes named `name`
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

    // The caller of global functions, with its table of names kept interned.
    lua_newtable(L);
    lua_pushcclosure(L, &Interpreter::callNamedGlobal, 1);
    self->callerRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

int Interpreter::loadAndRun(lua_State* L)
{
    const auto* chunk = static_cast<const Chunk*>(lua_touserdata(L, 1));
    const int status = chunk->path != nullptr ? luaL_loadfile(L, chunk->path)
                                              : luaL_loadbuffer(L, chunk->code, chunk->size, chunk->name);
    if (status != 0)
        lua_error(L);
    lua_call(L, 0, 0);
    return 0;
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

void Interpreter::beginRun(const Watchdog& watchdog)
{
    running_ = true;
    watchdog_ = &watchdog;
    stopping_ = false;
    stoppedByWatchdog_ = false;
    watchStart_ = support::tickCount();
}

void Interpreter::endRun()
{
    if (stopping_)
        lua_sethook(L_, &Interpreter::watchdogHook, LUA_MASKCOUNT, kHookInstructions);
    stopping_ = false;
    stopRequested_ = 0;
    watchdog_ = nullptr;
    running_ = false;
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

std::optional<QString> Interpreter::runFile(const QString& path, const Watchdog& watchdog)
{
    const QByteArray encoded = QFile::encodeName(path);
    const Chunk chunk{encoded.constData(), nullptr, 0, nullptr};
    return run(chunk, watchdog);
}

std::optional<QString> Interpreter::runString(const QByteArray& code, const char* chunkName,
                                              const Watchdog& watchdog)
{
    const Chunk chunk{nullptr, code.constData(), static_cast<std::size_t>(code.size()), chunkName};
    return run(chunk, watchdog);
}

CallResult Interpreter::callGlobal(const char* name, const Watchdog& watchdog)
{
    if (L_ == nullptr || running_)
        return {CallOutcome::Busy, QString()};
    const int top = lua_gettop(L_);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, callerRef_);
    lua_pushlightuserdata(L_, const_cast<char*>(name));
    beginRun(watchdog);
    const int status = lua_pcall(L_, 1, 1, 0);
    const bool stopped = stoppedByWatchdog_;
    endRun();
    CallResult result;
    if (status == 0)
        result.outcome = lua_toboolean(L_, -1) ? CallOutcome::Done : CallOutcome::Missing;
    else {
        result.outcome = stopped ? CallOutcome::Stopped : CallOutcome::Failed;
        result.error = errorText(-1);
    }
    // A failed call leaves its error value: drop it, or repeated failures
    // would make the stack grow.
    lua_settop(L_, top);
    return result;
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
        QStringLiteral("%1 s'exécute depuis plus de %2 s sans rendre la main : la fenêtre ne répond plus "
                       "pendant ce temps.\n\nArrêter le script ?")
            .arg(watchdog_->running)
            .arg(watchdog_->budgetMs / 1000.0, 0, 'g', 3);
    return support::showMessage(text, QStringLiteral("Confirmation"), support::MessageButtons::YesNo,
                                support::MessageIcon::Question) == support::MessageAnswer::Yes;
}

void Interpreter::watchdogHook(lua_State* L, lua_Debug*)
{
    Interpreter* self = fromState(L);
    if (self == nullptr || self->watchdog_ == nullptr)
        return;
    const bool requested = self->stopRequested_ != 0;
    if (!self->stopping_) {
        // A coroutine left over from a stopped run still has the fast hook.
        if (!requested && lua_gethookcount(L) != kHookInstructions)
            lua_sethook(L, &Interpreter::watchdogHook, LUA_MASKCOUNT, kHookInstructions);
        if (!requested && support::tickCount() - self->watchStart_ < self->watchdog_->budgetMs)
            return;
        const bool stop = requested || !self->watchdog_->askUser || self->askToStop();
        self->watchStart_ = support::tickCount();
        if (!stop)
            return;
        self->stopping_ = true;
        self->stoppedByWatchdog_ = true;
        // From now on every instruction raises, so a pcall in the script
        // cannot swallow the stop and carry on.
        lua_sethook(L, &Interpreter::watchdogHook, LUA_MASKCOUNT, 1);
    }
    // Only plain C below: lua_error jumps over this frame.
    const unsigned seconds = (self->watchdog_->budgetMs + 999) / 1000;
    luaL_where(L, 0);
    if (requested)
        lua_pushliteral(L, "script arrêté : arrêt demandé");
    else
        lua_pushfstring(L, "script arrêté : il s'exécutait depuis plus de %d s sans rendre la main",
                        static_cast<int>(seconds));
    lua_concat(L, 2);
    lua_error(L);
}

} // namespace script
