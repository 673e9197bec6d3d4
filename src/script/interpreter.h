#pragma once
// One Lua 5.1 interpreter as the script host uses it: the standard
// libraries, `bit` and the board functions as globals, a memory ceiling, and
// a watchdog that stops code keeping the GUI thread too long (run_guard.h).
//
// Lua raises errors with longjmp: everything that can raise runs inside a
// protected call here, so no C++ frame of the caller is ever skipped.

#include "lua_memory.h"
#include "run_guard.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <optional>

struct lua_State;

namespace script {

enum class CallOutcome {
    Done,      // the function ran and returned
    Missing,   // the global is nil
    Failed,    // it raised an error
    Stopped,   // the watchdog stopped it
    Cancelled, // stopped on request (requestStop)
    Held,      // held past its budget where the hook could not act: the board was stopped
    Busy,      // the interpreter is already running code; nothing was called
};

struct CallResult {
    CallOutcome outcome = CallOutcome::Done;
    QString error; // Failed, Stopped: the interpreter's message
    // callFunction, Done: what the function returned, in order; a number
    // (double), a string or a boolean, or a null QVariant for anything else.
    QVariantList returned;
};

class Interpreter {
public:
    Interpreter();
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // False only when not even an empty state could be made.
    bool isReady() const { return L_ != nullptr; }
    bool isRunning() const { return guard_.isRunning(); }

    // Ends the code running now at its next instruction, as the watchdog
    // would (outcome Cancelled); protected calls in the script cannot
    // swallow it. Safe from a signal handler. A request made while nothing
    // runs holds for the next run.
    void requestStop();
    // Before each of the script's calls to the board, where the window is
    // kept alive: the user's input goes first (a stop goes out before this
    // call), then ticks and painting as from the hook. False once the
    // script is to stop: the call is not made, and the script ends at its
    // very next instruction, before it can use what the call would give.
    bool beforeBoardCall(lua_State* L) { return guard_.beforeBoardCall(L); }

    // Loads a file and runs its chunk; no value on success, else the
    // interpreter's message ("script.lua:3: ..."). Nothing of it stays on
    // the stack.
    std::optional<QString> runFile(const QString& path, const Watchdog& watchdog);
    std::optional<QString> runString(const QByteArray& code, const char* chunkName, const Watchdog& watchdog);
    // The code of a script file as Lua reads it: without the byte order mark
    // of Windows editors, and without a first line "#!..." (its line end
    // stays, so line numbers keep their meaning).
    static QByteArray sourceOf(QByteArray fileText);
    // The message of a syntax error in code, without running anything.
    std::optional<QString> syntaxError(const QByteArray& code, const char* chunkName);

    // Calls the global function `name` with no arguments and no results.
    // The lookup is protected too (a script may guard its globals with a
    // metatable), the stack is left as it was, and asking again for an
    // absent name allocates nothing.
    CallResult callGlobal(const char* name, const Watchdog& watchdog);
    // Calls the global function `name` with the arguments as strings, and
    // keeps what it returns. Missing also when the global cannot be called.
    CallResult callFunction(const QString& name, const QStringList& arguments, const Watchdog& watchdog);
    // The same with the arguments' bytes as they are (Lua strings are bytes).
    CallResult callFunctionWithBytes(const QString& name, const QByteArrayList& arguments, const Watchdog& watchdog);

    // From now on os.exit ends the code running, as a stop would, instead
    // of the process: the caller then ends its run as it always does.
    void endRunOnExit();
    // Set when the last run ended in os.exit: whether it asked for success
    // (os.exit(), os.exit(0), os.exit(true)).
    std::optional<bool> exitRequest() const { return guard_.exitRequest(); }

    // The failures the board functions reported in their boxes (a bad
    // argument, a call the board refused) since the interpreter was made.
    void noteErrorReport(const QString& caption, const QString& text);
    qint64 errorReports() const { return errorReports_; }
    // The first of them, as "[caption] text".
    const QString& firstErrorReport() const { return firstErrorReport_; }

    // Memory held by the interpreter and allocator calls that obtained
    // memory since creation.
    std::size_t bytesInUse() const { return memory_.bytesInUse(); }
    uint64_t allocations() const { return memory_.allocations(); }

    lua_State* state() const { return L_; }

    // The watchdog of the code running now; none between runs.
    const Watchdog* watchdog() const { return guard_.watchdog(); }
    RunGuard& runGuard() { return guard_; }

    // The interpreter running on L, when L is one of ours.
    static Interpreter* fromState(lua_State* L);

private:
    struct Chunk;
    struct FunctionCall;

    static int panic(lua_State* L);
    static int openLibraries(lua_State* L);
    static int loadAndRun(lua_State* L);
    static int callNamedGlobal(lua_State* L);
    static int callWithArguments(lua_State* L);
    static int compileOnly(lua_State* L);

    std::optional<QString> run(const Chunk& chunk, const Watchdog& watchdog);
    // Ends a run begun for a protected call that returned `status`.
    CallResult endCall(int status);
    QVariant valueAt(int index) const;
    QString errorText(int index) const;

    LuaMemory memory_{this};
    RunGuard guard_;
    lua_State* L_ = nullptr;
    int callerRef_ = 0;
    int argumentsCallerRef_ = 0;
    qint64 errorReports_ = 0;
    QString firstErrorReport_;
};

} // namespace script
