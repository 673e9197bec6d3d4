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

class JournalOptionTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QProcessEnvironment environment(const QString& tracePath)
    {
        const QString scenarioPath = dir_.filePath(QStringLiteral("scenario.ini"));
        QFile scenario(scenarioPath);
        if (!scenario.open(QIODevice::WriteOnly))
            qFatal("cannot write the scenario");
        scenario.write("[board]\nlocked=0\n[io]\nlive_patterns=1\n");
        scenario.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
        QTest::qWait(2000);
        const bool running = program.state() == QProcess::Running;
        program.terminate();
        if (!program.waitForFinished(5000))
            program.kill();
        *standardError = program.readAllStandardError();
        return running;
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void journalOfARunHoldsTheCallsOfItsTrace()
    {
        const QString tracePath = dir_.filePath(QStringLiteral("trace.txt"));
        const QString journalPath = dir_.filePath(QStringLiteral("journal.txt"));
        QByteArray standardError;
        QVERIFY(runGui({QStringLiteral("--journal"), journalPath}, tracePath, &standardError));
        const QStringList journal = journal_compare::callsOf(journalPath);
        const QStringList trace = journal_compare::callsOf(tracePath);
        QVERIFY2(trace.size() > 20, qPrintable(QString::number(trace.size())));
        const QString difference = journal_compare::firstDifference(journal, trace);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(journal.first(), QStringLiteral("_ORBA_SetUserApplicationID(99) = 1"));
        QVERIFY(journal.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    void unwritableJournalLeavesTheGuiRunning()
    {
        const QString tracePath = dir_.filePath(QStringLiteral("trace-2.txt"));
        const QString journalPath = dir_.filePath(QStringLiteral("no/such/dir/journal.txt"));
        QByteArray standardError;
        QVERIFY(runGui({QStringLiteral("--journal"), journalPath}, tracePath, &standardError));
        const QList<QByteArray> lines = standardError.trimmed().split('\n');
        const auto naming = std::count_if(lines.begin(), lines.end(), [&](const QByteArray& line) {
            return line.contains(journalPath.toLocal8Bit());
        });
        QCOMPARE(naming, 1);
        QVERIFY(journal_compare::callsOf(tracePath).size() > 20);
    }

    void aCommandLineModeJournalsItsCallsOrStopsWithoutItsFile()
    {
        const struct {
            const char* journalName;
            int exitCode;
        } cases[] = {{"cli-journal.txt", 0}, {"no/such/dir/cli-journal.txt", 64}};
        for (const auto& c : cases) {
            const QString tracePath = dir_.filePath(QStringLiteral("cli-trace.txt"));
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
                QCOMPARE(program.readAllStandardError().trimmed().count('\n'), 0);
                QVERIFY(journal_compare::callsOf(tracePath).isEmpty());
            }
        }
    }
};

QTEST_GUILESS_MAIN(JournalOptionTest)
#include "journal_option_test.moc"
