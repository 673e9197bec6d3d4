// The real executable through the driver bridge, against the virtual board
// built for the helper, beside the same run with the virtual board loaded in
// the program: every command-line mode and a GUI session print the same,
// save the same files and leave the same trace, call for call; the journal
// of a bridged run equals the trace the board wrote inside the helper.

#include "bridge_under_test.h"
#include "journal_compare.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QStringList trace;
    QStringList journal;
    QByteArray saved;
};

enum class Load { InProgram, BridgeFromEnvironment, BridgeFromOption };

// The poll's calls of one tick after another, with a tick that repeats the
// one before it left out: runs of different lengths compare call for call.
QStringList withoutRepeatedTicks(const QStringList& calls)
{
    const QString tickStart = QStringLiteral("_ORBA_GetBoardStatus(4251391, &)");
    QStringList kept;
    QStringList tick;
    QStringList previousTick;
    const auto closeTick = [&] {
        if (tick != previousTick)
            kept << tick;
        previousTick = tick;
        tick.clear();
    };
    for (const QString& call : calls) {
        if (call.startsWith(tickStart))
            closeTick();
        tick << call;
    }
    closeTick();
    return kept;
}

} // namespace

class BridgeEndToEndTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString path(const char* name) const { return dir_.filePath(QLatin1String(name)); }

    void writeFile(const char* name, const QByteArray& text)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", name);
        file.write(text);
    }

    QByteArray readFile(const char* name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs the program to its end or, with a window, until the board has
    // seen `guiCalls` calls (a helper may take a while to start).
    Run run(QStringList arguments, Load load, const QByteArray& scenario, int guiCalls = 0)
    {
        writeFile("scenario.ini", scenario);
        for (const char* name : {"trace.txt", "journal.txt", "saved.ini"})
            QFile::remove(path(name));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (guiCalls == 0) {
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            environment.remove(QStringLiteral("DISPLAY"));
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        environment.insert(QStringLiteral("ORBA2_SIM_CONFIG"), path("scenario.ini"));
        environment.insert(QStringLiteral("ORBA2_SIM_TRACE"), path("trace.txt"));
        environment.remove(QStringLiteral("ORBA2_LIBRARY"));
        environment.remove(QStringLiteral("ORBA2_BRIDGE"));
        if (load != Load::InProgram)
            environment.insert(QStringLiteral("ORBA2_LIBRARY"), bridge_under_test::library());
        if (load == Load::BridgeFromEnvironment)
            environment.insert(QStringLiteral("ORBA2_BRIDGE"), bridge_under_test::command());
        if (load == Load::BridgeFromOption)
            arguments << QStringLiteral("--driver-bridge") << bridge_under_test::command();
        arguments << QStringLiteral("--journal") << path("journal.txt");

        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir_.path());
        program.start(QStringLiteral(OTC_EXECUTABLE), arguments);
        if (!program.waitForStarted())
            qFatal("the program did not start");
        if (guiCalls > 0) {
            QElapsedTimer waited;
            waited.start();
            while (journal_compare::callsOf(path("trace.txt")).size() < guiCalls && waited.elapsed() < 60000 &&
                   program.state() == QProcess::Running)
                QTest::qWait(50);
            program.terminate();
        }
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished();
        }
        Run result;
        result.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        result.out = program.readAllStandardOutput();
        result.err = program.readAllStandardError();
        result.trace = journal_compare::callsOf(path("trace.txt"));
        result.journal = journal_compare::callsOf(path("journal.txt"));
        result.saved = readFile("saved.ini");
        return result;
    }

    // The process's first child, -1 while it has none.
    static qint64 childOf(qint64 pid)
    {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (!children.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray first = children.readAll().trimmed().split(' ').value(0);
        return first.isEmpty() ? -1 : first.toLongLong();
    }

    // Still running: there and not a zombie.
    static bool runs(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
    }

    // script.lua's Main on scenario.ini through the helper, as a bench
    // starts it, its record appended to `report` (both files removed first).
    void startScriptThroughTheBridge(QProcess& program, const char* report)
    {
        for (const char* name : {"trace.txt", report})
            QFile::remove(path(name));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("ORBA2_BRIDGE"));
        environment.insert(QStringLiteral("ORBA2_SIM_CONFIG"), path("scenario.ini"));
        environment.insert(QStringLiteral("ORBA2_SIM_TRACE"), path("trace.txt"));
        environment.insert(QStringLiteral("ORBA2_LIBRARY"), bridge_under_test::library());
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir_.path());
        program.start(QStringLiteral(OTC_EXECUTABLE),
                      {QStringLiteral("--driver-bridge"), bridge_under_test::command(), QStringLiteral("--run-script"),
                       path("script.lua"), QStringLiteral("--call"), QStringLiteral("Main"), QStringLiteral("--report"),
                       path(report)});
        if (!program.waitForStarted())
            qFatal("the program did not start");
    }

    static QString describe(const Run& run)
    {
        return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3")
            .arg(run.exitCode)
            .arg(QString::fromUtf8(run.out), QString::fromUtf8(run.err));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY2(!bridge_under_test::command().isEmpty(), "ORBA2_TEST_BRIDGE names no helper");
        writeFile("line.ini", "[Parametres ORBA2]\nPRM_10=250\nPRM_11=-3\nPRM_134=0x00204\n");
    }

    void everyCommandDoesTheSameThroughTheBridge_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("load");
        const QByteArray board = "[board]\nlocked=0\nserial_number=4711\n[io]\nlive_patterns=0\n";
        const QString script = QStringLiteral(OTC_EXAMPLES_DIR "/bench-test.lua");
        QTest::newRow("board information") << QStringList{"--board-info"} << board << int(Load::BridgeFromEnvironment);
        QTest::newRow("board information, option")
            << QStringList{"--board-info"} << board << int(Load::BridgeFromOption);
        QTest::newRow("script") << QStringList{"--run-script", script, "--call", "Test"} << board
                                << int(Load::BridgeFromEnvironment);
        QTest::newRow("failing script") << QStringList{"--run-script", script, "--call", "Test"}
                                        << board + "[faults]\nfail=_ORBA_ReadUserMem\n"
                                        << int(Load::BridgeFromEnvironment);
        QTest::newRow("save parameters") << QStringList{"--save-parameters", path("saved.ini")} << board
                                         << int(Load::BridgeFromEnvironment);
        QTest::newRow("load parameters") << QStringList{"--load-parameters", path("line.ini")} << board
                                         << int(Load::BridgeFromOption);
        QTest::newRow("no board") << QStringList{"--board-info"} << QByteArray("[board]\nplugged=0\n")
                                  << int(Load::BridgeFromEnvironment);
    }

    void everyCommandDoesTheSameThroughTheBridge()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, scenario);
        QFETCH(int, load);
        const Run direct = run(arguments, Load::InProgram, scenario);
        const Run bridged = run(arguments, Load(load), scenario);
        QVERIFY2(direct.trace.size() >= 4, qPrintable(describe(direct)));
        QVERIFY2(bridged.exitCode == direct.exitCode, qPrintable(describe(bridged)));
        QCOMPARE(bridged.out, direct.out);
        QCOMPARE(bridged.err, direct.err);
        QCOMPARE(bridged.saved, direct.saved);
        QCOMPARE(bridged.trace, direct.trace);
        // The journal sees what it sees without a bridge, and wherever it
        // holds a run's trace in the program, it does through the bridge.
        QCOMPARE(bridged.journal, direct.journal);
        if (journal_compare::firstDifference(direct.journal, direct.trace).isEmpty()) {
            const QString difference = journal_compare::firstDifference(bridged.journal, bridged.trace);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }

    void aGuiSessionDoesTheSameThroughTheBridge()
    {
        const QByteArray scenario = "[board]\nlocked=0\n[io]\nlive_patterns=0\n";
        const Run direct = run({}, Load::InProgram, scenario, 60);
        const Run bridged = run({}, Load::BridgeFromEnvironment, scenario, 60);
        QVERIFY2(bridged.exitCode == direct.exitCode, qPrintable(describe(bridged)));
        QVERIFY(bridged.trace.size() >= 60);
        QVERIFY(bridged.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
        QCOMPARE(withoutRepeatedTicks(bridged.trace), withoutRepeatedTicks(direct.trace));
        const QString difference = journal_compare::firstDifference(bridged.journal, bridged.trace);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // A helper killed, or stopped so that it no longer answers, during a
    // script that never looks at what its calls answer: the run fails,
    // saying when the board was lost, and a new helper connects again to
    // stop the board before the disconnect.
    void aHelperLostDuringAScriptFailsTheRun_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("stopped") << int(SIGSTOP);
    }

    void aHelperLostDuringAScriptFailsTheRun()
    {
        QFETCH(int, signalNumber);
        writeFile("scenario.ini", "[board]\nlocked=0\n");
        writeFile("script.lua", "function Main()\n"
                                "  ORBA_MoveProfileAbsBuf(1, 10000, 1000000, 0)\n"
                                "  print('moving')\n"
                                "  local start = ORBA_GetTickCount()\n"
                                "  while ORBA_GetTickCount() - start < 3000 do ORBA_GetBoardStatus(1) end\n"
                                "end\n");
        QProcess program;
        startScriptThroughTheBridge(program, "lost.jsonl");
        QVERIFY(program.waitForReadyRead(60000));
        QTest::qWait(500);
        const qint64 helper = childOf(program.processId());
        QVERIFY(helper > 0);
        ::kill(pid_t(helper), signalNumber);
        const bool ended = program.waitForFinished(90000);
        if (!ended)
            program.kill();
        ::kill(pid_t(helper), SIGKILL); // a stopped one the program failed to end
        QVERIFY(ended);
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("driver bridge: The driver bridge stopped")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("the board was lost")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("the board's buffered moves were stopped")), qPrintable(err));
        // The new helper's library: connected, then stopped, then the disconnect last.
        const QStringList trace = journal_compare::callsOf(path("trace.txt"));
        const qsizetype move =
            trace.indexOf(QRegularExpression(QStringLiteral("^_ORBA_MoveProfileAbsBuf\\(.*\\) = 1")));
        const qsizetype connect = trace.lastIndexOf(QStringLiteral("_ORBA_Connect(0) = 1"));
        const qsizetype stop = trace.lastIndexOf(QStringLiteral("_ORBA_SlowStopAllAndClear() = 1"));
        QVERIFY2(move >= 0 && connect > move && stop > connect, qPrintable(trace.mid(move).join(QLatin1Char('\n'))));
        QVERIFY(trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
        QFile report(path("lost.jsonl"));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QJsonObject record = QJsonDocument::fromJson(report.readAll()).object();
        QCOMPARE(record[QStringLiteral("exit_status")].toInt(), 1);
        QVERIFY(
            !record[QStringLiteral("board_lost")].toObject()[QStringLiteral("first_failed_call")].toString().isEmpty());
    }

    // A signal while the helper is held in a driver call that never
    // returns: the run ends by its last resort, naming the call, and still
    // leaves its record.
    void aRunHeldInTheHelperStillLeavesItsRecord()
    {
        writeFile("scenario.ini", "[board]\nlocked=0\n[faults]\nhang=_ORBA_GetBufferStatus\n");
        writeFile("script.lua", "function Main()\n"
                                "  ORBA_SetUserMem(1, 1)\n"
                                "  ORBA_GetBufferFree()\n"
                                "end\n");
        QProcess program;
        startScriptThroughTheBridge(program, "held.jsonl");
        QTRY_VERIFY_WITH_TIMEOUT(readFile("trace.txt").contains("_ORBA_WriteUserMem"), 60000);
        QTest::qWait(300);
        QCOMPARE(program.state(), QProcess::Running);
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(10000);
        if (!ended)
            program.kill();
        QVERIFY2(ended, "still held after the signal");
        QCOMPARE(program.exitCode(), 130);
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(err.endsWith(QStringLiteral("orbalink-testcenter: interrupted, and the driver did not return from "
                                             "_ORBA_GetBufferStatus: ending here\n")),
                 qPrintable(err));
        const QJsonObject record = QJsonDocument::fromJson(readFile("held.jsonl")).object();
        QCOMPARE(record[QStringLiteral("exit_status")].toInt(), 130);
        QCOMPARE(record[QStringLiteral("held_call")].toString(), QStringLiteral("_ORBA_GetBufferStatus"));
    }

    // Killed while its helper is held in a driver call that never returns
    // (where nothing reads the helper's input), the program takes the
    // helper with it: a helper left behind would hold the board.
    void aHelperDoesNotOutliveItsProgram()
    {
        writeFile("scenario.ini", "[board]\nlocked=0\n[faults]\nhang=_ORBA_GetSysInfo\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("ORBA2_SIM_TRACE"));
        environment.remove(QStringLiteral("ORBA2_BRIDGE"));
        environment.insert(QStringLiteral("ORBA2_SIM_CONFIG"), path("scenario.ini"));
        environment.insert(QStringLiteral("ORBA2_LIBRARY"), bridge_under_test::library());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(OTC_EXECUTABLE), {QStringLiteral("--driver-bridge"), bridge_under_test::command(),
                                                       QStringLiteral("--board-info")});
        QVERIFY(program.waitForStarted());
        qint64 helper = -1;
        QTRY_VERIFY_WITH_TIMEOUT((helper = childOf(program.processId())) > 0, 10000);
        // Long enough for the helper to start and reach the call.
        QVERIFY(!program.waitForFinished(2000));
        ::kill(pid_t(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished());
        QTRY_VERIFY2_WITH_TIMEOUT(!runs(helper), qPrintable(QString::number(helper)), 5000);
    }
};

QTEST_GUILESS_MAIN(BridgeEndToEndTest)
#include "bridge_e2e_test.moc"
