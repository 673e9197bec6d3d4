// The script host with a real "script.lua" in a scratch working directory,
// against the virtual board: loading, reloading, launches, the tick hook and
// the watchdog, as the user and the board see them.

#include "../common/stepping_clock.h"
#include "test_fixtures.h"

#include "board/entry_points.h"
#include "orba2_sim_control.h"
#include "script/lua_api.h"
#include "script/script_file.h"
#include "script/script_host.h"
#include "support/clock.h"
#include "support/ending.h"
#include "support/message_service.h"
#include "ui/tick_timer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <functional>
#include <memory>

#include <sys/stat.h>

using testing_ui::VirtualBoard;

namespace {

using testing_common::SteppingClock;

// Each load of this script counts itself in user memory cell 0; Script1
// counts its runs in a global and shows it in cell 1, Script2 shows that
// global in cell 2, Timer counts its ticks in cell 3.
const char* const kCountingScript = R"(
ORBA_SetUserMem(0, (ORBA_GetUserMem(0) or 0) + 1)
function Script1() n = (n or 0) + 1 ORBA_SetUserMem(1, n) end
function Script2() ORBA_SetUserMem(2, n or -1) end
function Timer() t = (t or 0) + 1 ORBA_SetUserMem(3, t) end
)";

} // namespace

class ScriptHostTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString previousDir_;
    std::unique_ptr<VirtualBoard> board_;
    std::unique_ptr<script::ScriptHost> host_;
    SteppingClock clock_;
    QDateTime written_;

    std::unique_ptr<testing_ui::MessageRecorder> messages_;

    // Writes script.lua with a given last-write time (seconds after the first write).
    void writeScript(const char* text, qint64 secondsLater = 0)
    {
        QFile file(QString::fromLatin1(script::kScriptFileName));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.flush();
        QVERIFY(file.setFileTime(written_.addSecs(secondsLater), QFileDevice::FileModificationTime));
    }

    void setScriptTime(qint64 milliseconds)
    {
        QFile file(QString::fromLatin1(script::kScriptFileName));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written_.addMSecs(milliseconds), QFileDevice::FileModificationTime));
    }

    int32_t cell(int number) const { return orba2sim_get_user_memory(number); }

    void start(const char* text)
    {
        if (text != nullptr)
            writeScript(text);
        host_ = std::make_unique<script::ScriptHost>();
        host_->start();
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        previousDir_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_->path()));
        written_ = QDateTime::currentDateTime().addSecs(-3600);

        board_ = std::make_unique<VirtualBoard>("[board]\nlocked=0\n");
        QCOMPARE(board::driverCall(_ORBA_Connect, 0), 1);
        board_->clearTrace();

        messages_ = std::make_unique<testing_ui::MessageRecorder>();
    }

    void cleanup()
    {
        host_.reset();
        messages_.reset();
        support::setClock(nullptr);
        board_.reset();
        QVERIFY(QDir::setCurrent(previousDir_));
        dir_.reset();
    }

    void bothInterpretersLoadAndKeepTheirOwnGlobals()
    {
        start(kCountingScript);
        QCOMPARE(messages_->boxes(), QStringList{});
        QCOMPARE(cell(0), 2); // top level ran once in each interpreter

        host_->launch("Script1");
        host_->launch("Script1");
        host_->launch("Script2");
        QCOMPARE(cell(0), 2); // unchanged file: no reload
        QCOMPARE(cell(1), 2);
        QCOMPARE(cell(2), 2); // Script2 sees what Script1 left

        for (int i = 0; i < 3; ++i)
            host_->callTimer();
        QCOMPARE(cell(3), 3);
        QCOMPARE(messages_->boxes(), QStringList{});
    }

    void aChangedFileIsReloadedBeforeTheLaunch_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::newRow("saved later") << qint64(10000);
        // Neither is ever ignored: the user just saved and expects it to run.
        QTest::newRow("within the same second") << qint64(300);
        QTest::newRow("replaced by an older file") << qint64(-86400000);
    }

    void aChangedFileIsReloadedBeforeTheLaunch()
    {
        QFETCH(qint64, milliseconds);
        start(kCountingScript);
        host_->launch("Script1");
        QCOMPARE(cell(1), 1);

        writeScript(R"(
ORBA_SetUserMem(0, (ORBA_GetUserMem(0) or 0) + 1)
function Script1() ORBA_SetUserMem(1, 100) end
function Script2() ORBA_SetUserMem(2, n or -1) end
function Timer() ORBA_SetUserMem(3, -5) end
)");
        setScriptTime(milliseconds);
        host_->launch("Script2");
        QCOMPARE(cell(0), 3);  // top level ran again, in the launch interpreter only
        QCOMPARE(cell(2), -1); // a fresh interpreter: the old globals are gone
        host_->launch("Script1");
        QCOMPARE(cell(0), 3); // once is enough
        QCOMPARE(cell(1), 100);

        // The timer interpreter keeps the script it started with.
        host_->callTimer();
        QCOMPARE(cell(3), 1);
        QCOMPARE(messages_->boxes(), QStringList{});
    }

    void aScriptThatFailsToLoadIsReportedAtEveryAttempt_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("error");
        QTest::newRow("syntax") << QByteArray("function Script1()\n  ORBA_SetUserMem(1, 7)\nend end\n")
                                << QStringLiteral("Error|script.lua:3: '<eof>' expected near 'end'");
        // Stops half way, with Script1 already defined: it is not called all the same.
        QTest::newRow("run time") << QByteArray("function Script1() ORBA_SetUserMem(1, 7) end\nerror('oups')\n")
                                  << QStringLiteral("Error|script.lua:2: oups");
    }

    void aScriptThatFailsToLoadIsReportedAtEveryAttempt()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, error);
        start(script.constData());
        QCOMPARE(messages_->boxes(), (QStringList{error, error}));

        // The age of a failed load is not kept: each launch tries again, and
        // never calls into a file that did not run to its end.
        messages_->clear();
        host_->launch("Script1");
        host_->launch("Script1");
        const QString notCalled = error + QStringLiteral("\n\nScript1 n'a pas été appelée.");
        QCOMPARE(messages_->boxes(), (QStringList{notCalled, notCalled}));
        QCOMPARE(cell(1), 0);

        messages_->clear();
        writeScript(kCountingScript, 60);
        host_->launch("Script1");
        QCOMPARE(messages_->boxes(), QStringList{});
        QCOMPARE(cell(1), 1);
    }

    // A script.lua that is no script is refused before anything of it is
    // read: a FIFO would hang the window, a huge file exhaust its memory.
    void aScriptFileThatIsNoScriptIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("fifo") << "fifo" << QStringLiteral("Error|script.lua is not a regular file");
        QTest::newRow("directory") << "directory" << QStringLiteral("Error|script.lua is not a regular file");
        QTest::newRow("too large") << "too large"
                                   << QStringLiteral("Error|script.lua is larger than 16 MiB: not a script");
    }

    void aScriptFileThatIsNoScriptIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const QString name = QString::fromLatin1(script::kScriptFileName);
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(script::kScriptFileName, 0600), 0);
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkdir(name));
        } else {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(script::kMaxScriptBytes + 1));
        }
        start(nullptr);
        QCOMPARE(messages_->boxes(), (QStringList{error, error}));
        messages_->clear();
        host_->launch("Script1");
        QCOMPARE(messages_->boxes(), QStringList{error + QStringLiteral("\n\nScript1 n'a pas été appelée.")});
    }

    void errorsOfALaunchedFunctionAreShown()
    {
        start("function Script1() local cfg = nil return cfg.speed end");
        host_->launch("Script1");
        host_->launch("Script3");
        QCOMPARE(messages_->boxes(), (QStringList{
                                         "Error|script.lua:1: attempt to index local 'cfg' (a nil value)",
                                         QStringLiteral("Error|La fonction Script3 n'est pas définie dans script.lua."),
                                     }));
    }

    void withoutAScriptNothingHappens()
    {
        start(nullptr);
        QVERIFY(host_->isStarted());
        host_->launch("Script1");
        host_->callTimer();
        QCOMPARE(messages_->boxes(), QStringList{});
        QCOMPARE(board_->calls(), QStringList{});
    }

    void aDeletedScriptStopsLaunchesButNotTheTimer()
    {
        start(kCountingScript);
        QVERIFY(QFile::remove(QString::fromLatin1(script::kScriptFileName)));
        host_->launch("Script1");
        host_->callTimer();
        QCOMPARE(cell(1), 0);
        QCOMPARE(cell(3), 1);
        QCOMPARE(messages_->boxes(), QStringList{});
    }

    void aFailingOrMissingTimerCostsNothing_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("failing") << QByteArray("function Timer() ORBA_SetUserMem(5, 1) error('panne') end");
        QTest::newRow("missing") << QByteArray("function Script1() end");
    }

    void aFailingOrMissingTimerCostsNothing()
    {
        QFETCH(QByteArray, script);
        start(script.constData());
        const script::Interpreter* timer = host_->timerInterpreter();
        for (int i = 0; i < 2000; ++i)
            host_->callTimer();
        lua_gc(timer->state(), LUA_GCCOLLECT, 0);
        const std::size_t bytes = timer->bytesInUse();
        const uint64_t allocations = timer->allocations();
        for (int i = 0; i < 100000; ++i)
            host_->callTimer();
        lua_gc(timer->state(), LUA_GCCOLLECT, 0);
        QVERIFY2(timer->bytesInUse() < bytes + 16 * 1024,
                 qPrintable(QStringLiteral("%1 -> %2 bytes").arg(bytes).arg(timer->bytesInUse())));
        QCOMPARE(lua_gettop(timer->state()), 0);
        if (QByteArray(QTest::currentDataTag()) == "missing")
            QCOMPARE(timer->allocations(), allocations);
        else
            QCOMPARE(cell(5), 1); // it did run
        QCOMPARE(messages_->boxes(), QStringList{});
    }

    void aTickDuringTimersOwnBoxSkipsTheCall()
    {
        start("function Timer() ORBA_SetUserMem(6, (ORBA_GetUserMem(6) or 0) + 1) MessageBox('tick') end");
        // Real boxes and a real 25 ms timer, as the main window ticks.
        messages_.reset();
        testing_ui::RealBoxes boxes(300);
        QTimer ticker;
        int ticks = 0;
        connect(&ticker, &QTimer::timeout, this, [&] {
            const ui::TickScope tick(&ticker);
            ++ticks;
            host_->callTimer();
        });
        int ticksWhileOpen = -1;
        int callsWhileOpen = -1;
        boxes.whileNextBoxIsOpen([&] {
            const int ticksAtOpen = ticks;
            QTimer::singleShot(200, this, [&, ticksAtOpen] {
                ticksWhileOpen = ticks - ticksAtOpen;
                callsWhileOpen = cell(6);
            });
        });
        ticker.start(25);
        QTRY_COMPARE(boxes.seen().size(), 2);
        ticker.stop();
        QTRY_COMPARE(boxes.openNow(), 0);
        // The ticks went on under the box, and none of them nested a call.
        QVERIFY2(ticksWhileOpen >= 3, qPrintable(QString::number(ticksWhileOpen)));
        QCOMPARE(callsWhileOpen, 1);
        // Once answered, the next tick called Timer again.
        QCOMPARE(cell(6), 2);
    }

    void aLaunchWhileAScriptRunsIsRefused()
    {
        start("function Script1() MessageBox('un') ORBA_SetUserMem(1, 1) end\n"
              "function Script2() ORBA_SetUserMem(2, 2) end");
        messages_.reset();
        testing_ui::RealBoxes boxes(100);
        // Chosen from the menu while Script1 waits in its box.
        boxes.whileNextBoxIsOpen([this] {
            setScriptTime(60000); // even a changed file must not replace the running interpreter
            host_->launch("Script2");
        });
        host_->launch("Script1");
        QCOMPARE(boxes.seen(), (QStringList{
                                   "Script Message|un",
                                   QStringLiteral("Information|La fonction Script1 de script.lua est encore en cours "
                                                  "d'exécution : attendez la fin avant de lancer Script2."),
                               }));
        QCOMPARE(cell(1), 1);
        QCOMPARE(cell(2), 0);
        host_->launch("Script2");
        QCOMPARE(cell(2), 2);
    }

    void aRunawayLaunchIsStoppedWhenTheUserSaysSo()
    {
        start("function Script1() while true do end end\nfunction Script2() ORBA_SetUserMem(2, 2) end");
        support::setClock(&clock_);
        clock_.step = 250;
        messages_->queueAnswer(support::MessageAnswer::Yes);
        host_->launch("Script1");
        QCOMPARE(messages_->boxes(),
                 QStringList{
                     QStringLiteral("Confirmation|La fonction Script1 de script.lua s'exécute depuis plus de 10 s sans "
                                    "rendre la main.\n\nArrêter le script ?")});
        host_->launch("Script2");
        QCOMPARE(cell(2), 2);
    }

    void aReloadStoppedByTheWatchdogCallsNothing()
    {
        start(kCountingScript);
        writeScript("while true do end\nfunction Script1() ORBA_SetUserMem(1, 100) end\n", 60);
        support::setClock(&clock_);
        clock_.step = 250;
        messages_->queueAnswer(support::MessageAnswer::Yes);
        host_->launch("Script1");
        QCOMPARE(messages_->boxes().size(), 2);
        QCOMPARE(messages_->boxes()[0], QStringLiteral("Confirmation|Le code principal de script.lua s'exécute depuis "
                                                       "plus de 10 s sans rendre la main.\n\nArrêter le script ?"));
        QVERIFY2(messages_->boxes()[1].endsWith(QStringLiteral("Script1 n'a pas été appelée.")),
                 qPrintable(messages_->boxes()[1]));
        // Neither the new Script1 nor the one loaded before ran.
        QCOMPARE(cell(1), 0);
    }

    void aRunawayTimerIsStoppedForGood()
    {
        start("function Timer() ORBA_SetUserMem(4, (ORBA_GetUserMem(4) or 0) + 1) while true do end end");
        support::setClock(&clock_);
        clock_.step = 250;
        host_->callTimer();
        QCOMPARE(messages_->boxes().size(), 1);
        QVERIFY2(messages_->boxes()[0].startsWith(
                     QStringLiteral("Error|La fonction Timer de script.lua a été arrêtée : elle "
                                    "s'exécutait depuis plus de 1 s")),
                 qPrintable(messages_->boxes()[0]));
        QVERIFY2(messages_->boxes()[0].contains(QStringLiteral("script.lua:1: script arrêté")),
                 qPrintable(messages_->boxes()[0]));
        for (int i = 0; i < 10; ++i)
            host_->callTimer();
        QCOMPARE(cell(4), 1);
        QCOMPARE(messages_->boxes().size(), 1);
    }

    void theExampleScriptDoesWhatItSays()
    {
        QVERIFY(
            QFile::copy(QStringLiteral(OTC_EXAMPLES_DIR "/script.lua"), QString::fromLatin1(script::kScriptFileName)));
        orba2sim_set_live_patterns(0);
        start(nullptr);
        QCOMPARE(messages_->boxes(), QStringList{});
        QCOMPARE(board_->calls(), QStringList{}); // loading sends nothing to the board

        // Script 1: output 1 blinks five times, through the board's buffer.
        host_->launch("Script1");
        QCOMPARE(board_->calls().count(QStringLiteral("_ORBA_SetOutputBuf(1, 1) = 1")), 5);
        QCOMPARE(board_->calls().count(QStringLiteral("_ORBA_WaitBuf(250) = 1")), 10);
        orba2sim_advance_ms(3000);
        QCOMPARE(orba2sim_get_outputs() & 1u, 0u);

        // Script 2: a square on X and Y from where the axes stand, back home.
        QCOMPARE(board::driverCall(_ORBA_WritePosition, 3, 500, 700, 0, 0, 0), 1);
        board_->clearTrace();
        host_->launch("Script2");
        const QStringList moves = board_->calls().filter(QStringLiteral("_ORBA_MoveProfileAbsBuf"));
        QCOMPARE(moves, (QStringList{
                            "_ORBA_MoveProfileAbsBuf(3, 10000, 20500, 700, 0, 0, 0, 0) = 1",
                            "_ORBA_MoveProfileAbsBuf(3, 10000, 20500, 20700, 0, 0, 0, 0) = 1",
                            "_ORBA_MoveProfileAbsBuf(3, 10000, 500, 20700, 0, 0, 0, 0) = 1",
                            "_ORBA_MoveProfileAbsBuf(3, 10000, 500, 700, 0, 0, 0, 0) = 1",
                        }));
        orba2sim_advance_ms(2100);
        QCOMPARE(orba2sim_get_position(0), 20500);
        orba2sim_advance_ms(8000);
        QCOMPARE(orba2sim_get_position(0), 500);
        QCOMPARE(orba2sim_get_position(1), 700);

        // Timer counts the presses of input 1 in user memory cell 0; Script 3
        // shows the count and starts it again.
        orba2sim_set_user_memory(0, 0);
        for (uint32_t inputs : {0u, 1u, 1u, 0u, 1u, 3u, 2u}) {
            orba2sim_set_raw_inputs(inputs);
            host_->callTimer();
        }
        QCOMPARE(cell(0), 2);
        host_->launch("Script3");
        QCOMPARE(messages_->boxes(),
                 QStringList{QStringLiteral("Script Message|Entrée 1 : 2 appui(s). Le compteur repart de zéro.")});
        QCOMPARE(cell(0), 0);

        // A locked board: one plain word instead of an error box per move.
        QCOMPARE(board::driverCall(_ORBA_StopMotorsAllAndClear), 1);
        messages_->clear();
        board_->clearTrace();
        host_->launch("Script2");
        QCOMPARE(messages_->boxes(), QStringList{QStringLiteral(
                                         "Script Message|La carte est verrouillée : cliquez d'abord sur « UnLock ».")});
        QCOMPARE(board_->calls().filter(QStringLiteral("Move")), QStringList{});
    }
    // os.exit ends the code running, wherever it is called, and asks the
    // program to end with its status; nothing after it runs, not even under
    // pcall.
    void osExitAsksTheProgramToEnd_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("run");
        QTest::addColumn<int>("status");
        const QByteArray after = " ORBA_SetUserMem(5, 1) end";
        QTest::newRow("os.exit()") << "function Script1() os.exit()" + after << QByteArray("Script1") << 0;
        QTest::newRow("os.exit(true)") << "function Script1() os.exit(true)" + after << QByteArray("Script1") << 0;
        QTest::newRow("os.exit(2)") << "function Script1() os.exit(2)" + after << QByteArray("Script1") << 1;
        QTest::newRow("under pcall") << "function Script1() pcall(os.exit, 0)" + after << QByteArray("Script1") << 0;
        QTest::newRow("Timer") << "function Timer() os.exit(false)" + after << QByteArray("Timer") << 1;
        QTest::newRow("top level") << QByteArray("os.exit(0) ORBA_SetUserMem(5, 1)") << QByteArray() << 0;
    }

    void osExitAsksTheProgramToEnd()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, run);
        QFETCH(int, status);
        QList<int> asked;
        const support::ProgramEndRequester previous =
            support::setProgramEndRequester([&asked](int exitStatus) { asked << exitStatus; });
        start(script.constData());
        if (run == "Timer")
            host_->callTimer();
        else if (!run.isEmpty())
            host_->launch(run.constData());
        support::setProgramEndRequester(previous);
        QCOMPARE(asked, QList<int>{status});
        QCOMPARE(cell(5), 0);
        QCOMPARE(messages_->boxes(), QStringList{});
    }
};

QTEST_MAIN(ScriptHostTest)
#include "script_host_test.moc"
