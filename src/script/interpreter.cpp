#include "interpreter.h"

#include "lua_api.h"
#include "lua_text.h"
#include "run_watcher.h"
#include "script_file.h"
#include "script_functions.h"
#include "support/exchange.h"
#include "waiting_io.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace script {

namespace {

constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";
// The finalizers of a closing interpreter get this long.
constexpr uint32_t kCloseBudgetMs = 2000;

// A long script is compiled a piece at a time: a bench's signal ends its
// compilation within a piece (the caller sees the signal and says so).
constexpr std::size_t kCompilePieceBytes = 64 * 1024;

struct PieceReader {
    const char* code;
    std::size_t left;
};

const char* nextPiece(lua_State*, void* data, std::size_t* size)
{
    auto* reader = static_cast<PieceReader*>(data);
    if (reader->left == 0 || support::exchangesStoppedForGood()) {
        *size = 0;
        return nullptr;
    }
    *size = std::min(reader->left, kCompilePieceBytes);
    const char* piece = reader->code;
    reader->code += *size;
    reader->left -= *size;
    return piece;
}

} // namespace

struct Interpreter::Chunk {
    const char* code; // a text of `size` bytes named `name`
    std::size_t size;
    const char* name;
};

Interpreter::Interpreter()
{
    L_ = memory_.newState();
    if (L_ == nullptr) {
        std::fprintf(stderr, "script: not enough memory for a Lua interpreter\n");
        return;
    }
    lua_atpanic(L_, &Interpreter::panic);
    if (lua_cpcall(L_, &Interpreter::openLibraries, this) != 0) {
        std::fprintf(stderr, "script: cannot prepare a Lua interpreter: %s\n", lua_tostring(L_, -1));
        lua_close(L_);
        L_ = nullptr;
    }
}

Interpreter::~Interpreter()
{
    // Never close a state under a call still running in it (a destruction
    // from inside a nested message loop): leaking it is the lesser harm.
    if (L_ != nullptr && !guard_.isRunning()) {
        // The script's finalizers run here, with hooks off: one that never
        // returns is the watcher's to find.
        const WatchedRun closing(nullptr, "a finalizer of a closing script interpreter", kCloseBudgetMs);
        lua_close(L_);
    }
}

Interpreter* Interpreter::fromState(lua_State* L)
{
    return static_cast<Interpreter*>(LuaMemory::ownerOf(L));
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
    installWaitingIo(L);

    RunGuard::install(L);

    // The caller of global functions, with its table of names kept interned.
    lua_newtable(L);
    lua_pushcclosure(L, &Interpreter::callNamedGlobal, 1);
    self->callerRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, &Interpreter::callWithArguments);
    self->argumentsCallerRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

void Interpreter::endRunOnExit()
{
    if (L_ != nullptr)
        RunGuard::endRunOnExit(L_);
}

void Interpreter::noteErrorReport(const QString& caption, const QString& text)
{
    if (errorReports_++ == 0)
        firstErrorReport_ = QStringLiteral("[%1] %2").arg(caption, text);
}

int Interpreter::loadAndRun(lua_State* L)
{
    const auto* chunk = static_cast<const Chunk*>(lua_touserdata(L, 1));
    PieceReader reader{chunk->code, chunk->size};
    if (lua_load(L, nextPiece, &reader, chunk->name) != 0)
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

void Interpreter::requestStop()
{
    guard_.requestStop(L_);
}

std::optional<QString> Interpreter::run(const Chunk& chunk, const Watchdog& watchdog)
{
    if (L_ == nullptr)
        return QStringLiteral("Interpréteur Lua indisponible (mémoire insuffisante)");
    if (guard_.isRunning())
        return QStringLiteral("L'interpréteur Lua exécute déjà un script");
    const int top = lua_gettop(L_);
    guard_.begin(L_, watchdog);
    const int status = lua_cpcall(L_, &Interpreter::loadAndRun, const_cast<Chunk*>(&chunk));
    guard_.end(L_);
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
    PieceReader reader{chunk->code, chunk->size};
    if (lua_load(L, nextPiece, &reader, chunk->name) != 0)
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

std::optional<QString> Interpreter::runString(const QByteArray& code, const char* chunkName, const Watchdog& watchdog)
{
    const Chunk chunk{code.constData(), static_cast<std::size_t>(code.size()), chunkName};
    return run(chunk, watchdog);
}

CallResult Interpreter::callGlobal(const char* name, const Watchdog& watchdog)
{
    if (L_ == nullptr || guard_.isRunning())
        return {CallOutcome::Busy, QString(), {}};
    const int top = lua_gettop(L_);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, callerRef_);
    lua_pushlightuserdata(L_, const_cast<char*>(name));
    guard_.begin(L_, watchdog);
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
    QByteArrayList bytes;
    for (const QString& argument : arguments)
        bytes.append(argument.toUtf8());
    return callFunctionWithBytes(name, bytes, watchdog);
}

CallResult Interpreter::callFunctionWithBytes(const QString& name, const QByteArrayList& arguments,
                                              const Watchdog& watchdog)
{
    if (L_ == nullptr || guard_.isRunning())
        return {CallOutcome::Busy, QString(), {}};
    // Made here, outside the protected call: Lua may jump over its frames, never this one.
    FunctionCall call{name.toUtf8(), {}};
    for (const QByteArray& argument : arguments)
        call.arguments.push_back(argument);
    const int top = lua_gettop(L_);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, argumentsCallerRef_);
    lua_pushlightuserdata(L_, &call);
    guard_.begin(L_, watchdog);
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
    const StopReason stopped = guard_.end(L_);
    CallResult result;
    if (status != 0) {
        result.outcome = stopped == StopReason::None       ? CallOutcome::Failed
                         : stopped == StopReason::Watchdog ? CallOutcome::Stopped
                         : stopped == StopReason::Held     ? CallOutcome::Held
                                                           : CallOutcome::Cancelled;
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

} // namespace script
