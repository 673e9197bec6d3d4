// The real executable with --journal FILE, offscreen against the virtual
// board: its journal holds the calls of the board's trace of the same run;
// a journal file that cannot be opened costs one line on stderr and the
// program goes on.

#include "journal_compare.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// Each test runs the real executable as a child process against the virtual board. Every run is
// set up only through the environment that environment() builds. All files sit in dir_ under fixed
// names, so rows and tests reuse the same scenario, script, trace and journal paths and remove
// them first wherever a fresh file matters.
class JournalOptionTest : public QObject {
    Q_OBJECT

private:
    // Shared by every test of the class. It holds all their files and is the children's working
    // directory, so the relative script.lua of the command-line row resolves here.
    QTemporaryDir dir_;

    // Rewrites scenario.ini on each call, so every run starts with the board unlocked and
    // live_patterns set. The trace goes to the path given. Removing ORBA2_LIBRARY keeps a value
    // set in the test's own environment from reaching the child.
    QProcessEnvironment environment(const QString& tracePath)
    {
        const QString scenarioPath = dir_.filePath(QStringLiteral("scenario.ini"));
        QFile scenario(scenarioPath);
        if (!scenario.open(QIODevice::WriteOnly))
            qFatal("cannot write the scenario");
        scenario.write("[board]\nlocked=0\n[io]\nlive_patterns=1\n");
        scenario.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the GUI start and run without any display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORBA2_SIM_CONFIG"), scenarioPath);
        env.insert(QStringLiteral("ORBA2_SIM_TRACE"), tracePath);
        env.remove(QStringLiteral("ORBA2_LIBRARY"));
        return env;
    }

    // Runs the GUI for a while; returns whether it was still running then.
    bool runGui(const QStringList& arguments, const QString& tracePath, QByteArray* standardError)
    {
        QProcess program;
        program.setProcessEnvironment(environment(tracePath));
        program.setWorkingDirectory(dir_.path());
        program.start(QStringLiteral(OTC_EXECUTABLE), arguments);
        if (!program.waitForStarted())
            qFatal("the program did not start");
        // Two seconds give start-up time to make its calls and the timer time to tick. The state
        // is read before terminate, so an early exit or crash shows as false.
        QTest::qWait(2000);
        const bool running = program.state() == QProcess::Running;
        // terminate asks the program to end, which lets its journal and the trace close with the
        // disconnect checked below. kill comes only after 5 s without an end.
        program.terminate();
        if (!program.waitForFinished(5000))
            program.kill();
        *standardError = program.readAllStandardError();
        return running;
    }

private slots:
    // Every later path comes from dir_, so a failed temporary directory stops the whole run here.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Script calls go through the script functions of both interpreters:
    // the top level runs Script1 in each at start-up, the timer interpreter
    // calls Timer on every tick, and the command line calls Script1 itself.
    void journalOfARunHoldsTheCallsOfItsTrace_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QByteArray>("script");
        // Script1 writes and reads user memory, queries the status, and makes one read at -1 that
        // fails. The trailing Script1() makes the top level run it once on loading, which the
        // counts of 2 below rely on.
        const QByteArray script = "function Script1()\n"
                                  "  ORBA_SetOutput(5, true)\n"
                                  "  ORBA_SetUserMem(3, 77)\n"
                                  "  assert(ORBA_GetUserMem(3) == 77)\n"
                                  "  ORBA_GetBoardStatus(0x4, 0x80)\n"
                                  "  assert(ORBA_GetUserMem(-1) == nil)\n" // a failed call, without a box
                                  "end\n"
                                  "function Timer() ORBA_GetAnalog(1) ORBA_GetBufferFree() end\n"
                                  "Script1()\n";
        // An empty script means no script.lua is written, so the first row journals only start-up,
        // polling and the end.
        QTest::newRow("window") << QStringList() << QByteArray();
        QTest::newRow("window with a script") << QStringList() << script;
        QTest::newRow("command line script")
            << QStringList{QStringLiteral("--run-script"), QStringLiteral("script.lua"), QStringLiteral("--call"),
                           QStringLiteral("Script1")}
            << script;
    }

    void journalOfARunHoldsTheCallsOfItsTrace()
    {
        QFETCH(QStringList, command);
        QFETCH(QByteArray, script);
        const QString tracePath = dir_.filePath(QStringLiteral("trace.txt"));
        const QString journalPath = dir_.filePath(QStringLiteral("journal.txt"));
        // Old files are removed so that a run writing nothing reads as an empty list from callsOf,
        // not as a previous row's calls.
        QFile::remove(tracePath);
        QFile::remove(journalPath);
        const QString scriptPath = dir_.filePath(QStringLiteral("script.lua"));
        QFile::remove(scriptPath);
        if (!script.isEmpty()) {
            QFile file(scriptPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script);
        }
        const QStringList arguments = command + QStringList{QStringLiteral("--journal"), journalPath};
        QByteArray standardError;
        // Without a command the GUI runs until it is terminated; a command-line run must end by
        // itself within 10 s.
        if (command.isEmpty()) {
            QVERIFY(runGui(arguments, tracePath, &standardError));
        } else {
            QProcess program;
            program.setProcessEnvironment(environment(tracePath));
            program.setWorkingDirectory(dir_.path());
            program.start(QStringLiteral(OTC_EXECUTABLE), arguments);
            QVERIFY(program.waitForFinished(10000));
            standardError = program.readAllStandardError();
            // The board refused the call (top level and --call) without a box: a bench run fails on it.
            QCOMPARE(program.exitCode(), 1);
            QVERIFY2(standardError.contains("the board refused 2 driver call(s), the first: _ORBA_ReadUserMem(-1, &)"),
                     standardError.constData());
        }
        QFile::remove(scriptPath);
        const QStringList journal = journal_compare::callsOf(journalPath);
        const QStringList trace = journal_compare::callsOf(tracePath);
        // More than 8 traced calls shows the board was reached; on failure the message gives the
        // count and stderr.
        QVERIFY2(trace.size() > 8, qPrintable(QString::number(trace.size()) + QLatin1Char(' ') + standardError));
        // The journal may leave out outputs that the trace shows, but it must hold the same calls
        // in the same order. The first mismatch becomes the failure message.
        const QString difference = journal_compare::firstDifference(journal, trace);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // startsWith leaves out whatever follows the disconnect's call text.
        QCOMPARE(journal.first(), QStringLiteral("_ORBA_SetUserApplicationID(99) = 1"));
        QVERIFY(journal.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
        if (!script.isEmpty()) {
            // The top level's run of Script1, in both interpreters of the
            // window, or before the command line's call.
            QCOMPARE(journal.filter(QStringLiteral("_ORBA_WriteUserMem(3, 77) = 1")).size(), 2);
            // The read at -1 returns 0 in the same two runs of Script1 that the write above
            // counts.
            QCOMPARE(journal.filter(QStringLiteral("_ORBA_ReadUserMem(-1, &) = 0")).size(), 2);
            // Timer's analog reads are checked only for the window. Over the 2 s it must have
            // ticked more than 5 times.
            if (command.isEmpty())
                QVERIFY(journal.filter(QStringLiteral("_ORBA_GetAnalog(1, &) = 1")).size() > 5);
        }
    }

    // The journal path lies under directories that do not exist, so opening it fails. The GUI must
    // still be running after 2 s, and the board must still receive over 20 calls.
    void unwritableJournalLeavesTheGuiRunning()
    {
        const QString tracePath = dir_.filePath(QStringLiteral("trace-2.txt"));
        const QString journalPath = dir_.filePath(QStringLiteral("no/such/dir/journal.txt"));
        QByteArray standardError;
        QVERIFY(runGui({QStringLiteral("--journal"), journalPath}, tracePath, &standardError));
        // trimmed drops the final newline, so no empty last line is made. Only lines naming the
        // path are counted, so other stderr output does not matter, and exactly one such line must
        // appear.
        const QList<QByteArray> lines = standardError.trimmed().split('\n');
        const auto naming = std::count_if(lines.begin(), lines.end(), [&](const QByteArray& line) {
            return line.contains(journalPath.toLocal8Bit());
        });
        QCOMPARE(naming, 1);
        QVERIFY(journal_compare::callsOf(tracePath).size() > 20);
    }

    // --board-info runs with QT_QPA_PLATFORM and DISPLAY removed, so it must work with no display
    // at all. A journal that opens gives exit 0, with at least 4 calls matching the trace. One
    // that cannot be opened gives exit 73 before any driver call.
    void aCommandLineModeJournalsItsCallsOrStopsWithoutItsFile()
    {
        const struct {
            const char* journalName;
            int exitCode;
        } cases[] = {{"cli-journal.txt", 0}, {"no/such/dir/cli-journal.txt", 73}};
        for (const auto& c : cases) {
            const QString tracePath = dir_.filePath(QStringLiteral("cli-trace.txt"));
            // Both cases share one trace path, so it is removed each time; the failing case then
            // reads it as empty.
            QFile::remove(tracePath);
            const QString journalPath = dir_.filePath(QString::fromLatin1(c.journalName));
            QProcess program;
            QProcessEnvironment env = environment(tracePath);
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("DISPLAY"));
            program.setProcessEnvironment(env);
            program.start(QStringLiteral(OTC_EXECUTABLE),
                          {QStringLiteral("--board-info"), QStringLiteral("--journal"), journalPath});
            QVERIFY(program.waitForFinished(10000));
            QCOMPARE(program.exitCode(), c.exitCode);
            if (c.exitCode == 0) {
                const QString difference = journal_compare::firstDifference(journal_compare::callsOf(journalPath),
                                                                            journal_compare::callsOf(tracePath));
                QVERIFY2(difference.isEmpty(), qPrintable(difference));
                QVERIFY(journal_compare::callsOf(journalPath).size() >= 4);
            } else {
                // Stopped before the first call: the board saw nothing.
                QVERIFY(program.readAllStandardOutput().isEmpty());
                // Zero newlines after trimming means stderr holds at most one line.
                QCOMPARE(program.readAllStandardError().trimmed().count('\n'), 0);
                QVERIFY(journal_compare::callsOf(tracePath).isEmpty());
            }
        }
    }
};

// The test needs no GUI of its own: windows exist only in the child processes.
QTEST_GUILESS_MAIN(JournalOptionTest)
#include "journal_option_test.moc"
