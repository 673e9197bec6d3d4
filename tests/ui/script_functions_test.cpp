// The functions scripts call, run in a real interpreter against the virtual
// board: what reaches the driver, what comes back, and what is reported.

#include "test_fixtures.h"

#include "board/entry_points.h"
#include "orba2_sim_control.h"
#include "script/interpreter.h"
#include "script/lua_api.h"
#include "support/precision_timer.h"

#include <QtTest>

#include <memory>

using testing_ui::MessageRecorder;
using testing_ui::VirtualBoard;

// Test case for the functions scripts call. init() gives each slot a fresh virtual board, a
// message recorder and a Lua interpreter. Each slot runs script text, then compares the driver
// calls and the shown boxes exactly. The data slots feed one row per case to the slot of the same
// name without the _data suffix.
class ScriptFunctionsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<VirtualBoard> board_;
    std::unique_ptr<MessageRecorder> messages_;
    std::unique_ptr<script::Interpreter> lua_;
    // Shared by every run() call and never changed, so all script code here runs under the same
    // watchdog settings.
    const script::Watchdog watchdog_{10000, false, QStringLiteral("test")};

    void run(const QString& code)
    {
        // In Lua, a chunk name starting with '=' is used as written in error messages, so any load
        // or runtime error reads "test:..." rather than quoting the source.
        const std::optional<QString> error = lua_->runString(code.toUtf8(), "=test", watchdog_);
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
    }

    // "caption|text" of every box shown.
    QStringList shown() const
    {
        // Entries keep the recorder's order, so a comparison against a list also checks the order
        // of the boxes.
        QStringList list;
        for (const testing_ui::RecordedMessage& message : messages_->messages())
            list << message.caption + QLatin1Char('|') + message.text;
        return list;
    }

    // What an expression returns, comma separated: "" for no value, "nil"
    // for an explicit nil.
    QString results(const QString& expression)
    {
        // Works on the raw state with luaL_loadstring and lua_pcall, so the watchdog_ that run()
        // passes is not used here.
        lua_State* L = lua_->state();
        // Prefixing "return" leaves every value of the expression on the stack, e.g. "return
        // ORBA_GetBoardStatus(0x44)".
        const QByteArray code = "return " + expression.toUtf8();
        // On a load or call failure, the error message is the top stack value. LUA_MULTRET keeps
        // every result, however many the function gives.
        if (luaL_loadstring(L, code.constData()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            const QString error = QString::fromUtf8(lua_tostring(L, -1));
            // The result loop reads from index 1, so the stack must start empty. Each path ends by
            // clearing it to keep that true for the next call.
            lua_settop(L, 0);
            return QStringLiteral("error: ") + error;
        }
        QStringList values;
        for (int i = 1; i <= lua_gettop(L); ++i)
            values << (lua_isnil(L, i) ? QStringLiteral("nil") : QString::fromUtf8(lua_tostring(L, i)));
        lua_settop(L, 0);
        // No results join to "", and two results give e.g. "111,555". This is how "no value" is
        // told apart from "nil".
        return values.join(QLatin1Char(','));
    }

private slots:
    void init()
    {
        // The board comes first, because the connect call and the interpreter below both need it.
        board_ = std::make_unique<VirtualBoard>("[board]\nlocked=0\n");
        orba2sim_set_live_patterns(0);
        // The connect must succeed, or every later driver call would be tested against an
        // unconnected board.
        QCOMPARE(board::driverCall(_ORBA_Connect, 0), 1);
        messages_ = std::make_unique<MessageRecorder>();
        lua_ = std::make_unique<script::Interpreter>();
        QVERIFY(lua_->isReady());
        // Drops the connect call and anything done while the interpreter was set up, so calls()
        // holds only what the tested script sends.
        board_->clearTrace();
    }

    void cleanup()
    {
        // Tears down in the reverse order of init(), so the interpreter is gone before the board
        // it talks to.
        lua_.reset();
        messages_.reset();
        board_.reset();
    }

    void argumentsReachTheDriverOrAreReported_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("boxes");
        // Each row is named by its own code. Expected calls and boxes default to empty, meaning
        // "nothing reaches the driver" and "nothing is shown".
        const auto row = [](const char* code, QStringList calls, QStringList boxes = {}) {
            QTest::newRow(code) << QString::fromUtf8(code) << calls << boxes;
        };
        const QString output = QStringLiteral("ORBA_SetOutput Script Error|");
        const QString analog = QStringLiteral("ORBA_SetAnalog Script Error|");
        const QString message = QStringLiteral("Script Message|");

        // A third argument of true picks the buffered entry point. With a fourth argument the flag
        // is ignored and the direct call is made.
        row("ORBA_SetOutput(3, true)", {"_ORBA_SetOutput(3, 1) = 1"});
        row("ORBA_SetOutput(3, true, true)", {"_ORBA_SetOutputBuf(3, 1) = 1"});
        row("ORBA_SetOutput(3, true, false)", {"_ORBA_SetOutput(3, 1) = 1"});
        row("ORBA_SetOutput(3, true, true, 0)", {"_ORBA_SetOutput(3, 1) = 1"});
        // The output number is converted: '3' goes out as 3 and 2.5 as 2.
        row("ORBA_SetOutput('3', false)", {"_ORBA_SetOutput(3, 0) = 1"});
        row("ORBA_SetOutput(2.5, false)", {"_ORBA_SetOutput(2, 0) = 1"});
        row("ORBA_SetOutput(3, 1)", {}, {output + "Etat de sortie invalide (true ou false)"});
        row("ORBA_SetOutput(3, true, 1)", {}, {output + "Indicateur de bufferisation invalide"});
        // Both arguments are bad, yet only the number is reported: one box per call, and the
        // number is checked first.
        row("ORBA_SetOutput('x', 1)", {}, {output + "Numéro de sortie invalide"});
        // A report does not stop the script.
        row("ORBA_SetOutput(3, 1) ORBA_SetOutput(4, true)", {"_ORBA_SetOutput(4, 1) = 1"},
            {output + "Etat de sortie invalide (true ou false)"});

        // 0xFFFFFFFF wraps to a signed 32-bit value and reaches the driver as -1.
        row("ORBA_SetOutputAll(0xFFFFFFFF)", {"_ORBA_SetOutputAll(-1) = 1"});
        // A bad mask here is dropped silently: no call and no box.
        row("ORBA_SetOutputAll('abc')", {});
        row("ORBA_SetOutputAllBuf(5)", {"_ORBA_SetOutputAllBuf(5) = 1"});
        row("ORBA_SetOutputAllBuf()", {}, {"ORBA_SetOutputAllBuf Script Error|Numéro d'entrée invalide"});

        row("ORBA_SetAnalog(1, 512)", {"_ORBA_SetAnalog(1, 512) = 1"});
        // Unlike ORBA_SetOutput, the buffer flag is numeric: 1 buffers, 0 does not, and true alone
        // is reported. A fourth argument again means the direct call.
        row("ORBA_SetAnalog(2, 100, 1)", {"_ORBA_SetAnalogBuf(2, 100) = 1"});
        row("ORBA_SetAnalog(2, 100, 0)", {"_ORBA_SetAnalog(2, 100) = 1"});
        row("ORBA_SetAnalog(2, 100, true, 5)", {"_ORBA_SetAnalog(2, 100) = 1"});
        row("ORBA_SetAnalog(2, 100, true)", {}, {analog + "Indicateur de bufferisation invalide"});
        row("ORBA_SetAnalog(nil, 'y')", {}, {analog + "Numéro de sortie analogique invalide"});
        row("ORBA_SetAnalog(1)", {}, {analog + "Valeur de sortie invalide"});

        row("ORBA_MoveAsyncAbs(1, 100, 200, 1000, 300, 5000)",
            {"_ORBA_MoveProfileAbsAsync(1, 100, 200, 1000, 300, 5000) = 1"});
        // Exactly six arguments are needed; five give only the argument error.
        row("ORBA_MoveAsyncAbs(1, 100, 200, 1000, 300)", {}, {message + "Erreur arguments LUA_ORBA_MoveAsyncAbs"});
        // Ordered like the arguments, so replacing argument bad with a string gives message bad.
        // For example, bad = 2 gives "ORBA_MoveAsyncAbs(1, 100, '?', 1000, 300, 5000)" and "Accel
        // invalide".
        const char* const asyncInvalid[6] = {"Axes invalides", "Start/Stop Speed invalide",
                                             "Accel invalide", "Speed invalide",
                                             "Decel invalide", "Target invalide"};
        for (int bad = 0; bad < 6; ++bad) {
            QStringList args{"1", "100", "200", "1000", "300", "5000"};
            args[bad] = QStringLiteral("'?'");
            const QByteArray code = "ORBA_MoveAsyncAbs(" + args.join(", ").toUtf8() + ")";
            QTest::newRow(code.constData())
                << QString::fromUtf8(code) << QStringList{} << QStringList{message + asyncInvalid[bad]};
        }

        // Axis mask 1 reads one coordinate. The unused slots go out as 0 and the last as null.
        row("ORBA_MoveSpeedAbsLocalBuf(1, 5000, 1000)",
            {"_ORBA_MoveSpeedAbsLocalBuf(1, 5000, 1000, 0, 0, 0, 0, null) = 1"});
        row("ORBA_MoveSpeedAbsLocalBuf(3, 5000, 1000)", {}, {message + "Coordonnée Y attendue mais non trouvée"});
        row("ORBA_MoveSpeedAbsLocalBuf(nil, 1, 5)", {}, {message + "Axes invalides"});
        row("ORBA_MoveSpeedAbsLocalBuf(1, 1, nil)", {}, {message + "Destination X invalide"});
        // Coordinates sit at fixed places after the speed, one per axis bit. A place whose bit is
        // clear is not read, so under mask 5 (bits 0 and 2) 'skip' goes out as 0 while 10 and 30
        // pass.
        row("ORBA_MoveProfileAbsBuf(5, 2000, 10, 'skip', 30)",
            {"_ORBA_MoveProfileAbsBuf(5, 2000, 10, 0, 30, 0, 0, 0) = 1"});
        // Mask 31 asks for five coordinates, but only four follow the speed.
        row("ORBA_MoveProfileAbsBuf(31, 2000, 1, 2, 3, 4)", {}, {message + "Coordonnée B attendue mais non trouvée"});
        row("ORBA_MoveProfileAbsBuf(12, 2000, 1, 2, nil, 4)", {}, {message + "Coordonnée Z attendue mais non trouvée"});
        // The text names ORBA_MoveSpeedAbsLocalBuf; the row holds that text exactly.
        row("ORBA_MoveProfileAbsBuf(1, 2000)", {}, {message + "Erreur arguments ORBA_MoveSpeedAbsLocalBuf"});
        row("ORBA_MoveProfileAbsBuf(1, 'v', 5)", {}, {message + "Speed invalide"});

        row("ORBA_StopAxes(3)", {"_ORBA_SlowStopMotors(3) = 1"});
        row("ORBA_StopAxes()", {}, {"ORBA_StopAxes Script Error|Axes to stop value invalide"});
        row("ORBA_WaitBuf(250)", {"_ORBA_WaitBuf(250) = 1"});
        // A bad wait time is dropped silently, like the bad mask of ORBA_SetOutputAll.
        row("ORBA_WaitBuf('x')", {});
        row("ORBA_FreezeBuf() ORBA_Unfreeze()", {"_ORBA_FreezeBuf() = 1", "_ORBA_Unfreeze() = 1"});
        row("ORBA_MoveSpeedAbsLocalBuf(1, 5000, 10) ORBA_FlushLocalBuf()",
            {"_ORBA_MoveSpeedAbsLocalBuf(1, 5000, 10, 0, 0, 0, 0, null) = 1", "_ORBA_FlushLocalBuf() = 1"});
        row("ORBA_SetOverrideStateBuf(1) ORBA_SetOverrideValue(150)",
            {"_ORBA_SetOverrideStateBuf(1) = 1", "_ORBA_SetOverrideValue(150) = 1"});
        row("ORBA_SetOverrideStateBuf(true)", {}, {"ORBA_SetOverrideStateBuf Script Error|Override state invalide"});
        row("ORBA_SetOverrideValue()", {}, {"ORBA_SetOverrideValue Script Error|Override value invalide"});
        row("ORBA_SetTHCTarget(300)", {"_ORBA_SetTHCTarget(300) = 1"});
        row("ORBA_SetTHCTarget({})", {}, {"ORBA_SetTHCTarget Script Error|THC Target invalide"});

        // The first argument must be a boolean. The second becomes 1 only for true, so a numeric 1
        // goes out as 0.
        row("ORBA_SetTHCState(true)", {"_ORBA_SetTHCStateBuf(1, 0) = 1"});
        row("ORBA_SetTHCState(false, true)", {"_ORBA_SetTHCStateBuf(0, 1) = 1"});
        row("ORBA_SetTHCState(true, 1)", {"_ORBA_SetTHCStateBuf(1, 0) = 1"});
        row("ORBA_SetTHCState(1)", {}, {message + "Etat THC invalide"});

        // The two trailing flags default to 0 and count only as booleans: 1 goes out as 0 and true
        // as 1. A state of 2 goes out as 1.
        row("ORBA_WaitInputStateBuf(5, 1, 1000)", {"_ORBA_WaitInputStateBuf(5, 1, 1000, 0, 0) = 1"});
        row("ORBA_WaitInputStateBuf(5, 0, 0, true, false)", {"_ORBA_WaitInputStateBuf(5, 0, 0, 1, 0) = 1"});
        row("ORBA_WaitInputStateBuf(5, 2, 100, 1, true)", {"_ORBA_WaitInputStateBuf(5, 1, 100, 0, 1) = 1"});
        row("ORBA_WaitInputStateBuf(5, 1)", {},
            {message + "Erreur arguments ORBA_WaitInputStateBuf(Input, State, timeout)"});
        row("ORBA_WaitInputStateBuf('a', 1, 1)", {}, {message + "Numero d'entrée invalide invalide"});
        row("ORBA_WaitInputStateBuf(5, true, 1)", {}, {message + "Valeur état invalide"});
        row("ORBA_WaitInputStateBuf(5, 1, 'x')", {}, {message + "Valeur TimeOut invalide"});

        row("ORBA_SetUserMem(3, 42)", {"_ORBA_WriteUserMem(3, 42) = 1"});
        // The value is rounded with halves going to the even neighbour (2.5 to 2, 3.5 to 4, -2.5
        // to -2). Surrounding spaces and a hex prefix are accepted, and 2^31 wraps to the lowest
        // 32-bit value.
        row("ORBA_SetUserMem(3, 2.5)", {"_ORBA_WriteUserMem(3, 2) = 1"});
        row("ORBA_SetUserMem(3, 3.5)", {"_ORBA_WriteUserMem(3, 4) = 1"});
        row("ORBA_SetUserMem(3, -2.5)", {"_ORBA_WriteUserMem(3, -2) = 1"});
        row("ORBA_SetUserMem(3, ' 0x10 ')", {"_ORBA_WriteUserMem(3, 16) = 1"});
        row("ORBA_SetUserMem(3, 2^31)", {"_ORBA_WriteUserMem(3, -2147483648) = 1"});
        row("ORBA_SetUserMem('n', 1)", {}, {"ORBA_SetUserMem Script Error|UserMemory number invalid"});
        row("ORBA_SetUserMem(1)", {}, {"ORBA_SetUserMem Script Error|Invalid user memory value"});

        row("ORBA_GetBoardStatus()", {}, {message + "Erreur arguments ORBA_GetBoardStatus(STATUS_BIT...)"});
        row("ORBA_GetBoardStatus(1, 'x')", {}, {message + "Parametre ORBA_GetBoardStatus invalide"});

        row("MessageBox('Bonjour')", {}, {message + "Bonjour"});
        // Numbers are shown as Lua prints them, and no argument shows a box with empty text.
        row("MessageBox(12.5)", {}, {message + "12.5"});
        row("MessageBox()", {}, {message});
        // A lone byte 233 is not valid UTF-8, yet it shows the same text as the two-byte UTF-8
        // form below.
        row("MessageBox('Temp\\233rature')", {}, {message + "Température"}); // a script saved in Latin-1
        row("MessageBox('Temp\\195\\169rature')", {}, {message + "Température"});
    }

    void argumentsReachTheDriverOrAreReported()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, boxes);
        // The trace and the boxes are compared as whole ordered lists, so any extra call or box
        // fails the row.
        run(code);
        QCOMPARE(board_->calls(), calls);
        QCOMPARE(shown(), boxes);
    }

    void driverFailuresAreReportedWhereTheyMatter_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("box");
        // The row name is also the entry point made to fail. An empty box means the function
        // ignores that failure.
        const auto row = [](const char* entry, const char* code, const char* box) {
            QTest::newRow(entry) << QByteArray(entry) << QString::fromUtf8(code) << QString::fromUtf8(box);
        };
        row("_ORBA_SetOutputAllBuf", "ORBA_SetOutputAllBuf(1)",
            "ORBA_SetOutputAllBuf Script Error|Erreur lors de l'appel ORBA_SetOutputAllBuf");
        row("_ORBA_SetAnalog", "ORBA_SetAnalog(1, 5)",
            "ORBA_SetAnalog Script Error|Erreur lors de l'appel ORBA_SetAnalog");
        row("_ORBA_SetAnalogBuf", "ORBA_SetAnalog(1, 5, 1)",
            "ORBA_SetAnalog Script Error|Erreur lors de l'appel ORBA_SetAnalog");
        row("_ORBA_MoveSpeedAbsLocalBuf", "ORBA_MoveSpeedAbsLocalBuf(1, 100, 5)",
            "Script Message|Erreur traitement ORBA_MoveSpeedAbsLocalBuf");
        row("_ORBA_MoveProfileAbsBuf", "ORBA_MoveProfileAbsBuf(1, 100, 5)",
            "Script Message|Erreur traitement ORBA_MoveProfileAbsBuf");
        row("_ORBA_SlowStopMotors", "ORBA_StopAxes(1)", "ORBA_StopAxes Script Error|Erreur traitement ORBA_StopAxes");
        row("_ORBA_FreezeBuf", "ORBA_FreezeBuf()", "ORBA_FreezeBuf Script Error|Erreur traitement ORBA_FreezeBuf");
        row("_ORBA_SetOverrideStateBuf", "ORBA_SetOverrideStateBuf(1)",
            "ORBA_SetOverrideStateBuf Script Error|Erreur traitement ORBA_SetOverrideStateBuf");
        row("_ORBA_SetOverrideValue", "ORBA_SetOverrideValue(100)",
            "ORBA_SetOverrideValue Script Error|Erreur traitement ORBA_SetOverrideValue");
        row("_ORBA_FlushLocalBuf", "ORBA_FlushLocalBuf()",
            "ORBA_FlushLocalBuf Script Error|Erreur traitement ORBA_FlushLocalBuf");
        row("_ORBA_Unfreeze", "ORBA_Unfreeze()", "ORBA_Unfreeze Script Error|Erreur traitement ORBA_Unfreeze");
        row("_ORBA_SetTHCTarget", "ORBA_SetTHCTarget(1)",
            "ORBA_SetTHCTarget Script Error|Erreur traitement ORBA_SetTHCTarget");
        row("_ORBA_SetOutput", "ORBA_SetOutput(1, true)",
            "ORBA_SetOutput Script Error|Erreur lors de l'appel ORBA_SetOutput");
        row("_ORBA_SetOutputBuf", "ORBA_SetOutput(1, true, true)",
            "ORBA_SetOutput Script Error|Erreur lors de l'appel ORBA_SetOutput");
        row("_ORBA_WriteUserMem", "ORBA_SetUserMem(1, 1)",
            "ORBA_SetUserMem Script Error|Erreur traitement ORBA_SetUserMem");
        // Results these functions do not look at.
        row("_ORBA_SetOutputAll", "ORBA_SetOutputAll(1)", "");
        row("_ORBA_WaitBuf", "ORBA_WaitBuf(1)", "");
        row("_ORBA_SetTHCStateBuf", "ORBA_SetTHCState(true)", "");
        row("_ORBA_WaitInputStateBuf", "ORBA_WaitInputStateBuf(1, 1, 1)", "");
        row("_ORBA_MoveProfileAbsAsync", "ORBA_MoveAsyncAbs(1, 100, 100, 1000, 100, 50)", "");
    }

    void driverFailuresAreReportedWhereTheyMatter()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, code);
        QFETCH(QString, box);
        // Only the named entry point fails, and only in this row, since init() builds a fresh
        // board.
        QVERIFY(orba2sim_set_fail(entry.constData(), 1));
        run(code);
        const QStringList calls = board_->calls();
        // A failure gives exactly one call: no retry, and nothing sent after it.
        QCOMPARE(calls.size(), 1);
        QVERIFY2(calls[0].startsWith(entry + "(") && calls[0].endsWith(" = 0"), qPrintable(calls[0]));
        // An empty expected text stands for "no box at all", not for one box with empty text.
        QCOMPARE(shown(), box.isEmpty() ? QStringList{} : QStringList{box});
    }

    void valuesComeBack_data()
    {
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        // An empty failing value means no entry point is made to fail.
        const auto row = [](const char* name, const char* failing, const char* expression, const char* expected) {
            QTest::newRow(name) << QByteArray(failing) << QString::fromUtf8(expression) << QString::fromUtf8(expected);
        };
        row("user memory", "", "ORBA_GetUserMem(7)", "12345");
        // Cell 7.5 rounds to 8, which valuesComeBack fills with 888.
        row("user memory, cell rounded", "", "ORBA_GetUserMem(7.5)", "888");
        row("user memory, bad cell", "", "ORBA_GetUserMem('x')", "nil");
        row("user memory, failed read", "_ORBA_ReadUserMem", "ORBA_GetUserMem(7)", "nil");
        row("analog", "", "ORBA_GetAnalog(2)", "512");
        row("analog, no argument", "", "ORBA_GetAnalog()", "nil");
        row("analog, failed read", "_ORBA_GetAnalog", "ORBA_GetAnalog(2)", "nil");
        // Raw inputs are set to 0x4, bit 2, so input 3 reads 1 and input 1 reads 0: input n is bit
        // n-1.
        row("input on", "", "ORBA_GetInput(3)", "1");
        row("input off", "", "ORBA_GetInput(1)", "0");
        // No value at all, where the two reads above give nil.
        row("input, no argument", "", "ORBA_GetInput()", "");
        row("input, failed read", "_ORBA_GetInput", "ORBA_GetInput(3)", "");
        row("buffer free", "", "ORBA_GetBufferFree()", "1000");
        row("buffer free, failed read", "_ORBA_GetBufferStatus", "ORBA_GetBufferFree()", "nil");
        // Values come in ascending bit order, not argument order. Bit 0x4 gives 111 and 0x40 gives
        // 555, so (0x40, 0x4) and 0x44 both give "111,555". Likewise 0x2000 gives 250, 0x4000
        // gives 66 and 0x8000 gives 77.
        row("status in selector order", "", "ORBA_GetBoardStatus(0x40, 0x4)", "111,555");
        row("status, bits in one argument", "", "ORBA_GetBoardStatus(0x44)", "111,555");
        row("status, THC target and encoder", "", "ORBA_GetBoardStatus(0x8000, 0x2000)", "250,77");
        row("status, keyboard between", "", "ORBA_GetBoardStatus(0x4, 0x4000, 0x8000)", "111,66,77");
        // A bit with no answer adds no value, so two bits give one result here.
        row("status, unanswered bit", "", "ORBA_GetBoardStatus(0x100000, 0x4)", "111");
        row("status, failed read", "_ORBA_GetBoardStatus", "ORBA_GetBoardStatus(1, 2)", "");
        row("async move gives its target", "", "ORBA_MoveAsyncAbs(1, 100, 100, 1000, 100, 0)", "0");
        // The function returns its last argument, whatever it is: the target with six arguments,
        // and a seventh (7, or nil) when given.
        row("async move gives its last argument", "", "ORBA_MoveAsyncAbs(1, 100, 100, 1000, 100, 0, 7)", "7");
        row("async move, a last nil", "", "ORBA_MoveAsyncAbs(1, 100, 100, 1000, 100, 0, nil)", "nil");
        row("async move, refused", "_ORBA_MoveProfileAbsAsync", "ORBA_MoveAsyncAbs(1, 100, 100, 1000, 100, 50)", "");
        row("a command gives nothing", "", "ORBA_SetOutput(1, true)", "");
    }

    void valuesComeBack()
    {
        QFETCH(QByteArray, failing);
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        orba2sim_set_user_memory(7, 12345);
        orba2sim_set_user_memory(8, 888);
        orba2sim_set_analog_input(2, 512);
        orba2sim_set_raw_inputs(0x4);
        orba2sim_set_keyboard(66);
        orba2sim_set_encoder(77);
        // Mask 0x11, with 111 and 555 in the first and last of the five slots, gives the positions
        // that status bits 0x4 and 0x40 read back.
        QCOMPARE(board::driverCall(_ORBA_WritePosition, 0x11, 111, 0, 0, 0, 555), 1);
        QCOMPARE(board::driverCall(_ORBA_SetTHCTarget, 250), 1);
        // The failure is set after the fixture so that the setup calls above still succeed.
        if (!failing.isEmpty())
            QVERIFY(orba2sim_set_fail(failing.constData(), 1));
        QCOMPARE(results(expression), expected);
        // No read reports anything, even when its driver call fails.
        QCOMPARE(shown(), QStringList{});
    }

    void absentOptionalEntryPointIsNotCalled()
    {
        // The entry point is a pointer that can be null. Clearing it lets the script see it as
        // absent.
        const auto saved = _ORBA_SetTHCStateBuf;
        _ORBA_SetTHCStateBuf = nullptr;
        run(QStringLiteral("ORBA_SetTHCState(true, true)"));
        // Restored before any QCOMPARE, because a failed comparison returns at once and would
        // leave the pointer null for later tests.
        _ORBA_SetTHCStateBuf = saved;
        QCOMPARE(board_->calls(), QStringList{});
        QCOMPARE(shown(), QStringList{});
    }

    void tickCountIsTheTimersMilliseconds()
    {
        // The timer is initialised just before the first read, so the first tick count is expected
        // under 50.
        QVERIFY(aTimer.InitTimer(true));
        const double first = results(QStringLiteral("ORBA_GetTickCount()")).toDouble();
        QTest::qSleep(60);
        const double second = results(QStringLiteral("ORBA_GetTickCount()")).toDouble();
        QVERIFY2(first >= 0 && first < 50, qPrintable(QString::number(first)));
        // After a 60 ms sleep, the difference must be at least 55 and under 2000, which leaves
        // room for a slow machine.
        QVERIFY2(second - first >= 55 && second - first < 2000, qPrintable(QString::number(second - first)));
        // Reading the tick count must not call the driver.
        QCOMPARE(board_->calls(), QStringList{});
    }
};

// Runs without a GUI application. Boxes go to the MessageRecorder, not to windows.
QTEST_GUILESS_MAIN(ScriptFunctionsTest)
#include "script_functions_test.moc"
