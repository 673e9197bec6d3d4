// The real program on a display of the test's own, driven through the
// window system: "Pilote de la carte...", "Enregistrer", then "Oui" to the
// restart. The session ends safely (its last call is the disconnect), then
// a new program starts a new session with the settings' driver, without
// the driver option the first one was given.

#include "journal_compare.h"
#include "x_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

using testing_x::waitForWindows;
using testing_x::xdotool;

} // namespace

class DriverRestartTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QProcess display_;

    QString tracePath() const { return dir_.filePath(QStringLiteral("trace.txt")); }

    QStringList trace() const { return journal_compare::callsOf(tracePath()); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString noDisplay = testing_x::startDisplay(display_);
        QVERIFY2(noDisplay.isEmpty(), qPrintable(noDisplay));
    }

    void cleanupTestCase() { testing_x::stopDisplay(display_); }

    void theRestartEndsTheSessionThenStartsOneWithTheSettingsDriver()
    {
        // The settings choose the virtual board; the first run is told to
        // take it through the bridge instead.
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral(".config/orbalink-testcenter"))));
        QFile settings(dir_.filePath(QStringLiteral(".config/orbalink-testcenter/settings.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[driver]\nkind=virtual-board\n");
        settings.close();

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("HOME"), dir_.path());
        environment.insert(QStringLiteral("ORBA2_SIM_TRACE"), tracePath());
        for (const char* name : {"ORBA2_LIBRARY", "ORBA2_BRIDGE", "XDG_CONFIG_HOME", "ORBA2_SIM_CONFIG"})
            environment.remove(QLatin1String(name));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir_.path());
        // Files, not pipes: the new program inherits them and outlives this one.
        program.setStandardOutputFile(dir_.filePath(QStringLiteral("out.txt")));
        program.setStandardErrorFile(dir_.filePath(QStringLiteral("err.txt")));
        program.start(QStringLiteral(OTC_EXECUTABLE),
                      {QStringLiteral("--driver-bridge"), QStringLiteral("orba2-bridge")});
        QVERIFY(program.waitForStarted());
        const QStringList mainWindows = waitForWindows(QStringLiteral("Orbalink V2 USB test center"));
        QVERIFY(mainWindows.size() == 1);
        QTRY_VERIFY(trace().filter(QStringLiteral("_ORBA_GetOutputAll")).size() > 0);

        // Utilitaires, the entry above the last.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), mainWindows.front(), QStringLiteral("95"),
                 QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(300);
        xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
        const QStringList dialog = waitForWindows(QStringLiteral("^Pilote de la carte$"));
        QVERIFY(!dialog.isEmpty());
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog.front()});
        xdotool({QStringLiteral("key"), QStringLiteral("alt+e")});
        const QStringList question = waitForWindows(QStringLiteral("^Confirmation$"));
        QVERIFY(!question.isEmpty());
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question.front()});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        QVERIFY(program.waitForFinished(5000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // The new program may have begun its own lines by now: the first
        // session is everything up to its disconnect, which nothing of its own
        // follows.
        const QStringList traced = trace();
        const qsizetype disconnect = traced.indexOf(QRegularExpression(QStringLiteral("^_ORBA_Disconnect\\(\\).*")));
        QVERIFY(disconnect >= 0);
        const QStringList firstSession = traced.mid(0, disconnect + 1);
        const QStringList afterIt = traced.mid(disconnect + 1);
        QVERIFY2(afterIt.isEmpty() || afterIt.front() == QStringLiteral("_ORBA_SetUserApplicationID(99) = 1"),
                 qPrintable(afterIt.join('\n')));

        // The new program: a new session on the same board, polling.
        QTRY_VERIFY_WITH_TIMEOUT(
            trace().mid(firstSession.size()).filter(QStringLiteral("_ORBA_GetOutputAll")).size() > 0, 20000);
        const QStringList secondSession = trace().mid(firstSession.size());
        QVERIFY(secondSession.contains(QStringLiteral("_ORBA_SetUserApplicationID(99) = 1")));
        QVERIFY(secondSession.filter(QRegularExpression(QStringLiteral("^_ORBA_Connect\\(0\\) = 1"))).size() == 1);
        const QStringList restarted = waitForWindows(QStringLiteral("Orbalink V2 USB test center"));
        QVERIFY(!restarted.isEmpty());
        const QString pid = xdotool({QStringLiteral("getwindowpid"), restarted.front()});
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QVERIFY(commandLine.open(QIODevice::ReadOnly));
        const QByteArray arguments = commandLine.readAll();
        QVERIFY2(!arguments.contains("--driver-bridge"), arguments.constData());
        // In the program itself this time: no helper under it.
        QProcess children;
        children.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), pid});
        QVERIFY(children.waitForFinished());
        QVERIFY2(children.readAllStandardOutput().trimmed().isEmpty(), "a bridge helper runs under the new program");

        ::kill(pid_t(pid.toLongLong()), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(trace().last().startsWith(QStringLiteral("_ORBA_Disconnect()")), 5000);
    }
};

QTEST_GUILESS_MAIN(DriverRestartTest)
#include "driver_restart_test.moc"
