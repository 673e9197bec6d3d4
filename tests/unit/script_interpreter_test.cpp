#include "../common/stepping_clock.h"
#include "script/interpreter.h"
#include "script/lua_api.h"
#include "script/lua_text.h"
#include "script/run_watcher.h"
#include "script/script_functions.h"

#include "support/clock.h"
#include "support/message_service.h"

#include <QFile>
#include <QTemporaryDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <deque>
#include <functional>
#include <limits>
#include <ostream>
#include <thread>

// Readable failures.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using script::CallOutcome;
using script::Interpreter;
using script::Watchdog;

TEST(ScriptNumbers, RoundHalfToEvenThenWrapTo32Bits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int32_t expected;
    } cases[] = {
        {0.0, 0},
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {-3.5, -4},
        {0.5, 0},
        {1.5, 2},
        {-0.5, 0},
        {2.4999, 2},
        {2.5000001, 3},
        {-1.7, -2},
        {2147483647.0, INT32_MAX},
        {2147483648.0, INT32_MIN},
        {4294967295.0, -1}, // 0xFFFFFFFF: all 32 bits
        {-2147483649.0, INT32_MAX},
        {4294967296.0, 0},
        {4294967298.5, 2},
        {1e20, 1661992960},
        {nan, 0},
        {inf, 0},
        {-inf, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(script::toInt32(c.value), c.expected) << "value " << c.value;
}

TEST(ScriptText, Utf8OrElseSingleByte)
{
    EXPECT_EQ(script::textFromLua("Temp\xc3\xa9rature", 12), QStringLiteral("Température"));
    EXPECT_EQ(script::textFromLua("Temp\xe9rature", 11), QStringLiteral("Température"));
    EXPECT_EQ(script::textFromLua(nullptr, 0), QString());
    EXPECT_EQ(script::textFromLua("a\0b", 3), QString::fromLatin1("a\0b", 3));
}

using testing_common::SteppingClock;

class InterpreterTest : public ::testing::Test {
protected:
    SteppingClock clock;
    Interpreter lua;
    std::deque<support::MessageAnswer> answers;
    QStringList questions;
    QStringList boxes;
    std::function<void()> whileBoxIsOpen;
    support::MessageHandler previous;

    const Watchdog ask{10000, true, QStringLiteral("La fonction f")};
    const Watchdog stop{1000, false, QStringLiteral("La fonction Timer")};

    void SetUp() override
    {
        support::setClock(&clock);
        previous = support::setMessageHandler(
            [this](const QString& text, const QString&, support::MessageButtons buttons, support::MessageIcon) {
                if (buttons == support::MessageButtons::Ok) {
                    boxes << text;
                    if (whileBoxIsOpen)
                        whileBoxIsOpen();
                    return support::MessageAnswer::Ok;
                }
                questions << text;
                if (answers.empty())
                    return support::MessageAnswer::No;
                const support::MessageAnswer answer = answers.front();
                answers.pop_front();
                return answer;
            });
        ASSERT_TRUE(lua.isReady());
    }

    void TearDown() override
    {
        support::setMessageHandler(previous);
        support::setClock(nullptr);
    }

    void define(const char* code)
    {
        const std::optional<QString> error = lua.runString(code, "=test", ask);
        ASSERT_FALSE(error) << error->toStdString();
    }

    double number(const char* global)
    {
        lua_getglobal(lua.state(), global);
        const double value = lua_tonumber(lua.state(), -1);
        lua_pop(lua.state(), 1);
        return value;
    }
};

TEST_F(InterpreterTest, RunawayShapesAreStoppedOnceTheUserAgrees)
{
    const char* const shapes[] = {
        "function f() while true do end end",
        // A pcall in the script must not swallow the stop.
        "function f() while true do pcall(function() while true do end end) end end",
        "function f() coroutine.wrap(function() while true do end end)() end",
        "function f() local s = 0 repeat s = s + 1 until false end",
        // Nor an xpcall whose handler loops (Lua runs it with hooks off when
        // the watchdog raised), swallows, or loops on a plain error.
        "function f() xpcall(function() while true do end end, function(e) while true do end end) end",
        "function f() while true do xpcall(function() while true do end end, function(e) return e end) end end",
        "function f() xpcall(function() error('x') end, function(e) while true do end end) end",
        // Nor a coroutine that is resumed again and again.
        "function f() while true do coroutine.resume(coroutine.create(function() while true do end end)) end end",
    };
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        questions.clear();
        clock.step = 100;
        answers = {support::MessageAnswer::No, support::MessageAnswer::Yes};
        define(shape);
        const script::CallResult result = lua.callGlobal("f", ask);
        EXPECT_EQ(result.outcome, CallOutcome::Stopped);
        EXPECT_TRUE(result.error.contains(QStringLiteral("script arrêté"))) << result.error.toStdString();
        ASSERT_EQ(questions.size(), 2); // No lets it go on for another budget
        EXPECT_TRUE(questions[0].startsWith(QStringLiteral("La fonction f s'exécute depuis plus de 10 s")));
        EXPECT_FALSE(lua.isRunning());
    }
    // The interpreter is usable afterwards, and an honest loop runs to its end.
    clock.step = 0;
    define("function g() n = 0 for i = 1, 200000 do n = n + 1 end end");
    EXPECT_EQ(lua.callGlobal("g", ask).outcome, CallOutcome::Done);
    EXPECT_EQ(number("n"), 200000);
}

TEST_F(InterpreterTest, StopPolicyStopsWithoutAsking)
{
    clock.step = 100;
    define("function Timer() while true do end end");
    EXPECT_EQ(lua.callGlobal("Timer", stop).outcome, CallOutcome::Stopped);
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(InterpreterTest, TimeInAMessageBoxIsNotTheScripts)
{
    whileBoxIsOpen = [this] { clock.now += 60000; };
    define("function f() MessageBox('attente') n = 0 for i = 1, 100000 do n = n + 1 end end");
    EXPECT_EQ(lua.callGlobal("f", stop).outcome, CallOutcome::Done);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("attente")});
    EXPECT_EQ(number("n"), 100000);
}

// Where boxes answer themselves, a script failing in a loop shows one box
// after another: those must not keep it alive.
TEST_F(InterpreterTest, BoxesGiveNoTimeBackWhenThePolicySaysSo)
{
    whileBoxIsOpen = [this] { clock.now += 60000; };
    clock.step = 1;
    define("function f() for i = 1, 20000 do MessageBox('x') end end");
    Watchdog unattended = stop;
    unattended.restartAfterBox = false;
    const script::CallResult result = lua.callGlobal("f", unattended);
    EXPECT_EQ(result.outcome, CallOutcome::Stopped);
    EXPECT_TRUE(result.error.contains(QStringLiteral("script arrêté"))) << result.error.toStdString();
    EXPECT_LT(boxes.size(), 20000);

    // The window's policy: the same loop runs to its end.
    boxes.clear();
    EXPECT_EQ(lua.callGlobal("f", stop).outcome, CallOutcome::Done);
    EXPECT_EQ(boxes.size(), 20000);
}

TEST_F(InterpreterTest, AStopRequestEndsTheRunningCodeAsTheWatchdogDoes)
{
    const char* const shapes[] = {
        "function f() MessageBox('go') while true do end end",
        "function f() MessageBox('go') while true do pcall(function() while true do end end) end end",
        "function f() MessageBox('go') coroutine.wrap(function() while true do end end)() end",
    };
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        // Requested from inside the run, as a signal handler or a button would.
        whileBoxIsOpen = [this] { lua.requestStop(); };
        define(shape);
        const script::CallResult result = lua.callGlobal("f", ask);
        EXPECT_EQ(result.outcome, CallOutcome::Cancelled);
        EXPECT_TRUE(result.error.endsWith(QStringLiteral("script arrêté à la demande de l'utilisateur")))
            << result.error.toStdString();
        EXPECT_TRUE(questions.isEmpty());
    }
    // The request ends with the run it stopped: the next run goes on.
    whileBoxIsOpen = nullptr;
    define("function g() n = 0 for i = 1, 200000 do n = n + 1 end end");
    EXPECT_EQ(lua.callGlobal("g", ask).outcome, CallOutcome::Done);
    EXPECT_EQ(number("n"), 200000);
}

TEST_F(InterpreterTest, AbsentFunctionCostsNoAllocation)
{
    EXPECT_EQ(lua.callGlobal("Timer", stop).outcome, CallOutcome::Missing);
    const uint64_t before = lua.allocations();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(lua.callGlobal("Timer", stop).outcome, CallOutcome::Missing);
    EXPECT_EQ(lua.allocations(), before);
    EXPECT_EQ(lua_gettop(lua.state()), 0);
}

TEST_F(InterpreterTest, RepeatedFailuresLeaveNothingBehind)
{
    const char* const failures[] = {
        "function Timer() error('boom') end", "function Timer() local t return t.x end",
        "function Timer() error({}) end",
        "Timer = 5", // not callable
    };
    for (const char* failure : failures) {
        SCOPED_TRACE(failure);
        define(failure);
        for (int i = 0; i < 1000; ++i)
            lua.callGlobal("Timer", stop);
        lua_gc(lua.state(), LUA_GCCOLLECT, 0);
        const std::size_t before = lua.bytesInUse();
        for (int i = 0; i < 100000; ++i)
            ASSERT_EQ(lua.callGlobal("Timer", stop).outcome, CallOutcome::Failed);
        lua_gc(lua.state(), LUA_GCCOLLECT, 0);
        EXPECT_LT(lua.bytesInUse(), before + 16 * 1024);
        EXPECT_EQ(lua_gettop(lua.state()), 0);
    }
}

TEST_F(InterpreterTest, ErrorMessagesOfEveryKind)
{
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"function f() error('panne') end", "test:1: panne"},
        {"function f() error(42, 0) end", "42"},
        {"function f() error({}) end", "(erreur sans message : valeur de type table)"},
        // Globals guarded by a metatable that raises: the lookup itself fails, protected.
        {"f = nil setmetatable(_G, {__index = function(_, k) error('undefined ' .. k, 2) end})", "undefined f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        define(c.code);
        const script::CallResult result = lua.callGlobal("f", ask);
        EXPECT_EQ(result.outcome, CallOutcome::Failed);
        EXPECT_EQ(result.error, QString::fromUtf8(c.expected));
    }
}

TEST_F(InterpreterTest, LibrariesAndFunctionsAreThere)
{
    define("b = bit.bor(0x10, 3) x = bit.band(0xFFFFFFFF, 0xF0) s = string.format('%d', 7) "
           "kinds = type(MessageBox) .. type(ORBA_GetBoardStatus) .. type(ORBA_GetUserMem)");
    EXPECT_EQ(number("b"), 19);
    EXPECT_EQ(number("x"), 240);
    lua_getglobal(lua.state(), "kinds");
    EXPECT_STREQ(lua_tostring(lua.state(), -1), "functionfunctionfunction");
    lua_pop(lua.state(), 1);
}

TEST_F(InterpreterTest, AScriptThatHoardsMemoryGetsAnErrorInstead)
{
    const std::optional<QString> error = lua.runString(
        "local t, s = {}, string.rep('x', 1024 * 1024) for i = 1, 4096 do t[i] = s .. i end", "=test", ask);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, QStringLiteral("not enough memory"));
    lua_gc(lua.state(), LUA_GCCOLLECT, 0);
    define("ok = 1");
    EXPECT_EQ(number("ok"), 1);
}

TEST_F(InterpreterTest, ProtectedCallsStillCatchPlainErrors)
{
    define("a, b = pcall(error, 'x')\n"
           "c, d = xpcall(function() error('y', 0) end, function(e) return 'handled ' .. e end)\n"
           "local co = coroutine.create(function() error('z', 0) end)\n"
           "e, g = coroutine.resume(co)");
    lua_getglobal(lua.state(), "b");
    EXPECT_STREQ(lua_tostring(lua.state(), -1), "x");
    lua_getglobal(lua.state(), "d");
    EXPECT_STREQ(lua_tostring(lua.state(), -1), "handled y");
    lua_getglobal(lua.state(), "g");
    EXPECT_STREQ(lua_tostring(lua.state(), -1), "z");
    lua_pop(lua.state(), 3);
}

TEST_F(InterpreterTest, FilesWithAByteOrderMarkOrAnInterpreterLineLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        QByteArray text;
        const char* error; // the start of the message, or none
    } cases[] = {
        {"\xEF\xBB\xBFx = 5", nullptr},
        {"#!/usr/bin/lua\nx = 6", nullptr},
        {"\xEF\xBB\xBF#!/usr/bin/lua\nx = 7\nfunction (", ":3:"},
        {"x = \xEF\xBB\xBF", ":1:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString path = dir.filePath(QStringLiteral("script.lua"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        const std::optional<QString> error = lua.runFile(path, ask);
        if (c.error == nullptr) {
            EXPECT_FALSE(error) << error->toStdString();
        } else {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->startsWith(path + QLatin1String(c.error))) << error->toStdString();
        }
    }
    EXPECT_EQ(number("x"), 6); // a chunk that does not compile runs nothing
    const QString absent = dir.filePath(QStringLiteral("absent.lua"));
    EXPECT_EQ(lua.runFile(absent, ask), absent + QStringLiteral(": no such file"));
}

TEST_F(InterpreterTest, SyntaxErrorNamesTheChunkAndLine)
{
    const std::optional<QString> error = lua.runString("x = 1\nfunction (", "@script.lua", ask);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("script.lua:2:"))) << error->toStdString();
    EXPECT_EQ(lua_gettop(lua.state()), 0);
    // Checked alone, nothing runs: not even the lines before the mistake.
    EXPECT_EQ(lua.syntaxError("y = 1\nfunction (", "@script.lua"), error);
    EXPECT_FALSE(lua.syntaxError("y = 1", "@script.lua"));
    EXPECT_EQ(number("y"), 0);
    EXPECT_EQ(lua_gettop(lua.state()), 0);
}

TEST_F(InterpreterTest, AFunctionGetsItsArgumentsAsStringsAndItsResultsAreKept)
{
    define("function f(...) local a = {...} return select('#', ...), a[1], a[2], 2.5, true, nil, {} end\n"
           "callable = setmetatable({}, {__call = function(self, a) return a end})\n"
           "notAFunction = 3\n");
    const script::CallResult f =
        lua.callFunction(QStringLiteral("f"), {QStringLiteral("20001"), QStringLiteral("poste é")}, ask);
    EXPECT_EQ(f.outcome, CallOutcome::Done);
    EXPECT_EQ(f.returned, (QVariantList{2.0, QStringLiteral("20001"), QStringLiteral("poste é"), 2.5, true, QVariant(),
                                        QVariant()}));
    EXPECT_EQ(lua.callFunction(QStringLiteral("callable"), {QStringLiteral("x")}, ask).returned,
              QVariantList{QStringLiteral("x")});
    for (const char* missing : {"absent", "notAFunction"})
        EXPECT_EQ(lua.callFunction(QString::fromLatin1(missing), {}, ask).outcome, CallOutcome::Missing) << missing;
    define("function empty() end");
    const script::CallResult empty = lua.callFunction(QStringLiteral("empty"), {}, ask);
    EXPECT_EQ(empty.outcome, CallOutcome::Done);
    EXPECT_TRUE(empty.returned.isEmpty());
    EXPECT_EQ(lua_gettop(lua.state()), 0);
}

// Once asked, os.exit ends the run as a stop does, pcall or not, and says
// whether it asked for success; the process goes on.
TEST_F(InterpreterTest, OsExitEndsTheRunWithItsOutcome)
{
    lua.endRunOnExit();
    const struct {
        const char* exit;
        bool success;
    } cases[] = {
        {"os.exit()", true},       {"os.exit(0)", true},         {"os.exit(true)", true},
        {"os.exit(nil)", true},    {"os.exit(1)", false},        {"os.exit(2)", false},
        {"os.exit(false)", false}, {"os.exit('failed')", false}, {"pcall(os.exit, 3)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit);
        define((QByteArray("after = false function f() ") + c.exit + " after = true end").constData());
        const script::CallResult result = lua.callGlobal("f", ask);
        EXPECT_EQ(result.outcome, CallOutcome::Cancelled);
        EXPECT_EQ(lua.exitRequest(), std::optional<bool>(c.success));
        EXPECT_EQ(number("after"), 0);
    }
    // At the top level too; the next run starts without it.
    EXPECT_TRUE(lua.runString("os.exit(4)", "=test", ask));
    EXPECT_EQ(lua.exitRequest(), std::optional<bool>(false));
    define("x = 1");
    EXPECT_FALSE(lua.exitRequest());
}

TEST_F(InterpreterTest, FailuresTheBoardFunctionsReportAreCounted)
{
    // No board is bound: every call the board would answer fails.
    define("function f() MessageBox('not a failure') ORBA_SetOutput(1, 5) ORBA_SetUserMem(1, 2) "
           "ORBA_MoveSpeedAbsLocalBuf(1) ORBA_GetUserMem(0) end");
    EXPECT_EQ(lua.callGlobal("f", ask).outcome, CallOutcome::Done);
    EXPECT_EQ(lua.errorReports(), 3);
    EXPECT_EQ(lua.firstErrorReport(),
              QStringLiteral("[ORBA_SetOutput Script Error] Etat de sortie invalide (true ou false)"));
}

} // namespace

// os.execute and io.popen start their commands themselves: what the script
// sees of them is what Lua's own functions give.
TEST_F(InterpreterTest, CommandsRunAndTheirPipesReadAndWriteAsLuasOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("out.txt")));
    define("function f()\n"
           "  status = os.execute('exit 3')\n"
           "  shell = os.execute()\n"
           "  local p = io.popen('printf \"one\\\\ntwo\\\\n42 rest\"')\n"
           "  l1, l2, n = p:read('*l', '*l', '*n')\n"
           "  rest = p:read('*a')\n"
           "  eof = p:read('*l')\n"
           "  closed = p:close()\n"
           "  lines = ''\n"
           "  for line in io.popen('printf \"a\\\\nb\"'):lines() do lines = lines .. line .. ';' end\n"
           "  failed = select(3, io.popen('exit 5'):close())\n"
           "end\n");
    define(("function g() local w = io.popen('cat > " + out + "', 'w') w:write('x', 1) w:close() end").constData());
    ASSERT_EQ(lua.callGlobal("f", stop).outcome, CallOutcome::Done);
    EXPECT_EQ(number("status"), 3 << 8);
    EXPECT_EQ(number("shell"), 1);
    const auto text = [this](const char* global) {
        lua_getglobal(lua.state(), global);
        const QString value = lua_isstring(lua.state(), -1) ? QString::fromUtf8(lua_tostring(lua.state(), -1))
                                                            : QStringLiteral("(not a string)");
        lua_pop(lua.state(), 1);
        return value;
    };
    EXPECT_EQ(text("l1"), QStringLiteral("one"));
    EXPECT_EQ(text("l2"), QStringLiteral("two"));
    EXPECT_EQ(number("n"), 42);
    EXPECT_EQ(text("rest"), QStringLiteral(" rest"));
    EXPECT_EQ(text("eof"), QStringLiteral("(not a string)"));
    EXPECT_EQ(text("lines"), QStringLiteral("a;b;"));
    EXPECT_EQ(number("failed"), 5);
    lua_getglobal(lua.state(), "closed");
    EXPECT_TRUE(lua_toboolean(lua.state(), -1));
    lua_pop(lua.state(), 1);
    ASSERT_EQ(lua.callGlobal("g", stop).outcome, CallOutcome::Done);
    QFile written(QFile::decodeName(out));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("x1"));
}

// A stop, from another thread as from a signal, ends the wait for a command
// and the command with it; so does the watchdog.
TEST_F(InterpreterTest, AStopOrTheWatchdogEndsAWaitForACommandAndTheCommand)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
    const QByteArray child = "echo $$ > " + QFile::encodeName(pidFile) + "; exec sleep 30";
    const QByteArray shapes[] = {
        "function f() os.execute('" + child + "') after = 1 end",
        "function f() io.popen('" + child + "'):read('*a') after = 1 end",
        "function f() io.popen('" + child + "'):read('*l') after = 1 end",
    };
    const auto childGone = [&] {
        QFile file(pidFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const pid_t pid = pid_t(file.readAll().trimmed().toInt());
        return pid > 0 && ::kill(pid, 0) != 0;
    };
    for (const bool byWatchdog : {false, true}) {
        for (const QByteArray& shape : shapes) {
            SCOPED_TRACE(shape.toStdString() + (byWatchdog ? " (watchdog)" : " (stop)"));
            QFile::remove(pidFile);
            define(shape.constData());
            define("after = nil");
            std::thread stopper;
            // Slow enough for the command to say who it is first.
            if (byWatchdog)
                clock.step = 2;
            else
                stopper = std::thread([this] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    lua.requestStop();
                });
            const auto began = std::chrono::steady_clock::now();
            const script::CallResult result = lua.callGlobal("f", stop);
            const auto took = std::chrono::steady_clock::now() - began;
            if (stopper.joinable())
                stopper.join();
            clock.step = 0;
            EXPECT_EQ(result.outcome, byWatchdog ? CallOutcome::Stopped : CallOutcome::Cancelled);
            EXPECT_LT(took, std::chrono::seconds(5));
            EXPECT_EQ(number("after"), 0); // nil: the script went no further
            EXPECT_TRUE(childGone());
        }
    }
}

// The hook is the guard's: a script cannot take it away.
TEST_F(InterpreterTest, AScriptCannotRemoveTheHook)
{
    define("function f() debug.sethook() while true do end end");
    const script::CallResult result = lua.callGlobal("f", stop);
    EXPECT_EQ(result.outcome, CallOutcome::Failed);
    EXPECT_TRUE(result.error.contains(QStringLiteral("debug.sethook"))) << result.error.toStdString();
    clock.step = 100;
    define("function g() pcall(debug.sethook) while true do end end");
    EXPECT_EQ(lua.callGlobal("g", stop).outcome, CallOutcome::Stopped);
}

// Where the hook cannot act (Lua runs finalizers with hooks off), the
// watcher's thread finds the run held once its budget is up, on the real
// clock; the run ends as soon as the finalizer returns.
TEST_F(InterpreterTest, ARunHeldWhereTheHookCannotActIsFoundByTheWatcher)
{
    std::atomic<int> held{0};
    script::setHeldRunHandler([&held](const script::HeldRun& run) {
        ++held;
        run.guard->requestHeldStop();
    });
    define("function f()\n"
           "  local u = newproxy(true)\n"
           "  getmetatable(u).__gc = function() local t = os.time() while os.time() - t < 2 do end end\n"
           "  u = nil\n"
           "  collectgarbage()\n"
           "  after = 1\n"
           "end\n");
    Watchdog shortBudget = stop;
    shortBudget.budgetMs = 300;
    const script::CallResult result = lua.callGlobal("f", shortBudget);
    script::setHeldRunHandler({});
    EXPECT_EQ(held.load(), 1);
    EXPECT_EQ(result.outcome, CallOutcome::Held);
    EXPECT_TRUE(result.error.contains(QStringLiteral("la carte a été arrêtée"))) << result.error.toStdString();
    EXPECT_EQ(number("after"), 0);
}
