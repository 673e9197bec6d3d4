// A script holding the program where Lua's hook cannot act (waiting for a
// child process or a pipe, in a long library function, in a finalizer, with
// the hook taken away) and the ways a run is ended (SIGINT to the process
// group as a terminal's Ctrl+C, SIGTERM, the watchdog; a real Escape and the
// watchdog in the window): judged from the virtual board's trace, the run's
// record and the child process the script started.

#include "journal_compare.h"
#include "x_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The board moving when the script is held: a stop must reach it.
const QByteArray kMove = "  ORBA_MoveProfileAbsBuf(1, 10000, 100000)\n";
// Never reached: the script goes no further once stopped.
const QByteArray kAfter = "  ORBA_SetUserMem(1, 7)\n";
// The child writes its process id, then becomes the long wait itself.
const QByteArray kChild = "echo $$ > child.pid; exec sleep 30";

// Pairs a data row's label with the Lua lines put between the move and the call that must never be
// reached.
struct State {
    const char* name;
    QByteArray body;
};

// Holds the places the script is held. The child-process and pipe bodies run kChild, so their rows
// expect a child.pid file. The find pattern has no 'b' to match, and its lazy items make it
// backtrack a long time inside one library call. The finalizer loops forever once collectgarbage()
// runs it. Calling debug.sethook with no arguments clears the hook; pcall keeps a failing call
// from ending the script.
const State kStates[] = {
    {"child process", "  os.execute('" + kChild + "')\n"},
    {"pipe read", "  local pipe = io.popen('" + kChild + "')\n  pipe:read('*a')\n"},
    {"library computation", "  string.rep('a', 100000):find('.-.-.-.-b')\n"},
    {"finalizer", "  local u = newproxy(true)\n"
                  "  getmetatable(u).__gc = function() while true do end end\n"
                  "  u = nil\n  collectgarbage()\n"},
    {"hook removed", "  pcall(debug.sethook)\n  while true do end\n"},
};

// Builds one Lua function: the move, then the body, then kAfter. For example, scriptFor("  x\n",
// "Script1") gives "function Script1()\n" + kMove + "  x\n" + kAfter + "end\n".
QByteArray scriptFor(const QByteArray& body, const char* function = "Main")
{
    return "function " + QByteArray(function) + "()\n" + kMove + body + kAfter + "end\n";
}

// Matches on the prefix, so only a stop that returned 1 counts, whatever follows in the entry.
bool isStop(const QString& call)
{
    return call.startsWith(QStringLiteral("_ORBA_SlowStopAllAndClear() = 1")) ||
           call.startsWith(QStringLiteral("_ORBA_StopMotorsAllAndClear() = 1"));
}

// After the move, a stop the board took; the disconnect the last call.
QString boardEndProblem(const QStringList& trace)
{
    // The regular-expression indexOf must match the whole entry, hence the trailing ".*". It takes
    // the first move.
    const qsizetype move = trace.indexOf(QRegularExpression(QStringLiteral("^_ORBA_MoveProfileAbsBuf\\(.*")));
    if (move < 0)
        return QStringLiteral("no move");
    bool stopped = false;
    // Only calls after the move are searched, so a stop made before the move does not satisfy the
    // check.
    for (qsizetype i = move + 1; i < trace.size(); ++i)
        stopped = stopped || isStop(trace[i]);
    if (!stopped)
        return QStringLiteral("no stop after the move");
    // value() yields an empty string rather than failing if there is no last entry.
    if (trace.isEmpty() || !trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")))
        return QStringLiteral("the last call is not the disconnect: ") + trace.value(trace.size() - 1);
    // Any _ORBA_WriteUserMem entry counts as the script having gone on past its stop.
    if (!trace.filter(QStringLiteral("_ORBA_WriteUserMem")).isEmpty())
        return QStringLiteral("the script went on after its stop");
    // An empty string means the board's end was as required.
    return {};
}

bool processExists(pid_t pid)
{
    // Signal 0 only tests whether the process exists. A zero or negative pid is refused first,
    // because kill() would then address a whole process group.
    return pid > 0 && ::kill(pid, 0) == 0;
}

} // namespace

// Runs the program headless with --run-script, in a temporary directory that all its test
// functions share. Each test rewrites the files it needs.
class ScriptEscapeTest : public QObject {
    Q_OBJECT

private:
    // Every input and output file of each run lives here: script, scenario, trace, report,
    // child.pid and the FIFO.
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // Truncates any earlier content. A failure aborts the whole test binary through qFatal, not
    // just the current test.
    void writeFile(const QString& name, const QByteArray& text)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(name));
        file.write(text);
    }

    // Reads the pid the child's shell wrote with echo $$. It gives 0 when the file is missing or
    // does not parse, because toInt returns 0 on failure.
    pid_t childPid() const
    {
        QFile file(path(QStringLiteral("child.pid")));
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
    }

    // Parses the virtual board's trace into its list of calls.
    QStringList trace() const { return journal_compare::callsOf(path(QStringLiteral("trace.txt"))); }

    // Clears the previous run's trace and child.pid first, so every later wait only sees this run.
    // With window false, both QT_QPA_PLATFORM and DISPLAY are removed so the program gets no
    // display. With window true, the xcb platform is forced.
    std::unique_ptr<QProcess> startProgram(const QStringList& arguments, bool window)
    {
        writeFile(QStringLiteral("scenario.ini"), "[board]\nlocked=0\n");
        QFile::remove(path(QStringLiteral("trace.txt")));
        QFile::remove(path(QStringLiteral("child.pid")));
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (window) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        } else {
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            environment.remove(QStringLiteral("DISPLAY"));
        }
        environment.insert(QStringLiteral("ORBA2_SIM_CONFIG"), path(QStringLiteral("scenario.ini")));
        environment.insert(QStringLiteral("ORBA2_SIM_TRACE"), path(QStringLiteral("trace.txt")));
        environment.remove(QStringLiteral("ORBA2_LIBRARY"));
        program->setProcessEnvironment(environment);
        program->setWorkingDirectory(dir_.path());
        // A process group of its own, as a terminal gives a command: Ctrl+C
        // goes to the whole group.
        program->setChildProcessModifier([] { ::setpgid(0, 0); });
        // OTC_EXECUTABLE is a macro holding the program's path.
        program->start(QStringLiteral(OTC_EXECUTABLE), arguments);
        if (!program->waitForStarted())
            qFatal("the program did not start");
        // The program's standard input reaches end of file at once.
        program->closeWriteChannel();
        return program;
    }

    // The report holds one JSON object per line, and the last line is this run's record. A missing
    // file gives an empty object, so its exit_status would read as 0.
    static QJsonObject lastRecord(const QString& file)
    {
        QFile report(file);
        if (!report.open(QIODevice::ReadOnly))
            return {};
        // trimmed() drops the final newline so that last() is not an empty line.
        return QJsonDocument::fromJson(report.readAll().trimmed().split('\n').last()).object();
    }

private slots:
    // All files are placed through path(), which is absolute. The test process itself also works
    // in the temporary directory.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QDir::setCurrent(dir_.path());
    }

    // Crosses the five states with the three ways of ending, giving fifteen rows named like "pipe
    // read, SIGTERM".
    void aHeldBenchScriptEndsWithTheBoardStoppedAndRecorded_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("signalNumber"); // 0: the watchdog
        QTest::addColumn<bool>("startsChild");
        const struct {
            const char* name;
            int signalNumber;
        } ways[] = {{"SIGINT to the group", SIGINT}, {"SIGTERM", SIGTERM}, {"watchdog", 0}};
        for (const State& state : kStates)
            for (const auto& way : ways)
                QTest::addRow("%s, %s", state.name, way.name)
                    << state.body << way.signalNumber << state.body.contains("child.pid");
    }

    // Starts the script, waits until it is held after its move, then ends it and checks the exit
    // code, the trace, the record and the child.
    void aHeldBenchScriptEndsWithTheBoardStoppedAndRecorded()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, signalNumber);
        QFETCH(bool, startsChild);
        writeFile(QStringLiteral("script.lua"), scriptFor(body));
        QFile::remove(path(QStringLiteral("runs.jsonl")));
        QElapsedTimer sinceStart;
        sinceStart.start();
        std::unique_ptr<QProcess> program =
            startProgram({QStringLiteral("--run-script"), QStringLiteral("script.lua"), QStringLiteral("--call"),
                          QStringLiteral("Main"), QStringLiteral("--report"), QStringLiteral("runs.jsonl")},
                         false);
        // Exactly one move must appear within 10 s. That is the sign the script reached its held
        // state.
        QTRY_VERIFY_WITH_TIMEOUT(trace().filter(QStringLiteral("_ORBA_MoveProfileAbsBuf")).size() == 1, 10000);
        if (startsChild)
            QTRY_VERIFY_WITH_TIMEOUT(childPid() > 0, 5000);
        const pid_t child = childPid();
        // Half a second more, so that the script is settled inside the held call before anything
        // is sent.
        QTest::qWait(500);
        // A finished program here would mean the body did not hold it.
        QCOMPARE(program->state(), QProcess::Running);

        QElapsedTimer took;
        took.start();
        // A negative pid sends SIGINT to the whole group, child included, as Ctrl+C does. SIGTERM
        // goes to the program alone. For the watchdog nothing is sent.
        if (signalNumber == SIGINT)
            ::kill(-pid_t(program->processId()), SIGINT);
        else if (signalNumber != 0)
            ::kill(pid_t(program->processId()), signalNumber);
        // A signal gets 6 s. The watchdog gets 25 s, since it has to count down first.
        const bool ended = program->waitForFinished(signalNumber != 0 ? 6000 : 25000);
        // The watchdog's time is measured from the program's start, because no signal marks a
        // moment.
        const qint64 tookMs = signalNumber != 0 ? took.elapsed() : sinceStart.elapsed();
        // A program still running is killed so it cannot outlive the test. The assertions that
        // follow then report the failure.
        if (!ended) {
            program->kill();
            program->waitForFinished();
        }
        const QString err = QString::fromUtf8(program->readAllStandardError());
        QVERIFY2(ended, qPrintable(err));
        // The limits are 3 s after a signal, and 20 s from the start for the watchdog.
        QVERIFY2(tookMs < (signalNumber != 0 ? 3000 : 20000), qPrintable(QString::number(tookMs)));
        // Both signals expect 130, which is 128 + SIGINT, even for SIGTERM. The watchdog expects
        // 1.
        const int expected = signalNumber != 0 ? 130 : 1;
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QVERIFY2(program->exitCode() == expected, qPrintable(QString::number(program->exitCode()) + ": " + err));
        const QString problem = boardEndProblem(trace());
        QVERIFY2(problem.isEmpty(), qPrintable(problem + "\n" + trace().join(QLatin1Char('\n'))));
        // The stderr text must not contain "did not return".
        QVERIFY2(!err.contains(QStringLiteral("did not return")), qPrintable(err));
        const QJsonObject record = lastRecord(path(QStringLiteral("runs.jsonl")));
        QCOMPARE(record[QStringLiteral("exit_status")].toInt(), expected);
        // The record must name no held call.
        QVERIFY(record[QStringLiteral("held_call")].isNull());
        // The child started by the script must be gone within 1 s after the program ends.
        if (startsChild) {
            QVERIFY(child > 0);
            QTRY_VERIFY_WITH_TIMEOUT(!processExists(child), 1000);
        }
    }

    // The verdict written, a finalizer that never returns when the
    // interpreter closes cannot hold the process nor change its status.
    void theVerdictIsTheLastWord()
    {
        // The global keep stays alive until the interpreter closes, and then its finalizer loops.
        // Main itself returns at once.
        writeFile(QStringLiteral("script.lua"), "keep = newproxy(true)\n"
                                                "getmetatable(keep).__gc = function() while true do end end\n"
                                                "function Main() end\n");
        QFile::remove(path(QStringLiteral("runs.jsonl")));
        std::unique_ptr<QProcess> program =
            startProgram({QStringLiteral("--run-script"), QStringLiteral("script.lua"), QStringLiteral("--call"),
                          QStringLiteral("Main"), QStringLiteral("--report"), QStringLiteral("runs.jsonl")},
                         false);
        // A run that is not held at all gets 10 s.
        const bool ended = program->waitForFinished(10000);
        if (!ended) {
            program->kill();
            program->waitForFinished();
        }
        QVERIFY(ended);
        QCOMPARE(program->exitCode(), 0);
        QCOMPARE(lastRecord(path(QStringLiteral("runs.jsonl")))[QStringLiteral("exit_status")].toInt(), 0);
        // The disconnect must be the last call, after the hung finalizer.
        QVERIFY(trace().last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // Input the script reads from standard input, a pipe nobody writes to:
    // Ctrl+C still ends the run at once.
    void anInterruptReachesAScriptReadingStandardInput()
    {
        // The script blocks on reading a line after its move.
        writeFile(QStringLiteral("script.lua"), scriptFor("  io.read('*l')\n"));
        writeFile(QStringLiteral("scenario.ini"), "[board]\nlocked=0\n");
        // Standard input a FIFO held open, never written to.
        const QString fifo = path(QStringLiteral("input"));
        QFile::remove(fifo);
        // The FIFO becomes the program's standard input.
        QVERIFY(::mkfifo(qPrintable(fifo), 0600) == 0);
        // Opening the FIFO read-write does not block, and it keeps a writer open, so the program's
        // read never sees end of file.
        const int held = ::open(qPrintable(fifo), O_RDWR);
        QVERIFY(held >= 0);
        auto reading = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("ORBA2_SIM_CONFIG"), path(QStringLiteral("scenario.ini")));
        environment.insert(QStringLiteral("ORBA2_SIM_TRACE"), path(QStringLiteral("trace.txt")));
        environment.remove(QStringLiteral("ORBA2_LIBRARY"));
        QFile::remove(path(QStringLiteral("trace.txt")));
        reading->setProcessEnvironment(environment);
        reading->setWorkingDirectory(dir_.path());
        // The program reads from the FIFO instead of a pipe from the test.
        reading->setStandardInputFile(fifo);
        // The program gets its own process group, so the SIGINT below reaches the group as a
        // terminal's Ctrl+C would.
        reading->setChildProcessModifier([] { ::setpgid(0, 0); });
        reading->start(QStringLiteral(OTC_EXECUTABLE), {QStringLiteral("--run-script"), QStringLiteral("script.lua"),
                                                        QStringLiteral("--call"), QStringLiteral("Main")});
        QVERIFY(reading->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(trace().filter(QStringLiteral("_ORBA_MoveProfileAbsBuf")).size() == 1, 10000);
        QTest::qWait(500);
        QCOMPARE(reading->state(), QProcess::Running);
        QElapsedTimer took;
        took.start();
        ::kill(-pid_t(reading->processId()), SIGINT);
        // The wait is 6 s, while the check below requires under 3 s.
        const bool ended = reading->waitForFinished(6000);
        ::close(held);
        // The FIFO's descriptor is already closed at this point, whatever the outcome.
        QVERIFY(ended);
        QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
        // The exit code must be 128 + SIGINT.
        QCOMPARE(reading->exitCode(), 130);
        const QString problem = boardEndProblem(trace());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

// The window: a real Escape while a menu script waits for its child
// process, and the watchdog for a script held in a library function, then
// SIGTERM while it is still held.
class WindowEscapeTest : public QObject {
    Q_OBJECT

private:
    // Shared by this class's test functions, and removed when the object is destroyed in main.
    QTemporaryDir dir_;
    // The display process that testing_x starts and stops.
    QProcess display_;

    QString path(const QString& name) const { return dir_.filePath(name); }
    QStringList trace() const { return journal_compare::callsOf(path(QStringLiteral("trace.txt"))); }

    // Starts the program with no arguments, so it opens its window, and returns the window id
    // found by its title. That id is empty if none was found. HOME points at the temporary
    // directory. Unlike startProgram, the program gets no group of its own.
    std::unique_ptr<QProcess> startWindow(const QByteArray& script, QString& window)
    {
        QFile scriptFile(path(QStringLiteral("script.lua")));
        scriptFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
        scriptFile.write(script);
        scriptFile.close();
        QFile scenario(path(QStringLiteral("scenario.ini")));
        scenario.open(QIODevice::WriteOnly | QIODevice::Truncate);
        scenario.write("[board]\nlocked=0\n");
        scenario.close();
        QFile::remove(path(QStringLiteral("trace.txt")));
        QFile::remove(path(QStringLiteral("child.pid")));
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("ORBA2_SIM_CONFIG"), path(QStringLiteral("scenario.ini")));
        environment.insert(QStringLiteral("ORBA2_SIM_TRACE"), path(QStringLiteral("trace.txt")));
        environment.insert(QStringLiteral("HOME"), dir_.path());
        environment.remove(QStringLiteral("ORBA2_LIBRARY"));
        program->setProcessEnvironment(environment);
        program->setWorkingDirectory(dir_.path());
        program->start(QStringLiteral(OTC_EXECUTABLE), {});
        if (!program->waitForStarted())
            qFatal("the program did not start");
        window = testing_x::waitForWindow(QStringLiteral("Orbalink V2 USB test center"));
        return program;
    }

    // Script1, from the Scripts menu, with the mouse and the keyboard.
    void launchScript1(const QString& window)
    {
        // A _ORBA_GetOutputAll call in the trace is the sign the window is up and talking to the
        // board, before any click.
        QTRY_VERIFY_WITH_TIMEOUT(trace().filter(QStringLiteral("_ORBA_GetOutputAll")).size() > 0, 10000);
        // A click at 30,8 inside the window opens its first menu.
        testing_x::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("30"),
                            QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(300);
        // Edition, then Utilitaires, then Scripts: its first entry.
        testing_x::xdotool({QStringLiteral("key"), QStringLiteral("Right"), QStringLiteral("Right")});
        QTest::qWait(200);
        testing_x::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // Gives 0 until the child has written its pid.
    pid_t childPid() const
    {
        QFile file(path(QStringLiteral("child.pid")));
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
    }

    // Sends SIGTERM and allows 5 s, then kills the program so that it cannot stay running.
    static void endProgram(QProcess& program)
    {
        ::kill(pid_t(program.processId()), SIGTERM);
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished();
        }
    }

private slots:
    // startDisplay returns an error text, which is empty when the display started.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString noDisplay = testing_x::startDisplay(display_);
        QVERIFY2(noDisplay.isEmpty(), qPrintable(noDisplay));
    }

    // Stops the display started in initTestCase.
    void cleanupTestCase() { testing_x::stopDisplay(display_); }

    // Escape must stop the board and end the child, while the program keeps running.
    void escapeReachesAScriptWaitingForItsChildProcess()
    {
        QString window;
        std::unique_ptr<QProcess> program =
            startWindow(scriptFor("  os.execute('" + kChild + "')\n", "Script1"), window);
        QVERIFY(!window.isEmpty());
        launchScript1(window);
        QTRY_VERIFY_WITH_TIMEOUT(childPid() > 0, 10000);
        const pid_t child = childPid();
        // Exactly one move is expected by the time the child exists.
        QVERIFY(trace().filter(QStringLiteral("_ORBA_MoveProfileAbsBuf")).size() == 1);
        QTest::qWait(500);
        // Counting the stops already in the trace makes only a stop after Escape count.
        const qsizetype before = trace().filter(QStringLiteral("_ORBA_StopMotorsAllAndClear")).size();
        // --sync waits until the window has focus, so the key reaches it.
        testing_x::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        testing_x::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(trace().filter(QStringLiteral("_ORBA_StopMotorsAllAndClear")).size() > before, 1000);
        // The child is ended with the script, which goes no further.
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(child), 1000);
        // Time for the script to reach kAfter, if it were going to go on.
        QTest::qWait(500);
        QVERIFY(trace().filter(QStringLiteral("_ORBA_WriteUserMem")).isEmpty());
        // Escape ends the script, not the program.
        QCOMPARE(program->state(), QProcess::Running);
        endProgram(*program);
        // Once the script has ended, SIGTERM gives exit code 0, unlike the 143 of a still-held
        // script.
        QCOMPARE(program->exitCode(), 0);
        QVERIFY(trace().last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // Neither Escape nor the watchdog's question can act while the GUI thread
    // is inside the library function: the watcher stops the board when the
    // watchdog's time is up; SIGTERM then ends it within 2 s, saying why.
    void aScriptHeldInALibraryFunctionIsStoppedAndTheProgramCanEnd()
    {
        // The script is held inside one library call, where neither Escape nor the hook can act.
        QString window;
        std::unique_ptr<QProcess> program =
            startWindow(scriptFor("  string.rep('a', 100000):find('.-.-.-.-b')\n", "Script1"), window);
        QVERIFY(!window.isEmpty());
        launchScript1(window);
        QTRY_VERIFY_WITH_TIMEOUT(trace().filter(QStringLiteral("_ORBA_MoveProfileAbsBuf")).size() == 1, 10000);
        QElapsedTimer held;
        held.start();
        // Up to 15 s is allowed for the watcher's stop.
        QTRY_VERIFY_WITH_TIMEOUT(trace().filter(QStringLiteral("_ORBA_StopMotorsAllAndClear() = 1")).size() > 0, 15000);
        // More than 8 s after the move shows the stop came from the watchdog's time running out,
        // not from an earlier event.
        QVERIFY2(held.elapsed() > 8000, qPrintable(QString::number(held.elapsed())));
        QElapsedTimer took;
        took.start();
        ::kill(pid_t(program->processId()), SIGTERM);
        // SIGTERM is sent while the script is still held.
        QVERIFY(program->waitForFinished(5000));
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
        const QString err = QString::fromUtf8(program->readAllStandardError());
        // The stderr text must name the call that held the program.
        QVERIFY2(err.contains(QStringLiteral("the program was held by La fonction Script1 de script.lua")),
                 qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("did not return")), qPrintable(err));
        // The exit code is 143, which is 128 + SIGTERM, as the script was still held.
        QCOMPARE(program->exitCode(), 128 + SIGTERM);
        QVERIFY(trace().last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // The board session ended, a finalizer that never returns when the
    // script's interpreter closes cannot keep the program.
    void aFinalizerAtTheCloseCannotKeepTheProgram()
    {
        // The script defines no function. Only its global finalizer loops, when the interpreter
        // closes.
        QString window;
        std::unique_ptr<QProcess> program = startWindow("keep = newproxy(true)\n"
                                                        "getmetatable(keep).__gc = function() while true do end end\n",
                                                        window);
        QVERIFY(!window.isEmpty());
        // Waiting for the board polling to begin ensures the session is up before SIGTERM.
        QTRY_VERIFY_WITH_TIMEOUT(trace().filter(QStringLiteral("_ORBA_GetOutputAll")).size() > 0, 10000);
        QElapsedTimer took;
        took.start();
        ::kill(pid_t(program->processId()), SIGTERM);
        const bool ended = program->waitForFinished(5000);
        if (!ended) {
            program->kill();
            program->waitForFinished();
        }
        QVERIFY(ended);
        // The program must end within 2 s despite the finalizer.
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(program->exitCode(), 0);
        QVERIFY(trace().last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }
};

// Runs both classes in turn. ORing the statuses makes the result nonzero if either class fails.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int status = 0;
    {
        // Each object lives in its own block. Its temporary directory, and for the window class
        // its display, are released before the next class runs.
        ScriptEscapeTest bench;
        status |= QTest::qExec(&bench, argc, argv);
    }
    {
        WindowEscapeTest window;
        status |= QTest::qExec(&window, argc, argv);
    }
    return status;
}

#include "script_escape_test.moc"
