#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

struct TracedCall {
    int ms;
    QString call; // without the time stamp
};

QList<TracedCall> readTrace(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QList<TracedCall> calls;
    static const QRegularExpression line(QStringLiteral("^(\\d+) (.*)$"));
    for (const QString& text : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            calls.append({match.captured(1).toInt(), match.captured(2)});
    }
    return calls;
}

} // namespace

class StartupTraceTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // Runs the program for a while against a scenario; returns its trace.
    // A script, when given, is the working directory's script.lua.
    QList<TracedCall> runProgram(const QByteArray& scenario, int milliseconds, const QByteArray& script = {},
                                 bool* endedOnTerminate = nullptr)
    {
        const QString scriptPath = dir_.filePath(QStringLiteral("script.lua"));
        QFile::remove(scriptPath);
        if (!script.isEmpty()) {
            QFile scriptFile(scriptPath);
            if (!scriptFile.open(QIODevice::WriteOnly))
                qFatal("cannot write the script");
            scriptFile.write(script);
        }
        const QString scenarioPath = dir_.filePath(QStringLiteral("scenario.ini"));
        const QString tracePath = dir_.filePath(QStringLiteral("trace.txt"));
        QFile::remove(tracePath);
        QFile file(scenarioPath);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the scenario");
        file.write(scenario);
        file.close();

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ORBA2_SIM_CONFIG"), scenarioPath);
        environment.insert(QStringLiteral("ORBA2_SIM_TRACE"), tracePath);
        environment.remove(QStringLiteral("ORBA2_LIBRARY"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir_.path());
        program.start(QStringLiteral(OTC_EXECUTABLE), {});
        if (!program.waitForStarted())
            qFatal("the program did not start");
        QTest::qWait(milliseconds);
        if (program.state() != QProcess::Running)
            qWarning("program ended early: %s", program.readAllStandardError().constData());
        program.terminate();
        const bool ended = program.waitForFinished(5000);
        if (endedOnTerminate != nullptr)
            *endedOnTerminate = ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
        if (!ended)
            program.kill();
        return readTrace(tracePath);
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void startUpBindsConnectsAndPollsEvery25Milliseconds()
    {
        const QList<TracedCall> trace = runProgram("[board]\nlocked=0\n", 2500);
        QVERIFY(trace.size() > 20);
        QCOMPARE(trace[0].call, QStringLiteral("_ORBA_SetUserApplicationID(99) = 1"));
        QCOMPARE(trace[1].call, QStringLiteral("_ORBA_SetSimulationMode(0) = 1"));
        QCOMPARE(trace[2].call, QStringLiteral("_ORBA_Connect(0) = 1"));
        QCOMPARE(trace[3].call, QStringLiteral("_ORBA_GetSysInfo(76, &) = 1 -> 2 14 201"));

        // The extended poll, four calls a tick, ticks about 25 ms apart.
        QList<int> tickTimes;
        for (const TracedCall& traced : trace) {
            if (traced.call.startsWith(QStringLiteral("_ORBA_GetBoardStatus(4251391, &) = 1")))
                tickTimes.append(traced.ms);
        }
        QVERIFY2(tickTimes.size() >= 20, qPrintable(QString::number(tickTimes.size())));
        QList<int> gaps;
        for (int i = 1; i < tickTimes.size(); ++i)
            gaps.append(tickTimes[i] - tickTimes[i - 1]);
        std::sort(gaps.begin(), gaps.end());
        const int median = gaps[gaps.size() / 2];
        // Loose bounds: a loaded machine delays ticks, but a wrong period shows.
        QVERIFY2(median >= 15 && median <= 60, qPrintable(QString::number(median)));

        int firstTick = 0;
        while (!trace[firstTick].call.startsWith(QStringLiteral("_ORBA_GetBoardStatus(4251391")))
            ++firstTick;
        QVERIFY(trace[firstTick + 1].call.startsWith(QStringLiteral("_ORBA_GetOutputAll(&) = 1")));
        QVERIFY(trace[firstTick + 2].call.startsWith(QStringLiteral("_ORBA_CustomCommand(2, 40, 2, &) = 1")));
        QVERIFY(trace[firstTick + 3].call.startsWith(QStringLiteral("_ORBA_GetBoardStatus(3145728, &) = 1")));
        // Closing disconnects.
        QVERIFY(trace.last().call.startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    void unpluggedBoardIsReconnectedByThePoll()
    {
        const QList<TracedCall> trace =
            runProgram("[board]\nlocked=0\n[faults]\nunplug_at_ms=800\nreplug_at_ms=1400\n", 2500);
        int failedReads = 0;
        int failedConnects = 0;
        int reconnectedAt = -1;
        for (int i = 0; i < trace.size(); ++i) {
            const TracedCall& traced = trace[i];
            if (traced.ms < 800)
                continue;
            if (traced.call.startsWith(QStringLiteral("_ORBA_GetBoardStatus(4251391, &) = 0")))
                ++failedReads;
            if (traced.call == QStringLiteral("_ORBA_Connect(0) = 0"))
                ++failedConnects;
            if (traced.call == QStringLiteral("_ORBA_Connect(0) = 1") && reconnectedAt < 0)
                reconnectedAt = i;
        }
        // The poll keeps trying, at most twice a second (600 ms away: up to
        // three tries), and never blocks a tick meanwhile.
        QVERIFY(failedReads >= 1);
        QVERIFY2(failedConnects >= 1 && failedConnects <= 3, qPrintable(QString::number(failedConnects)));
        QVERIFY(reconnectedAt > 0);
        QVERIFY(trace[reconnectedAt].ms >= 1400);
        QVERIFY2(trace[reconnectedAt + 1].call.startsWith(QStringLiteral("_ORBA_GetSysInfo(76, &) = 1")),
                 qPrintable(trace[reconnectedAt + 1].call));
        // The settle wait is 100 ms on the program's clock; the board counts
        // its own milliseconds from another start, so one may round down
        // where the other rounds up.
        QVERIFY(trace[reconnectedAt + 1].ms - trace[reconnectedAt].ms >= 99);
        QVERIFY(trace[reconnectedAt + 2].call.startsWith(QStringLiteral("_ORBA_GetBoardStatus(4251391, &) = 1")));
    }

    void terminationEndsTheProgramAlsoUnderAStartUpBox()
    {
        // A script that does not load opens an "Error" box during start-up.
        bool ended = false;
        const QList<TracedCall> trace = runProgram("[board]\nlocked=0\n", 1500, "this is not lua\n", &ended);
        QVERIFY(ended);
        QVERIFY(!trace.isEmpty());
        QVERIFY(trace.last().call.startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    void terminationEndsARunningScript()
    {
        // Timer loops for ever; the signal ends it and the program.
        bool ended = false;
        const QList<TracedCall> trace =
            runProgram("[board]\nlocked=0\n", 1500, "function Timer() while true do end end\n", &ended);
        QVERIFY(ended);
        QVERIFY(trace.last().call.startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }
};

QTEST_GUILESS_MAIN(StartupTraceTest)
#include "startup_trace_test.moc"
