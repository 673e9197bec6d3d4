// `cmake --install` to a temporary prefix, the tree checked file by file,
// then the installed program started from elsewhere with an empty home:
// it finds its own pieces relative to itself, takes the driver from the
// settings file or the command line, and never falls back to its virtual
// board unasked. Its first start, on a display of its own with real input,
// asks for a driver and tries the virtual board.

#include "x_session.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// Holds one run's exit code and both output streams. An exit code of -1 means the process did not
// end normally, for example it crashed or was killed after the timeout.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    // Used as the failure message of most checks, so a failed check shows the program's full
    // output.
    QString describe() const
    {
        // The two-argument arg fills %2 and %3 in one pass, so a literal "%3" inside stdout is not
        // replaced by stderr. No newline is added after stdout; the program's own last newline
        // separates it from the stderr marker.
        return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(exitCode).arg(out, err);
    }
};

} // namespace

// Each test slot runs the installed copy, not the build tree. The prefix is filled once by
// initTestCase and shared by all slots, which Qt Test calls in declaration order.
class InstallTest : public QObject {
    Q_OBJECT

private:
    // The three directories are deleted when the test object is destroyed. Installing into the
    // prefix and using the other two as HOME and working directory keeps the real home and the
    // build tree out of reach.
    QTemporaryDir prefix_;
    QTemporaryDir home_;
    QTemporaryDir work_;

    // The installed binary inside the temporary prefix.
    QString program() const { return prefix_.filePath(QStringLiteral("bin/orbalink-testcenter")); }
    // The installed virtual board library. Unless a scenario says otherwise, the checks below
    // expect it to report serial number 20001.
    QString virtualBoard() const
    {
        return prefix_.filePath(QStringLiteral("lib/orbalink-testcenter/virtual-board/libORBA2.so"));
    }
    // Settings live under HOME because run() sets HOME to home_ and removes XDG_CONFIG_HOME.
    QString settingsPath() const { return home_.filePath(QStringLiteral(".config/orbalink-testcenter/settings.ini")); }

    // If a QVERIFY fails here, only this helper returns; the calling slot carries on with its next
    // line.
    void writeSettings(const QByteArray& text)
    {
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).absolutePath()));
        QFile file(settingsPath());
        // Truncate replaces the whole of any earlier file, so each test sees only the text it
        // wrote.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    void removeSettings()
    {
        // This handles the "a directory" row, where the settings path is a directory. For a
        // regular file, removeRecursively does nothing and the next line removes it.
        QDir(settingsPath()).removeRecursively();
        QFile::remove(settingsPath());
    }

    // Runs the installed program to completion and collects its output. extraEnvironment entries
    // have the form NAME=value.
    Run run(const QStringList& arguments, const QStringList& extraEnvironment = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removes every variable that could pick a driver, a scenario, a trace or a library path
        // from the outer shell, so only what a test passes takes effect.
        for (const char* name : {"ORBA2_LIBRARY", "ORBA2_BRIDGE", "ORBA2_SIM_CONFIG", "ORBA2_SIM_TRACE",
                                 "XDG_CONFIG_HOME", "LD_LIBRARY_PATH"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("HOME"), home_.path());
        // The pair is split at the first '=' only: "ORBA2_LIBRARY=/a=b" gives the name
        // ORBA2_LIBRARY and the value "/a=b".
        for (const QString& pair : extraEnvironment)
            environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(environment);
        // A working directory outside the build tree, so the program can only find its pieces
        // relative to its own location.
        process.setWorkingDirectory(work_.path());
        process.start(program(), arguments);
        Run result;
        // After 30 s the process is killed and reaped, then recorded as exit -1 by the next check.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
        }
        // A crash or kill counts as -1 rather than the meaningless exitCode(), so comparisons with
        // 0 or 3 fail.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Output is read only after the process has ended, so both buffers are complete.
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private slots:
    void initTestCase()
    {
        // The three temporary directories must exist before anything is installed into them.
        QVERIFY(prefix_.isValid() && home_.isValid() && work_.isValid());
        QProcess install;
        // Merged channels let readAll() below show cmake's errors as well as its normal output.
        install.setProcessChannelMode(QProcess::MergedChannels);
        // OTC_CMAKE, OTC_BUILD_DIR and the other OTC_ names are compile-time macros. Installing
        // runs once for all slots.
        install.start(QStringLiteral(OTC_CMAKE), {QStringLiteral("--install"), QStringLiteral(OTC_BUILD_DIR),
                                                  QStringLiteral("--prefix"), prefix_.path()});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    }

    void theTreeHoldsWhatATechnicianNeedsAndNothingElse()
    {
        // The exact set of installed files. Both lists are sorted before the comparison, so any
        // extra or missing file fails it.
        QStringList expected = {
            QStringLiteral("bin/orbalink-testcenter"),
            QStringLiteral("libexec/orbalink-testcenter/orba2-bridge"),
            QStringLiteral("lib/orbalink-testcenter/virtual-board/libORBA2.so"),
            QStringLiteral("share/doc/orbalink-testcenter/copyright"),
            QStringLiteral("share/doc/orbalink-testcenter/examples/bench-test.lua"),
            QStringLiteral("share/doc/orbalink-testcenter/examples/script.lua"),
            QStringLiteral("share/doc/orbalink-testcenter/examples/virtual-board.ini"),
            QStringLiteral("share/applications/org.orbalink.testcenter.desktop"),
            QStringLiteral("share/metainfo/org.orbalink.testcenter.metainfo.xml"),
            QStringLiteral("share/icons/hicolor/scalable/apps/org.orbalink.testcenter.svg"),
            QStringLiteral("share/man/man1/orbalink-testcenter.1.gz"),
            QStringLiteral("share/bash-completion/completions/orbalink-testcenter"),
        };
        // Eight bitmap icon sizes, for example
        // share/icons/hicolor/48x48/apps/org.orbalink.testcenter.png.
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
            expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/org.orbalink.testcenter.png").arg(size);
        // The user guide: the documentation's pages and pictures.
        const QDir docs(QStringLiteral(OTC_SOURCE_DIR "/docs"));
        // Markdown pages are taken from any subdirectory of docs, but PNG files only from images/.
        // So docs/images/a.png is expected under guide/images/a.png, while a PNG elsewhere is not
        // expected.
        QDirIterator guide(docs.path(), {QStringLiteral("*.md"), QStringLiteral("*.png")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (guide.hasNext()) {
            const QString page = docs.relativeFilePath(guide.next());
            if (page.endsWith(QLatin1String(".md")) || page.startsWith(QLatin1String("images/")))
                expected << QStringLiteral("share/doc/orbalink-testcenter/guide/") + page;
        }
        // The 32-bit helper and the 32-bit virtual board are expected only in builds that have
        // them.
        if (OTC_HAS_BIN32)
            expected << QStringLiteral("libexec/orbalink-testcenter/orba2-bridge32")
                     << QStringLiteral("lib/orbalink-testcenter/virtual-board/i386/libORBA2.so");
        expected.sort();

        QStringList found;
        const QDir root(prefix_.path());
        // Hidden is included so that installed dotfiles also show up as unexpected entries.
        QDirIterator files(prefix_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            found << root.relativeFilePath(files.next());
        found.sort();
        QCOMPARE(found, expected);

        // Relocatable: nothing names the machine it was built on. The sanitizers'
        // instrumentation keeps every source's full name in the binaries (no
        // compiler option maps it), so only the data files are read there.
        for (const QString& file : std::as_const(found)) {
            QFile content(root.filePath(file));
            QVERIFY(content.open(QIODevice::ReadOnly));
            const QByteArray bytes = content.readAll();
            // "\177ELF" is the ELF magic number. Binaries are skipped only in instrumented builds;
            // otherwise they are checked too.
            if (OTC_INSTRUMENTED && bytes.startsWith("\177ELF"))
                continue;
            // The build and source directories are absolute paths baked in as macros, so a plain
            // byte search finds any leftover reference.
            QVERIFY2(!bytes.contains(QByteArrayLiteral(OTC_BUILD_DIR)), qPrintable(file));
            QVERIFY2(!bytes.contains(QByteArrayLiteral(OTC_SOURCE_DIR)), qPrintable(file));
        }
        // Both the program and its helper must be executable, since run() and the bridge option
        // start them directly.
        QVERIFY(QFileInfo(root.filePath(QStringLiteral("bin/orbalink-testcenter"))).isExecutable());
        QVERIFY(QFileInfo(root.filePath(QStringLiteral("libexec/orbalink-testcenter/orba2-bridge"))).isExecutable());
    }

    // Every run here goes through run(), so the working directory is work_ and HOME is the empty
    // home_.
    void theInstalledProgramRunsFromAnywhere()
    {
        removeSettings();
        const Run version = run({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        // The version line must match exactly, including the single trailing newline.
        QCOMPARE(version.out, QStringLiteral("orbalink-testcenter %1\n").arg(QStringLiteral(OTC_PROJECT_VERSION)));
        const Run help = run({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(QLatin1String("--driver-library FILE")));

        // Nothing chosen: the virtual board is not taken for the driver.
        const Run nothing = run({QStringLiteral("--board-info")});
        // Exit 3 is the code these tests expect whenever the board is not reached; the data table
        // below pairs it with reachesBoard false.
        QVERIFY2(nothing.exitCode == 3, qPrintable(nothing.describe()));
        QVERIFY(!nothing.out.contains(QLatin1String("Serial number")));

        // Chosen once in the settings, with a scenario of its own.
        const QString scenario = work_.filePath(QStringLiteral("board.ini"));
        QFile file(scenario);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Gives the scenario a serial number that differs from the default 20001. Seeing 31337 in
        // the output proves the settings' scenario was used.
        file.write("[board]\nserial_number=31337\n");
        file.close();
        // The scenario path is absolute, so it does not depend on the program's working directory.
        writeSettings(QStringLiteral("[driver]\nkind=virtual-board\nscenario=%1\n").arg(scenario).toUtf8());
        const Run settings = run({QStringLiteral("--board-info")});
        QVERIFY2(settings.exitCode == 0, qPrintable(settings.describe()));
        QVERIFY2(settings.out.contains(QLatin1String("Serial number  = 31337")), qPrintable(settings.describe()));
        // A valid settings file must produce no message on stderr.
        QVERIFY2(settings.err.isEmpty(), qPrintable(settings.describe()));

        // With the settings gone, only the option names the driver. No scenario is given, so the
        // default serial is expected.
        removeSettings();
        const Run option = run({QStringLiteral("--board-info"), QStringLiteral("--driver-library"), virtualBoard()});
        QVERIFY2(option.exitCode == 0, qPrintable(option.describe()));
        QVERIFY(option.out.contains(QLatin1String("Serial number  = 20001")));

        // The helper is found in the installed tree by its bare name.
        const Run bridged = run({QStringLiteral("--board-info"), QStringLiteral("--driver-library"), virtualBoard(),
                                 QStringLiteral("--driver-bridge"), QStringLiteral("orba2-bridge")});
        // This passes only if the bare helper name is resolved inside the installed tree, not
        // through PATH or the build directory.
        QVERIFY2(bridged.exitCode == 0, qPrintable(bridged.describe()));
        QVERIFY(bridged.out.contains(QLatin1String("Serial number  = 20001")));

        // The 32-bit virtual board goes to the installed 32-bit helper unasked.
        if (OTC_HAS_BIN32) {
            // No bridge option is given here, yet the 32-bit library must still load. The program
            // has to pick the 32-bit helper itself.
            const Run bits32 = run({QStringLiteral("--board-info"), QStringLiteral("--driver-library"),
                                    prefix_.filePath(QStringLiteral("lib/orbalink-testcenter/virtual-board/i386/"
                                                                    "libORBA2.so"))});
            QVERIFY2(bits32.exitCode == 0, qPrintable(bits32.describe()));
            QVERIFY(bits32.out.contains(QLatin1String("Serial number  = 20001")));
        }
    }

    void eachSourceOfTheDriverWinsOverTheNext_data()
    {
        // In each column, "vb" is replaced by the installed virtual board's path; any other
        // non-empty value is used as a path unchanged.
        QTest::addColumn<QString>("settings");    // "vb": the virtual board; "missing": a library not there
        QTest::addColumn<QString>("environment"); // ORBA2_LIBRARY
        QTest::addColumn<QString>("option");      // --driver-library
        QTest::addColumn<bool>("reachesBoard");
        const QString missing = QStringLiteral("/nowhere/libORBA2.so");
        // The rows check the order option over environment over settings. A missing library at the
        // winning level must stop the run, while one at a lower level must not matter.
        QTest::newRow("settings alone") << "vb" << QString() << QString() << true;
        QTest::newRow("environment over settings") << "vb" << missing << QString() << false;
        // The environment names a missing library, but the option wins, so the board is reached.
        QTest::newRow("option over environment") << "vb" << missing << QStringLiteral("vb") << true;
        QTest::newRow("option over settings") << "vb" << QString() << missing << false;
        QTest::newRow("environment, no settings") << QString() << QStringLiteral("vb") << QString() << true;
    }

    // Each row starts from no settings file, so rows do not affect one another.
    void eachSourceOfTheDriverWinsOverTheNext()
    {
        QFETCH(QString, settings);
        QFETCH(QString, environment);
        QFETCH(QString, option);
        QFETCH(bool, reachesBoard);
        // Maps "vb" to the installed library; an empty value never reaches this lambda.
        const auto path = [this](const QString& value) {
            return value == QLatin1String("vb") ? virtualBoard() : value;
        };
        removeSettings();
        if (!settings.isEmpty())
            writeSettings(QStringLiteral("[driver]\nkind=library\nlibrary=%1\n").arg(path(settings)).toUtf8());
        QStringList arguments{QStringLiteral("--board-info")};
        if (!option.isEmpty())
            arguments << QStringLiteral("--driver-library") << path(option);
        QStringList extra;
        if (!environment.isEmpty())
            extra << QStringLiteral("ORBA2_LIBRARY=") + path(environment);
        const Run result = run(arguments, extra);
        // 0 means the board was reached and 3 means it was not; no other code is accepted.
        QVERIFY2(result.exitCode == (reachesBoard ? 0 : 3), qPrintable(result.describe()));
    }

    void badSettingsAreReportedOnceAndIgnored_data()
    {
        // Each row gives a settings content and the text the stderr message must contain.
        QTest::addColumn<QByteArray>("text"); // "<dir>": a directory instead of the file
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << "is empty";
        QTest::newRow("a directory") << QByteArray("<dir>") << "is not a regular file";
        QTest::newRow("a missing library")
            << QByteArray("[driver]\nkind=library\nlibrary=/nowhere/libORBA2.so\n") << "does not exist";
        // Arbitrary bytes that do not form a valid settings file. The empty reason makes
        // contains(reason) true, so only ": ignored" and the single mention are checked for this
        // row.
        QTest::newRow("nonsense") << QByteArray("\x7f"
                                                "ELF\x02\x01\x01\n\x00\x00[[[")
                                  << "";
    }

    void badSettingsAreReportedOnceAndIgnored()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        // Clears anything left by an earlier row, including one that stopped at a failed check
        // before its own cleanup.
        removeSettings();
        if (text == "<dir>")
            QVERIFY(QDir().mkpath(settingsPath()));
        else
            writeSettings(text);
        const Run result = run({QStringLiteral("--board-info")});
        // Ignored: the installed program's default, which is no virtual board.
        QVERIFY2(result.exitCode == 3, qPrintable(result.describe()));
        // Exactly one mention of the settings path: the problem must be reported once, not once
        // per read.
        QCOMPARE(result.err.count(settingsPath()), 1);
        QVERIFY2(result.err.contains(reason) && result.err.contains(QLatin1String(": ignored")),
                 qPrintable(result.describe()));
        // The same settings with the driver on the command line: not read, not reported.
        const Run overridden =
            run({QStringLiteral("--board-info"), QStringLiteral("--driver-library"), virtualBoard()});
        // The same broken settings no longer stop the run once the option names a working driver.
        QVERIFY2(overridden.exitCode == 0, qPrintable(overridden.describe()));
        removeSettings();
    }

    // This runs last in declaration order, and the earlier slots leave no settings file behind, so
    // this is a genuine first start.
    void theFirstStartAsksForADriverThenTriesTheVirtualBoard()
    {
        using testing_x::waitForWindow;
        using testing_x::xdotool;
        removeSettings();
        QProcess display;
        // The second argument is the screen geometry for the display.
        const QString noDisplay = testing_x::startDisplay(display, QStringLiteral("1024x768x24"));
        QVERIFY2(noDisplay.isEmpty(), qPrintable(noDisplay));
        // The guard stops the display on every way out of this slot, including an early return
        // from a failed check.
        const auto stopDisplay = qScopeGuard([&display] { testing_x::stopDisplay(display); });
        // DISPLAY is read after startDisplay, so the child gets whatever this process holds once
        // the display is up.
        const QByteArray displayName = qgetenv("DISPLAY");

        const QString trace = work_.filePath(QStringLiteral("first-start-trace.txt"));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"ORBA2_LIBRARY", "ORBA2_BRIDGE", "ORBA2_SIM_CONFIG", "XDG_CONFIG_HOME", "LD_LIBRARY_PATH"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(displayName));
        // Unlike run(), this keeps a trace so the test can see when the restarted program polls.
        environment.insert(QStringLiteral("ORBA2_SIM_TRACE"), trace);
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(work_.path());
        // Files, not pipes: the restarted program inherits them and outlives this one.
        program.setStandardOutputFile(work_.filePath(QStringLiteral("first-start-out.txt")));
        program.setStandardErrorFile(work_.filePath(QStringLiteral("first-start-err.txt")));
        // this-> is needed because the local QProcess is also named program. No arguments are
        // given, so only the settings could choose a driver, and there are none.
        program.start(this->program(), {});
        QVERIFY(program.waitForStarted());

        // The driver dialog at once, and no error box before or with it.
        const QString dialog = waitForWindow(QStringLiteral("^Pilote de la carte$"));
        QVERIFY(!dialog.isEmpty());
        QVERIFY(!waitForWindow(QStringLiteral("Orbalink V2 USB test center")).isEmpty());
        QVERIFY(xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^(Error|Erreur)$")})
                    .isEmpty());
        // No trace file yet means no driver library was loaded before the dialog appeared.
        QVERIFY(!QFile::exists(trace));

        // The virtual board is offered: "Enregistrer", then "Oui" to the restart.
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
        // The same keys as the restart test: alt+e for "Enregistrer", then Return for "Oui".
        xdotool({QStringLiteral("key"), QStringLiteral("alt+e")});
        const QString question = waitForWindow(QStringLiteral("^Confirmation$"));
        QVERIFY(!question.isEmpty());
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        // The first process must exit cleanly on its own after the confirmation.
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        QFile settings(settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        // The choice must have been saved before the program exits, because the new process reads
        // it from the settings.
        QVERIFY(settings.readAll().contains("kind=virtual-board"));

        // The new program polls the installed virtual board.
        const auto traced = [&trace] {
            // An empty result while the file does not exist keeps QTRY polling instead of failing.
            QFile file(trace);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // The 20 s timeout leaves time for the new process to start up and connect.
        QTRY_VERIFY_WITH_TIMEOUT(traced().contains("_ORBA_GetOutputAll"), 20000);
        const QString window = waitForWindow(QStringLiteral("Orbalink V2 USB test center"));
        QVERIFY(!window.isEmpty());
        // The dialog must not appear again, since the settings now name a driver.
        QVERIFY(xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Pilote de la carte$")})
                    .isEmpty());
        const QString pid = xdotool({QStringLiteral("getwindowpid"), window});
        // An empty or unparsable pid gives 0, and kill(0, ...) would signal the whole process
        // group, including this test.
        QVERIFY(pid.toLongLong() > 0);
        ::kill(pid_t(pid.toLongLong()), SIGTERM);
        // Waits until the new process has disconnected and its trace ends in a successful call
        // before the slot ends.
        QTRY_VERIFY_WITH_TIMEOUT(traced().trimmed().endsWith("= 1") && traced().contains("_ORBA_Disconnect()"), 5000);
        // Leaves the temporary home without settings.
        removeSettings();
    }
};

// The test process itself opens no windows; it only drives the child's windows through xdotool.
QTEST_GUILESS_MAIN(InstallTest)
#include "install_test.moc"
