// The real executable's command line, run with no display against the
// virtual board: what each command prints, what reached the board (the
// board's trace), the exit status and the record of the run.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    QStringList trace; // the calls, without their time stamps
    QList<int> traceMs;

    QStringList callsTo(const QString& entry) const
    {
        QStringList found;
        for (const QString& call : trace)
            if (call.startsWith(entry + QLatin1Char('(')))
                found << call;
        return found;
    }
    bool stoppedTheBoard() const { return trace.contains(QStringLiteral("_ORBA_SlowStopAllAndClear() = 1")); }
    QString describe() const
    {
        return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(exitCode).arg(out, err);
    }
};

// How a run is started, beyond its arguments.
struct Setup {
    QByteArray scenario = "[board]\nlocked=0\n";
    QString library;        // ORBA2_LIBRARY; empty: the virtual board beside the program
    QString standardOutput; // a file standard output goes to; empty: read by the test
    QByteArray standardInput;
    bool mergeOutputs = false; // standard error into standard output, as `>log 2>&1`
    // Appended to the arguments as these bytes, which need not be text.
    QByteArray rawArgument;
};

const QByteArray kNoBoard = "[board]\nplugged=0\n";

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    void writeFile(const QString& name, const QByteArray& text)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(name));
        file.write(text);
    }

    QByteArray readFile(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The program as a bench starts it: no display, no Qt platform named.
    std::unique_ptr<QProcess> start(const QStringList& arguments, const Setup& setup = {})
    {
        writeFile(QStringLiteral("scenario.ini"), setup.scenario);
        QFile::remove(path(QStringLiteral("trace.txt")));
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("ORBA2_SIM_CONFIG"), path(QStringLiteral("scenario.ini")));
        environment.insert(QStringLiteral("ORBA2_SIM_TRACE"), path(QStringLiteral("trace.txt")));
        if (setup.library.isEmpty())
            environment.remove(QStringLiteral("ORBA2_LIBRARY"));
        else
            environment.insert(QStringLiteral("ORBA2_LIBRARY"), setup.library);
        program->setProcessEnvironment(environment);
        program->setWorkingDirectory(dir_.path());
        if (!setup.standardOutput.isEmpty())
            program->setStandardOutputFile(setup.standardOutput);
        if (setup.mergeOutputs)
            program->setProcessChannelMode(QProcess::MergedChannels);
        if (setup.rawArgument.isEmpty()) {
            program->start(QStringLiteral(OTC_EXECUTABLE), arguments);
        } else {
            // QProcess takes text: the shell gives the bytes as they are.
            writeFile(QStringLiteral("argument.bin"), setup.rawArgument);
            program->start(QStringLiteral("/bin/sh"),
                           QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$@\" \"$(cat argument.bin)\""),
                                       QStringLiteral("sh"), QStringLiteral(OTC_EXECUTABLE)} +
                               arguments);
        }
        if (!program->waitForStarted())
            qFatal("the program did not start");
        program->write(setup.standardInput);
        program->closeWriteChannel();
        return program;
    }

    Run finish(QProcess& program, int timeoutMs = 60000)
    {
        if (!program.waitForFinished(timeoutMs)) {
            program.kill();
            program.waitForFinished();
        }
        Run run;
        run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        run.out = QString::fromUtf8(program.readAllStandardOutput());
        if (program.processChannelMode() != QProcess::MergedChannels)
            run.err = QString::fromUtf8(program.readAllStandardError());
        static const QRegularExpression line(QStringLiteral("^(\\d+) (.*)$"));
        const QString trace = QString::fromUtf8(readFile(QStringLiteral("trace.txt")));
        for (const QString& text : trace.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = line.match(text);
            if (match.hasMatch()) {
                run.traceMs << match.captured(1).toInt();
                run.trace << match.captured(2);
            }
        }
        return run;
    }

    Run run(const QStringList& arguments, const Setup& setup = {})
    {
        std::unique_ptr<QProcess> program = start(arguments, setup);
        return finish(*program);
    }

    Run runScript(const QByteArray& script, const QStringList& more = {}, const Setup& setup = {})
    {
        writeFile(QStringLiteral("script.lua"), script);
        return run(QStringList{QStringLiteral("--run-script"), QStringLiteral("script.lua"), QStringLiteral("--call"),
                               QStringLiteral("Main")} +
                       more,
                   setup);
    }

    static QByteArray readExample(const char* name)
    {
        QFile file(QStringLiteral(OTC_EXAMPLES_DIR "/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static int lineCount(const QString& text) { return int(text.count(QLatin1Char('\n'))); }

    static QStringList words(const char* arguments)
    {
        return QString::fromUtf8(arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }

    // The last record of a report file; an empty object when there is none.
    QJsonObject lastRecord(const QString& name) const
    {
        const QList<QByteArray> lines = readFile(name).trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object();
    }

    // Waits for the program's first line, then signals it.
    void signalOnceReady(QProcess& program, int signalNumber, int afterMs = 300)
    {
        QVERIFY(program.waitForReadyRead(10000));
        QTest::qWait(afterMs);
        ::kill(pid_t(program.processId()), signalNumber);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Inputs and outputs that are not regular files, shared by the tables below.
        QVERIFY(::mkfifo(qPrintable(path(QStringLiteral("fifo"))), 0600) == 0);
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("folder")));
        writeFile(QStringLiteral("huge.lua"), QByteArray(16 * 1024 * 1024 + 1, ' '));
        // As root, a device node of its own: a save onto it must not replace it.
        if (::geteuid() == 0)
            QVERIFY(::mknod(qPrintable(path(QStringLiteral("null"))), S_IFCHR | 0666, makedev(1, 3)) == 0);
        writeFile(QStringLiteral("main.lua"), "function Main() end\n");
        // Links to a file that does not exist yet, and to one that does.
        QVERIFY(QFile::link(path(QStringLiteral("saved-target.ini")), path(QStringLiteral("link-to-saved.ini"))));
        QVERIFY(QFile::link(path(QStringLiteral("main.lua")), path(QStringLiteral("link-to-main.lua"))));
        writeFile(QStringLiteral("printing.lua"), "function Main() while true do print('x') end end\n");
        writeFile(QStringLiteral("syntax.lua"), "x = 1\nfunction Main(\n");
        writeFile(QStringLiteral("good.ini"), "[Parametres ORBA2]\nPRM_5=1\n");
        writeFile(QStringLiteral("nosection.ini"), "[Parametres]\nPRM_5=1\n");
        writeFile(QStringLiteral("misspelt.ini"), "[Parametres ORBA2]\nPMR_10=250\nPRM_09=1\nPRM_400=3\n");
    }

    void helpAndVersionNeedNoBoard_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("printed");
        QTest::newRow("help") << QStringList{"--help"} << "ORBA2_SIM_TRACE";
        QTest::newRow("-h among mistakes") << QStringList{"--bogus", "-h"} << "Exit status:";
        QTest::newRow("version") << QStringList{"--version"} << "orbalink-testcenter " OTC_PROJECT_VERSION "\n";
    }

    void helpAndVersionNeedNoBoard()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, printed);
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
        QVERIFY2(r.out.contains(printed), qPrintable(r.out));
        QVERIFY(r.trace.isEmpty()); // no library loaded
    }

    // With no display, a window would abort: 64 shows none was tried.
    void usageErrorsGiveOneLineAndTouchNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "unknown option --bogus";
        QTest::newRow("stray word") << QStringList{"board-info"} << "unexpected argument \"board-info\"";
        QTest::newRow("unknown short option") << QStringList{"-x", "--board-info"} << "unknown option -x";
        QTest::newRow("stray word after a command") << QStringList{"--board-info", "stray"} << "unexpected argument";
        QTest::newRow("script without file") << QStringList{"--run-script"} << "--run-script needs a FILE";
        QTest::newRow("script without call") << QStringList{"--run-script", "a.lua"} << "--call";
        QTest::newRow("call without script")
            << QStringList{"--board-info", "--call", "X"} << "--call goes with --run-script";
        QTest::newRow("call alone") << QStringList{"--call", "X"} << "--call goes with --run-script";
        QTest::newRow("report alone") << QStringList{"--report", "r.jsonl"} << "--report goes with";
        QTest::newRow("arguments without a script") << QStringList{"--board-info", "--", "1"} << "after --";
        QTest::newRow("window option with a command")
            << QStringList{"-platform", "offscreen", "--board-info"} << "-platform is an option of the window";
        QTest::newRow("two commands") << QStringList{"--board-info", "--save-parameters", "f.ini"}
                                      << "cannot be used together";
        QTest::newRow("value to a flag") << QStringList{"--board-info=1"} << "takes no value";
        QTest::newRow("given twice") << QStringList{"--board-info", "--board-info"} << "twice";
        QTest::newRow("empty value") << QStringList{"--load-parameters="} << "needs a FILE";
        // A save replaces its file: a record or journal in it would be lost.
        QTest::newRow("save and report in one file")
            << QStringList{"--save-parameters", "x.ini", "--report", "x.ini"} << "name the same file";
        QTest::newRow("report and journal in one file")
            << QStringList{"--board-info", "--journal", "out.txt", "--report", "./out.txt"} << "name the same file";
        QTest::newRow("one file through a link")
            << QStringList{"--save-parameters", "link-to-saved.ini", "--journal", "folder/../saved-target.ini"}
            << "name the same file";
        QTest::newRow("an existing file through a link")
            << QStringList{"--run-script", "main.lua",         "--call",   "Main",
                           "--journal",    "link-to-main.lua", "--report", "main.lua"}
            << "name the same file";
    }

    void usageErrorsGiveOneLineAndTouchNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, 64);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(lineCount(r.err), 1);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        QVERIFY(r.trace.isEmpty());
    }

    void boardInfoPrintsTheTextOfTheBoxAfterTheStartUpSequence()
    {
        Setup setup;
        setup.scenario = "[board]\nserial_number=4711\nboard_version=201\nfirmware_major=2\nfirmware_minor=14\n"
                         "bootloader_major=1\nbootloader_minor=3\nbuffer_size=1000\nmax_frequency=200000\n"
                         "eeprom_size=1024\nuser_memory_cells=64\n";
        const Run r = run({QStringLiteral("--board-info")}, setup);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("Buffer size = 1000\nMax frequency = 200000\nFirmware version = 2.14\n"
                                       "Boot loader version = 1.3\nBoard version = 201\nEEPROM Size (byte) = 1024\n"
                                       "User memory size (32 bits cells) = 64\nAvailable analog. output  = 2\n"
                                       "Available analog. input  = 4\nDAC resolution  = 10\nADC resolution  = 10\n"
                                       "Available digital output = 32\nAvailable digital input  = 32\n"
                                       "Serial number  = 4711\n"));
        QCOMPARE(r.trace.size(), 8);
        QCOMPARE(r.trace[0], QStringLiteral("_ORBA_SetUserApplicationID(99) = 1"));
        QCOMPARE(r.trace[1], QStringLiteral("_ORBA_SetSimulationMode(0) = 1"));
        QCOMPARE(r.trace[2], QStringLiteral("_ORBA_Connect(0) = 1"));
        QVERIFY(r.trace[3].startsWith(QStringLiteral("_ORBA_GetSysInfo(76, &) = 1")));
        QVERIFY(r.trace[4].startsWith(QStringLiteral("_ORBA_ReadParameter(402, &) = 1")));
        QVERIFY(r.trace[5].startsWith(QStringLiteral("_ORBA_GetSysInfo(32767, &) = 1")));
        // Whether the board is left moving, before the disconnect.
        QVERIFY(r.trace[6].startsWith(QStringLiteral("_ORBA_GetBoardStatus(1, &) = 1")));
        QVERIFY(r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // One status per kind of trouble, so that a line tells a bad board from
    // a bench that is not set up right. Inputs are refused before the board
    // is touched; outputs that are no regular file are never replaced.
    void eachTroubleHasItsExitStatus_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("standardOutput");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("connects");

        const QByteArray good = "[board]\nlocked=0\n";
        const QString none;
        const QString qtCore = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6");
        const QString full = QStringLiteral("/dev/full");
        const auto row = [&](const char* name, const char* arguments, int status, const char* said, bool connects,
                             const QByteArray& scenario = "[board]\nlocked=0\n", const QString& library = QString(),
                             const QString& standardOutput = QString()) {
            QTest::newRow(name) << words(arguments) << scenario << library << standardOutput << status
                                << QString::fromUtf8(said) << connects;
        };
        row("a read refused", "--board-info", 1, "did not give all of its information", true,
            "[faults]\nfail=_ORBA_ReadParameter\n");
        row("no library", "--board-info", 3, "could not be loaded", false, good,
            path(QStringLiteral("none/libORBA2.so")));
        row("a library lacking entry points", "--board-info", 3, "lacks entry points", false, good, qtCore);
        row("syntax error", "--run-script syntax.lua --call Main", 65, "syntax.lua:3:", false);
        row("no such function", "--run-script main.lua --call Absent", 65, "main.lua: no function Absent", true);
        row("a script over 16 MiB", "--run-script huge.lua --call Main", 65, "larger than 16 MiB", false);
        row("no section", "--load-parameters nosection.ini", 65, "nosection.ini: nothing was written", false);
        row("misspelt keys only", "--load-parameters misspelt.ini", 65,
            "misspelt.ini: ignored, not a key PRM_0 to PRM_399: PMR_10, PRM_09, PRM_400", false);
        row("no script", "--run-script absent.lua --call Main", 66, "absent.lua: no such file", false);
        row("no parameter file", "--load-parameters absent.ini", 66, "absent.ini: nothing was written", false);
        row("a device as the script", "--run-script /dev/zero --call Main", 66, "not a regular file", false);
        row("a folder as the script", "--run-script folder --call Main", 66, "not a regular file", false);
        row("a FIFO as the parameter file", "--load-parameters fifo", 66, "fifo: nothing was written", false);
        row("a journal that cannot be made", "--board-info --journal none/j.txt", 73, "journal: cannot open", false);
        row("a report that cannot be made", "--board-info --report none/r.jsonl", 73, "report: cannot open", false);
        row("save onto a FIFO", "--save-parameters fifo", 73, "fifo: cannot be written", true);
        row("save onto a folder", "--save-parameters folder", 73, "folder: cannot be written", true);
        if (QFileInfo::exists(path(QStringLiteral("null"))))
            row("save onto a device node", "--save-parameters null", 73, "null: cannot be written", true);
        row("standard output full", "--board-info", 74, "standard output: No space left on device", true, good, none,
            full);
        row("save to a full standard output", "--save-parameters -", 74, "standard output: No space left", true, good,
            none, full);
        row("a script printing to a full standard output", "--run-script printing.lua --call Main", 74,
            "standard output: No space left on device", true, good, none, full);
        row("journal full", "--board-info --journal /dev/full", 74, "journal: cannot write /dev/full", true);
        row("report full", "--board-info --report /dev/full", 74, "report: cannot write /dev/full", true);
    }

    void eachTroubleHasItsExitStatus()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, scenario);
        QFETCH(QString, library);
        QFETCH(QString, standardOutput);
        QFETCH(int, status);
        QFETCH(QString, said);
        QFETCH(bool, connects);
        Setup setup;
        setup.scenario = scenario;
        setup.library = library;
        setup.standardOutput = standardOutput;
        const Run r = run(arguments, setup);
        QCOMPARE(r.exitCode, status);
        QVERIFY2(r.err.contains(said), qPrintable(r.describe()));
        QCOMPARE(r.trace.contains(QStringLiteral("_ORBA_Connect(0) = 1")), connects);
        QVERIFY(r.callsTo(QStringLiteral("_ORBA_WriteParameter")).isEmpty());
        // A script that did not succeed may have queued moves.
        QCOMPARE(r.stoppedTheBoard(), connects && arguments.contains(QStringLiteral("--run-script")));
        for (const char* special : {"fifo", "folder", "null"})
            QVERIFY2(!QFileInfo(path(QLatin1String(special))).isFile(), special);
    }

    void noBoardExitsTwoAfterThreeAttempts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("board info") << QStringList{"--board-info"};
        QTest::newRow("script") << QStringList{"--run-script", "main.lua", "--call", "Main"};
        QTest::newRow("save") << QStringList{"--save-parameters", "saved.ini"};
        QTest::newRow("load") << QStringList{"--load-parameters", "good.ini"};
    }

    void noBoardExitsTwoAfterThreeAttempts()
    {
        QFETCH(QStringList, arguments);
        Setup setup;
        setup.scenario = kNoBoard;
        const Run r = run(arguments, setup);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(lineCount(r.err), 1);
        QVERIFY2(r.err.contains(QStringLiteral("no board answered")), qPrintable(r.err));
        QList<int> attempts;
        for (int i = 0; i < r.trace.size(); ++i)
            if (r.trace[i] == QStringLiteral("_ORBA_Connect(0) = 0"))
                attempts << r.traceMs[i];
        QCOMPARE(attempts.size(), 3);
        QVERIFY(attempts[1] - attempts[0] >= 195 && attempts[2] - attempts[1] >= 195);
        QVERIFY(r.callsTo(QStringLiteral("_ORBA_ReadParameter")).isEmpty());
        QVERIFY(!QFile::exists(path(QStringLiteral("saved.ini"))));
        QVERIFY(r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    void noLibraryPrintsTheBindingsBox()
    {
        Setup setup;
        setup.library = path(QStringLiteral("nowhere/libORBA2.so"));
        const Run r = run({QStringLiteral("--board-info")}, setup);
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.out, QStringLiteral("[Error] Error loading ORBA2.dll\n"));
        QCOMPARE(lineCount(r.err), 1);
    }

    // A script passes only when it ran to its end, no board function
    // reported a failure and its function did not return false; os.exit
    // ends it through the same ending. Whatever did not pass stops the board.
    void scriptOutcomes_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>("said"); // empty: nothing on standard error

        const QByteArray good = "[board]\nlocked=0\n";
        const auto row = [&](const char* name, const char* body, int status, const char* printed, const char* said,
                             const QByteArray& scenario = "[board]\nlocked=0\n") {
            QTest::newRow(name) << (QByteArray("function Main()\n") + body + "\nend\n") << scenario << status
                                << QString::fromUtf8(printed) << QString::fromUtf8(said);
        };
        row("returns nothing", "print('a')", 0, "a\n", "");
        row("returns a number", "return 0", 0, "", "");
        row("returns true", "return true", 0, "", "");
        row("returns false", "return false, 'why'", 1, "", "script.lua: Main returned false");
        row("a call the board refused", "ORBA_SetOutput(1, true) print('to its end')", 1,
            "[ORBA_SetOutput Script Error] Erreur lors de l'appel ORBA_SetOutput\nto its end\n",
            "1 failure(s) reported by the board functions, the first: [ORBA_SetOutput Script Error] Erreur lors de "
            "l'appel ORBA_SetOutput",
            "[faults]\nfail=_ORBA_SetOutput\n");
        row("a bad argument", "ORBA_SetOutput(1, 5)", 1,
            "[ORBA_SetOutput Script Error] Etat de sortie invalide (true ou false)\n", "1 failure(s)");
        row("a bad move argument", "ORBA_MoveSpeedAbsLocalBuf(3, 5000, 1000)", 1,
            "[Script Message] Coordonnée Y attendue mais non trouvée\n", "1 failure(s)");
        row("an error", "print('a') error('boom')", 1, "a\n", "script.lua:2: boom");
        row("os.exit()", "print('a') os.exit() print('b')", 0, "a\n", "");
        row("os.exit(0)", "os.exit(0)", 0, "", "");
        row("os.exit(true)", "os.exit(true)", 0, "", "");
        row("os.exit(2)", "os.exit(2)", 1, "", "ended with os.exit and a failure");
        row("os.exit(false) in a pcall", "pcall(os.exit, false) print('never')", 1, "", "os.exit and a failure");
        row("a stop the board refuses", "error('boom')", 1, "", "refused to stop its buffered moves",
            "[faults]\nfail=_ORBA_SlowStopAllAndClear\n");
        QTest::newRow("os.exit at the top level")
            << QByteArray("os.exit(0)\nfunction Main() print('never') end\n") << good << 0 << QString() << QString();
        QTest::newRow("an error at the top level") << QByteArray("print('a')\nerror('boom')\n") << good << 1
                                                   << QStringLiteral("a\n") << QStringLiteral("script.lua:2: boom");
    }

    void scriptOutcomes()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, scenario);
        QFETCH(int, status);
        QFETCH(QString, printed);
        QFETCH(QString, said);
        Setup setup;
        setup.scenario = scenario;
        const Run r = runScript(script, {}, setup);
        QCOMPARE(r.exitCode, status);
        QCOMPARE(r.out, printed);
        if (said.isEmpty())
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        else
            QVERIFY2(r.err.contains(said), qPrintable(r.err));
        // The stop is said as it went; the run then ends as any other.
        const bool stopped = !r.callsTo(QStringLiteral("_ORBA_SlowStopAllAndClear")).isEmpty();
        QCOMPARE(stopped, status != 0);
        QCOMPARE(r.err.contains(QStringLiteral("the board's buffered moves were stopped")), r.stoppedTheBoard());
        QVERIFY(r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // Each line of a piped log comes as it is printed, so that an error on
    // standard error follows what led to it in `>log 2>&1`.
    void aMergedLogReadsInOrder()
    {
        Setup setup;
        setup.mergeOutputs = true;
        const Run r =
            runScript("function Main()\n print('a')\n MessageBox('b')\n io.write('c')\n error('d')\nend\n", {}, setup);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QStringLiteral("a\n[Script Message] b\nc"
                                       "orbalink-testcenter: script.lua:5: d\n"
                                       "orbalink-testcenter: the board's buffered moves were stopped\n"));
    }
    void aScriptCallingEveryFunctionRunsAndItsBoxesArePrinted()
    {
        writeFile(QStringLiteral("every.lua"),
                  "\n"
                  "print(\"top level\")\n"
                  "function Main()\n"
                  "  MessageBox(\"deux\\r\\nlignes\\nici\\n\")\n"
                  "  ORBA_SetOutputAll(0)\n"
                  "  ORBA_SetOutputAllBuf(0)\n"
                  "  print(\"input\", type(ORBA_GetInput(1)))\n"
                  "  print(\"analog\", ORBA_GetAnalog(1) ~= nil)\n"
                  "  ORBA_SetAnalog(1, 512)\n"
                  "  print(\"async\", ORBA_MoveAsyncAbs(1, 100, 1000, 5000, 1000, 2000, 77))\n"
                  "  ORBA_MoveSpeedAbsLocalBuf(1, 5000, 1000)\n"
                  "  ORBA_MoveProfileAbsBuf(1, 5000, 0)\n"
                  "  ORBA_StopAxes(1)\n"
                  "  ORBA_WaitBuf(10)\n"
                  "  ORBA_FreezeBuf()\n"
                  "  ORBA_SetOverrideStateBuf(1)\n"
                  "  ORBA_SetOverrideValue(100)\n"
                  "  ORBA_FlushLocalBuf()\n"
                  "  ORBA_Unfreeze()\n"
                  "  ORBA_SetTHCTarget(300)\n"
                  "  ORBA_SetTHCState(false)\n"
                  "  print(\"ticks\", type(ORBA_GetTickCount()))\n"
                  "  ORBA_WaitInputStateBuf(1, 1, 100)\n"
                  "  ORBA_SetOutput(3, true)\n"
                  "  print(\"free\", ORBA_GetBufferFree() ~= nil)\n"
                  "  print(\"status\", select(\"#\", ORBA_GetBoardStatus(0x4, 0x8)))\n"
                  "  ORBA_SetUserMem(2, -7)\n"
                  "  print(\"cell\", ORBA_GetUserMem(2))\n"
                  "  ORBA_SetOutput(3, 1)\n"
                  "  print(\"bit\", bit.band(0xF0, 0x3C))\n"
                  "end\n");
        const Run r = run(words("--run-script every.lua --call Main"));
        // The bad argument at the end fails the run, once it is over.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("1 failure(s)")), qPrintable(r.describe()));
        QCOMPARE(r.out, QStringLiteral("top level\n"
                                       "[Script Message] deux lignes ici\n"
                                       "input\tnumber\n"
                                       "analog\ttrue\n"
                                       "async\t77\n"
                                       "ticks\tnumber\n"
                                       "free\ttrue\n"
                                       "status\t2\n"
                                       "cell\t-7\n"
                                       "[ORBA_SetOutput Script Error] Etat de sortie invalide (true ou false)\n"
                                       "bit\t48\n"));
        for (const char* entry : {"_ORBA_SetOutputAll",
                                  "_ORBA_SetOutputAllBuf",
                                  "_ORBA_GetInput",
                                  "_ORBA_GetAnalog",
                                  "_ORBA_SetAnalog",
                                  "_ORBA_MoveProfileAbsAsync",
                                  "_ORBA_MoveSpeedAbsLocalBuf",
                                  "_ORBA_MoveProfileAbsBuf",
                                  "_ORBA_SlowStopMotors",
                                  "_ORBA_WaitBuf",
                                  "_ORBA_FreezeBuf",
                                  "_ORBA_SetOverrideStateBuf",
                                  "_ORBA_SetOverrideValue",
                                  "_ORBA_FlushLocalBuf",
                                  "_ORBA_Unfreeze",
                                  "_ORBA_SetTHCTarget",
                                  "_ORBA_SetTHCStateBuf",
                                  "_ORBA_WaitInputStateBuf",
                                  "_ORBA_SetOutput",
                                  "_ORBA_GetBufferStatus",
                                  "_ORBA_WriteUserMem",
                                  "_ORBA_ReadUserMem"})
            QVERIFY2(r.callsTo(QLatin1String(entry)).size() == 1, entry);
        QCOMPARE(r.callsTo(QStringLiteral("_ORBA_SetOutput")).front(), QStringLiteral("_ORBA_SetOutput(3, 1) = 1"));
        QVERIFY(r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // The README's bench example: the outputs read back through the bench's
    // loopback plug, the user memory read back.
    void theExampleBenchScriptPassesAGoodBoardAndFailsBadOnes_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("said"); // empty: the board passes
        QTest::newRow("good board") << readExample("virtual-board.ini") << QString();
        QTest::newRow("outputs that cannot be set")
            << QByteArray("[io]\nloopback=1\n[faults]\nfail=_ORBA_SetOutput _ORBA_SetOutputAll\n")
            << "bench-test.lua:22: output 1 does not read back";
        QTest::newRow("user memory that does not read back")
            << QByteArray("[io]\nloopback=1\n[faults]\nfail=_ORBA_ReadUserMem\n")
            << "user memory cell 0 does not read back";
        QTest::newRow("no loopback plug") << QByteArray("[board]\nlocked=0\n") << "output 1 does not read back";
    }

    void theExampleBenchScriptPassesAGoodBoardAndFailsBadOnes()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, said);
        Setup setup;
        setup.scenario = scenario;
        const Run r =
            run({QStringLiteral("--run-script"), QStringLiteral(OTC_EXAMPLES_DIR "/bench-test.lua"),
                 QStringLiteral("--call"), QStringLiteral("Test"), QStringLiteral("--"), QStringLiteral("poste 3")},
                setup);
        const bool passes = said.isEmpty();
        QCOMPARE(r.exitCode, passes ? 0 : 1);
        QVERIFY2(r.err.contains(said), qPrintable(r.describe()));
        QCOMPARE(r.out.endsWith(QStringLiteral("[Script Message] Test terminé (poste 3) : sorties, mémoire et entrées "
                                               "analogiques correctes\n")),
                 passes);
    }

    // Ten seconds of the window's watchdog budget: the three run side by side.
    void aRunawayIsStoppedButAScriptWaitingOnTheBoardIsNot()
    {
        writeFile(QStringLiteral("runaway.lua"),
                  "function Spin() while true do end end\n"
                  "function FailInALoop() while true do ORBA_SetOutput(1, 5) end end\n"
                  "function Wait()\n"
                  "  local start = ORBA_GetTickCount()\n"
                  "  while ORBA_GetTickCount() - start < 12500 do ORBA_GetBufferFree() end\n"
                  "  print('waited')\n"
                  "end\n");
        const auto call = [](const char* function) {
            return QStringList{QStringLiteral("--run-script"), QStringLiteral("runaway.lua"), QStringLiteral("--call"),
                               QLatin1String(function)};
        };
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QProcess> spin = start(call("Spin"));
        // Each failure prints its box line: a flood nobody needs to read here.
        Setup discard;
        discard.standardOutput = QProcess::nullDevice();
        std::unique_ptr<QProcess> failing = start(call("FailInALoop"), discard);
        std::unique_ptr<QProcess> waiting = start(call("Wait"));

        const Run spun = finish(*spin);
        QCOMPARE(spun.exitCode, 1);
        QVERIFY2(spun.err.contains(QStringLiteral("script arrêté")), qPrintable(spun.err));
        QVERIFY(clock.elapsed() >= 9500);
        const Run failed = finish(*failing);
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.err.contains(QStringLiteral("script arrêté")), qPrintable(failed.err));
        const Run waited = finish(*waiting);
        QCOMPARE(waited.exitCode, 0);
        QCOMPARE(waited.out, QStringLiteral("waited\n"));
    }

    // The script's line comes before the signal, with no flush of its own:
    // a bench's log shows where the run stood.
    void interruptionStopsTheBoardAndExits130_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QByteArray>("loop");
        QTest::newRow("Ctrl+C while waiting on the board") << int(SIGINT) << QByteArray("ORBA_GetBufferFree()");
        QTest::newRow("Ctrl+C in plain Lua") << int(SIGINT) << QByteArray("local x = 1");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("ORBA_GetBufferFree()");
    }

    void interruptionStopsTheBoardAndExits130()
    {
        QFETCH(int, signalNumber);
        QFETCH(QByteArray, loop);
        writeFile(QStringLiteral("script.lua"), "function Main()\n"
                                                "  ORBA_MoveProfileAbsBuf(1, 1000, 1000000)\n"
                                                "  print('moving')\n"
                                                "  while true do " +
                                                    loop +
                                                    " end\n"
                                                    "end\n");
        std::unique_ptr<QProcess> program = start(words("--run-script script.lua --call Main"));
        signalOnceReady(*program, signalNumber);
        const Run r = finish(*program, 10000);
        QCOMPARE(r.exitCode, 130);
        QCOMPARE(r.out, QStringLiteral("moving\n"));
        QCOMPARE(r.err, QStringLiteral("orbalink-testcenter: interrupted\n"
                                       "orbalink-testcenter: the board's buffered moves were stopped\n"));
        QVERIFY(r.stoppedTheBoard());
        QVERIFY(r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // Between two connection attempts: no more attempts, and no word of moves.
    void anInterruptBeforeAnyBoardAnsweredSaysJustThat()
    {
        Setup setup;
        setup.scenario = kNoBoard;
        std::unique_ptr<QProcess> program = start({QStringLiteral("--board-info")}, setup);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(QStringLiteral("trace.txt")).contains("_ORBA_Connect(0) = 0"), 10000);
        ::kill(pid_t(program->processId()), SIGINT);
        const Run r = finish(*program, 10000);
        QCOMPARE(r.exitCode, 130);
        QCOMPARE(r.err, QStringLiteral("orbalink-testcenter: interrupted\n"));
        QVERIFY(r.callsTo(QStringLiteral("_ORBA_Connect")).size() < 3);
        QVERIFY(r.callsTo(QStringLiteral("_ORBA_SlowStopAllAndClear")).isEmpty());
    }

    // A driver call that never returns: the run cannot stop the board, but
    // the signal still ends it, once its last resort comes, saying why.
    void aSignalEndsARunHeldInADriverCallThatNeverReturns()
    {
        writeFile(QStringLiteral("script.lua"), "function Main()\n"
                                                "  ORBA_SetUserMem(1, 1)\n"
                                                "  ORBA_GetBufferFree()\n"
                                                "end\n");
        Setup setup;
        setup.scenario = "[board]\nlocked=0\n[faults]\nhang=_ORBA_GetBufferStatus\n";
        QFile::remove(path(QStringLiteral("held.jsonl")));
        std::unique_ptr<QProcess> program =
            start(words("--run-script script.lua --call Main --report held.jsonl"), setup);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(QStringLiteral("trace.txt")).contains("_ORBA_WriteUserMem"), 10000);
        QTest::qWait(200);
        QCOMPARE(program->state(), QProcess::Running);
        QElapsedTimer took;
        took.start();
        ::kill(pid_t(program->processId()), SIGTERM);
        const bool ended = program->waitForFinished(6000);
        const qint64 tookMs = took.elapsed();
        const Run r = finish(*program, 1000);
        QVERIFY2(ended, "still held after the signal");
        QVERIFY2(tookMs >= 2000, qPrintable(QString::number(tookMs)));
        QCOMPARE(r.exitCode, 130);
        QCOMPARE(r.err, QStringLiteral("orbalink-testcenter: interrupted, and the driver did not return from "
                                       "_ORBA_GetBufferStatus: ending here\n"));
        // Its record all the same, naming the call that held it.
        const QJsonObject record = lastRecord(QStringLiteral("held.jsonl"));
        QCOMPARE(record[QStringLiteral("exit_status")].toInt(), 130);
        QCOMPARE(record[QStringLiteral("held_call")].toString(), QStringLiteral("_ORBA_GetBufferStatus"));
        QCOMPARE(record[QStringLiteral("driver_calls")].toInt(), r.trace.size() + 1); // the held one has no result yet
    }

    // Standard output a FIFO that nobody reads: the script blocks in its
    // print once the pipe is full, and a signal must still end the run.
    void aSignalEndsARunBlockedOnAFullPipe()
    {
        writeFile(QStringLiteral("script.lua"), "function Main()\n"
                                                "  ORBA_MoveProfileAbsBuf(1, 1000, 1000000)\n"
                                                "  while true do print(string.rep('x', 100)) end\n"
                                                "end\n");
        const QString fifo = path(QStringLiteral("fifo"));
        const int held = ::open(qPrintable(fifo), O_RDWR); // keeps the pipe open, unread
        QVERIFY(held >= 0);
        Setup setup;
        setup.standardOutput = fifo;
        std::unique_ptr<QProcess> program = start(words("--run-script script.lua --call Main"), setup);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(QStringLiteral("trace.txt")).contains("_ORBA_MoveProfileAbsBuf"), 10000);
        QTest::qWait(300); // 64 KiB of lines fill the pipe long before
        QCOMPARE(program->state(), QProcess::Running);
        ::kill(pid_t(program->processId()), SIGTERM);
        const bool ended = program->waitForFinished(3000);
        const Run r = finish(*program, 1000);
        ::close(held);
        QVERIFY2(ended, "still blocked after the signal");
        QCOMPARE(r.exitCode, 130);
        QVERIFY(r.stoppedTheBoard());
        QVERIFY(r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // 4 ms a call: the signal comes while the save or load is under way.
    void anInterruptedTransferLeavesTheFileAndWritesNoMore_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("save") << "--save-parameters";
        QTest::newRow("load") << "--load-parameters";
    }

    void anInterruptedTransferLeavesTheFileAndWritesNoMore()
    {
        QFETCH(QString, command);
        const QByteArray reference = "; référence de la ligne\n[Parametres ORBA2]\nPRM_1=5\nPRM_2=-7\n";
        writeFile(QStringLiteral("line.ini"), reference);
        Setup setup;
        setup.scenario = "[board]\ncall_latency_us=4000\n";
        std::unique_ptr<QProcess> program = start({command, QStringLiteral("line.ini")}, setup);
        const QByteArray underWay =
            command == QLatin1String("--save-parameters") ? "_ORBA_ReadParameter(20," : "_ORBA_WriteParameter(20,";
        QTRY_VERIFY_WITH_TIMEOUT(readFile(QStringLiteral("trace.txt")).contains(underWay), 10000);
        ::kill(pid_t(program->processId()), SIGINT);
        const Run r = finish(*program, 10000);
        QCOMPARE(r.exitCode, 130);
        QCOMPARE(readFile(QStringLiteral("line.ini")), reference);
        QVERIFY(r.stoppedTheBoard());
        if (command == QLatin1String("--save-parameters")) {
            QVERIFY2(
                r.err.startsWith(QStringLiteral("orbalink-testcenter: interrupted: line.ini was left as it was\n")),
                qPrintable(r.err));
            QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("line.ini*")}, QDir::Files | QDir::Hidden).size(), 1);
        } else {
            // Every write the board took is counted; none came after the signal.
            const qsizetype stop = r.trace.indexOf(QStringLiteral("_ORBA_SlowStopAllAndClear() = 1"));
            const int written = int(r.callsTo(QStringLiteral("_ORBA_WriteParameter")).size());
            QVERIFY(written > 0 && written < 400);
            QVERIFY(r.trace.mid(stop).filter(QStringLiteral("_ORBA_WriteParameter")).isEmpty());
            QVERIFY2(r.err.startsWith(QStringLiteral("orbalink-testcenter: interrupted: %1 of 400 parameters were "
                                                     "written to the board\n")
                                          .arg(written)),
                     qPrintable(r.err));
        }
    }

    // A board that stops answering fails the run even when the script did
    // not look; a call the board refused while it still answers does not
    // count. The board is connected again, where it can be, to be stopped.
    void aLostBoardFailsTheRun_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<bool>("stopped");
        const QByteArray readsTheStatus = "function Main()\n"
                                          "  local start = ORBA_GetTickCount()\n"
                                          "  while ORBA_GetTickCount() - start < 2000 do ORBA_GetBoardStatus(1) end\n"
                                          "end\n";
        QTest::newRow("unplugged during a status-only script")
            << QByteArray("[board]\nlocked=0\n[faults]\nunplug_at_ms=1000\n") << readsTheStatus << true << false;
        QTest::newRow("unplugged, then back for the stop")
            << QByteArray("[board]\nlocked=0\n[faults]\nunplug_at_ms=800\nreplug_at_ms=1200\n") << readsTheStatus
            << true << true;
        // Refused moves raise their box, and fail the run as such.
        QTest::newRow("moves refused by a locked board")
            << QByteArray("[board]\nlocked=1\n")
            << QByteArray("function Main()\n"
                          "  for i = 1, 3 do ORBA_MoveProfileAbsBuf(1, 1000, 1000000, 0) end\n"
                          "end\n")
            << false << true;
    }

    void aLostBoardFailsTheRun()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QByteArray, script);
        QFETCH(bool, lost);
        QFETCH(bool, stopped);
        QFile::remove(path(QStringLiteral("lost.jsonl")));
        Setup setup;
        setup.scenario = scenario;
        const Run r = runScript(script, {QStringLiteral("--report"), QStringLiteral("lost.jsonl")}, setup);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err.contains(QStringLiteral("the board was lost")), lost);
        QCOMPARE(r.stoppedTheBoard(), stopped);
        QVERIFY(r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
        const QJsonObject record = lastRecord(QStringLiteral("lost.jsonl"));
        QCOMPARE(record[QStringLiteral("exit_status")].toInt(), 1);
        if (!lost) {
            QVERIFY(record[QStringLiteral("board_lost")].isNull());
            QVERIFY(r.callsTo(QStringLiteral("_ORBA_Connect")).size() == 1);
            return;
        }
        // When: the first call the board did not answer, as the board saw it.
        const qsizetype firstFailed =
            r.trace.indexOf(QRegularExpression(QStringLiteral("^_ORBA_GetBoardStatus\\(.* = 0")));
        QVERIFY(firstFailed > 0);
        const QJsonObject when = record[QStringLiteral("board_lost")].toObject();
        QCOMPARE(when[QStringLiteral("first_failed_call")].toString(), QStringLiteral("_ORBA_GetBoardStatus"));
        const int afterMs = when[QStringLiteral("after_ms")].toInt(-1);
        QVERIFY2(afterMs >= r.traceMs[firstFailed] && afterMs < r.traceMs[firstFailed] + 1000,
                 qPrintable(QStringLiteral("%1 ms, the board's %2 ms").arg(afterMs).arg(r.traceMs[firstFailed])));
        QVERIFY2(r.err.contains(QStringLiteral("_ORBA_GetBoardStatus was the first call it did not answer")),
                 qPrintable(r.err));
        // Connected again for the stop, or said that it could not be sent.
        const QStringList after = r.trace.mid(firstFailed);
        QVERIFY(!after.filter(QStringLiteral("_ORBA_Connect(0)")).isEmpty());
        if (stopped)
            QVERIFY(after.indexOf(QStringLiteral("_ORBA_Connect(0) = 1")) <
                    after.indexOf(QStringLiteral("_ORBA_SlowStopAllAndClear() = 1")));
        else
            QVERIFY2(r.err.contains(QStringLiteral("no stop was sent")), qPrintable(r.err));
    }

    // Every call the board refuses fails the run, whether the function that
    // made it shows a box (printed here) or goes on without a word.
    void everyRefusedCallFailsTheRun_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QString>("entry"); // empty: the function calls no entry point
        QTest::addColumn<bool>("box");
        const struct {
            const char* call;
            const char* entry;
            bool box;
        } rows[] = {
            {"MessageBox('x')", "", true},
            {"ORBA_SetOutputAll(5)", "_ORBA_SetOutputAll(5)", false},
            {"ORBA_SetOutputAllBuf(5)", "_ORBA_SetOutputAllBuf(5)", true},
            {"ORBA_GetInput(3)", "_ORBA_GetInput(3, &)", false},
            {"ORBA_GetAnalog(1)", "_ORBA_GetAnalog(1, &)", false},
            {"ORBA_SetAnalog(1, 100)", "_ORBA_SetAnalog(1, 100)", true},
            {"ORBA_MoveAsyncAbs(1, 100, 1000, 1000, 1000, 500)",
             "_ORBA_MoveProfileAbsAsync(1, 100, 1000, 1000, 1000, 500)", false},
            {"ORBA_MoveSpeedAbsLocalBuf(1, 1000, 500)", "_ORBA_MoveSpeedAbsLocalBuf(1, 1000, 500,", true},
            {"ORBA_MoveProfileAbsBuf(1, 1000, 500)", "_ORBA_MoveProfileAbsBuf(1, 1000, 500,", true},
            {"ORBA_StopAxes(1)", "_ORBA_SlowStopMotors(1)", true},
            {"ORBA_WaitBuf(100)", "_ORBA_WaitBuf(100)", false},
            {"ORBA_FreezeBuf()", "_ORBA_FreezeBuf()", true},
            {"ORBA_SetOverrideStateBuf(1)", "_ORBA_SetOverrideStateBuf(1)", true},
            {"ORBA_SetOverrideValue(50)", "_ORBA_SetOverrideValue(50)", true},
            {"ORBA_FlushLocalBuf()", "_ORBA_FlushLocalBuf()", true},
            {"ORBA_Unfreeze()", "_ORBA_Unfreeze()", true},
            {"ORBA_SetTHCTarget(100)", "_ORBA_SetTHCTarget(100)", true},
            {"ORBA_SetTHCState(true)", "_ORBA_SetTHCStateBuf(1, 0)", false},
            {"ORBA_GetTickCount()", "", false},
            {"ORBA_WaitInputStateBuf(1, 1, 100)", "_ORBA_WaitInputStateBuf(1, 1, 100, 0, 0)", false},
            {"ORBA_SetOutput(3, true)", "_ORBA_SetOutput(3, 1)", true},
            {"ORBA_GetBufferFree()", "_ORBA_GetBufferStatus(&)", false},
            {"ORBA_GetBoardStatus(1)", "_ORBA_GetBoardStatus(1, &)", false},
            {"ORBA_SetUserMem(1, 5)", "_ORBA_WriteUserMem(1, 5)", true},
            {"ORBA_GetUserMem(1)", "_ORBA_ReadUserMem(1, &)", false},
        };
        for (const auto& row : rows)
            QTest::newRow(row.call) << QByteArray(row.call) << QString::fromLatin1(row.entry) << row.box;
    }

    void everyRefusedCallFailsTheRun()
    {
        QFETCH(QByteArray, call);
        QFETCH(QString, entry);
        QFETCH(bool, box);
        const QString name = entry.left(entry.indexOf(QLatin1Char('(')));
        Setup setup;
        // A function that calls no entry point meets a board refusing one it never calls.
        setup.scenario = "[board]\nlocked=0\n[faults]\nfail=" +
                         (name.isEmpty() ? QByteArray("_ORBA_SetAnalogBuf") : name.toLatin1()) + "\n";
        QFile::remove(path(QStringLiteral("refused.jsonl")));
        const Run r = runScript("function Main()\n  " + call + "\n  " + call + "\nend\n",
                                {QStringLiteral("--report"), QStringLiteral("refused.jsonl")}, setup);
        const QJsonObject record = lastRecord(QStringLiteral("refused.jsonl"));
        QCOMPARE(lineCount(r.out), box ? 2 : 0);
        if (name.isEmpty()) {
            QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
            QCOMPARE(record[QStringLiteral("refused_calls")].toInt(-1), 0);
            QVERIFY(record[QStringLiteral("first_refused_call")].isNull());
            return;
        }
        QVERIFY2(r.exitCode == 1, qPrintable(r.describe()));
        QCOMPARE(record[QStringLiteral("exit_status")].toInt(), 1);
        QCOMPARE(r.callsTo(name).size(), name == QLatin1String("_ORBA_GetBoardStatus") ? r.callsTo(name).size() : 2);
        if (name == QLatin1String("_ORBA_GetBoardStatus")) {
            // The bench asks the board's status to tell a refusal from a lost
            // board: refused, the board is taken for lost, and said so.
            QVERIFY2(r.err.contains(QStringLiteral("_ORBA_GetBoardStatus was the first call it did not answer")),
                     qPrintable(r.err));
            return;
        }
        QVERIFY2(r.err.contains(QStringLiteral("the board refused 2 driver call(s), the first: %1").arg(entry)),
                 qPrintable(r.err));
        QCOMPARE(record[QStringLiteral("refused_calls")].toInt(), 2);
        QVERIFY2(record[QStringLiteral("first_refused_call")].toString().startsWith(entry),
                 qPrintable(record[QStringLiteral("first_refused_call")].toString()));
        QVERIFY(record[QStringLiteral("board_lost")].isNull());
    }

    // One board, one program: a second program on a board already driven
    // (two virtual boards sharing a store file) is refused before its first
    // call to it, names the holder and exits 75; the claim ends with its
    // holder, killed outright included.
    void aBoardDrivenByAnotherProgramIsRefused()
    {
        const QByteArray shared =
            "[board]\nlocked=0\nstore_file=" + QFile::encodeName(path(QStringLiteral("store.ini"))) + "\n";
        writeFile(QStringLiteral("holder.lua"),
                  "function Main()\n"
                  "  print('ready') io.stdout:flush()\n"
                  "  local start = ORBA_GetTickCount()\n"
                  "  while ORBA_GetTickCount() - start < 60000 do ORBA_GetBoardStatus(1) end\n"
                  "end\n");
        Setup setup;
        setup.scenario = shared;
        std::unique_ptr<QProcess> holder = start(words("--run-script holder.lua --call Main"), setup);
        QVERIFY(holder->waitForReadyRead(20000));
        const QString pid = QString::number(holder->processId());

        // A second board of its own, without a store file, is not refused.
        const QStringList load = words("--load-parameters good.ini --journal second.txt");
        QCOMPARE(run(load).exitCode, 0);

        QFile::remove(path(QStringLiteral("second.txt")));
        const Run refused = run(load, setup);
        QCOMPARE(refused.exitCode, 75);
        QVERIFY(refused.out.isEmpty());
        QCOMPARE(lineCount(refused.err), 1);
        QVERIFY2(refused.err.contains(QStringLiteral("already driven by another program: pid %1 (").arg(pid)) &&
                     refused.err.contains(QStringLiteral("--run-script holder.lua --call Main)")),
                 qPrintable(refused.err));
        // Nothing reached the board: the library was loaded, no more.
        const QByteArray journal = readFile(QStringLiteral("second.txt"));
        QVERIFY2(!journal.contains("_ORBA_SetSimulationMode") && !journal.contains("_ORBA_Connect") &&
                     !journal.contains("_ORBA_Disconnect"),
                 journal.constData());

        ::kill(pid_t(holder->processId()), SIGKILL);
        QVERIFY(holder->waitForFinished(10000));
        QFile::remove(path(QStringLiteral("second.txt")));
        const Run after = run(load, setup);
        QVERIFY2(after.exitCode == 0, qPrintable(after.describe()));
        QVERIFY(readFile(QStringLiteral("second.txt")).contains("_ORBA_WriteParameter(5, 1,"));
    }

    // What the command line gives is what the script receives, byte for byte.
    void scriptArgumentsAreBytes()
    {
        Setup setup;
        setup.rawArgument = QByteArray("caf\xe9 \xff\xfe\x01", 8);
        const Run r = runScript("function Main(a, b) print(#b, string.byte(b, 1, -1)) end\n",
                                {QStringLiteral("--"), QStringLiteral("x")}, setup);
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QCOMPARE(r.out, QStringLiteral("8\t99\t97\t102\t233\t32\t255\t254\t1\n"));
    }

    // A run that passes still never leaves the board moving: it is stopped,
    // said and recorded, and the run still passes; the disconnect comes last.
    void aPassingRunNeverLeavesTheBoardMoving_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("moving");
        QTest::newRow("a move left running")
            << QByteArray("function Main() ORBA_MoveProfileAbsBuf(1, 10000, 1000000, 0) end\n") << true;
        QTest::newRow("os.exit(0)")
            << QByteArray("function Main() ORBA_MoveProfileAbsBuf(1, 10000, 1000000, 0) os.exit(0) end\n") << true;
        QTest::newRow("os.exit(true) in a coroutine")
            << QByteArray(
                   "function Main()\n"
                   "  coroutine.wrap(function() ORBA_MoveProfileAbsBuf(1, 10000, 1000000, 0) os.exit(true) end)()\n"
                   "end\n")
            << true;
        QTest::newRow("no move") << QByteArray("function Main() ORBA_GetBufferFree() end\n") << false;
    }

    void aPassingRunNeverLeavesTheBoardMoving()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, moving);
        QFile::remove(path(QStringLiteral("moving.jsonl")));
        const Run r = runScript(script, {QStringLiteral("--report"), QStringLiteral("moving.jsonl")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, moving
                            ? QStringLiteral("orbalink-testcenter: the board was still moving at the end of the run: "
                                             "stopped\n")
                            : QString());
        QCOMPARE(r.stoppedTheBoard(), moving);
        const qsizetype move =
            r.trace.lastIndexOf(QRegularExpression(QStringLiteral("^_ORBA_MoveProfileAbsBuf\\(.* = 1")));
        QCOMPARE(move >= 0, moving);
        QCOMPARE(r.trace.indexOf(QStringLiteral("_ORBA_SlowStopAllAndClear() = 1")) > move, moving);
        QVERIFY(r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
        const QJsonObject record = lastRecord(QStringLiteral("moving.jsonl"));
        QCOMPARE(record[QStringLiteral("stopped_at_end")].toBool(), moving);
        QCOMPARE(record[QStringLiteral("exit_status")].toInt(), 0);
    }

    // A FIFO output is written while a process reads it, and refused at once
    // (73) when none does, instead of holding the run.
    void aFifoOutputNeedsItsReader_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("report, read") << "--report" << true << 0 << QByteArray("\"exit_status\":0");
        QTest::newRow("journal, read") << "--journal" << true << 0 << QByteArray("_ORBA_Connect(0) = 1");
        QTest::newRow("report, no reader") << "--report" << false << 73 << QByteArray();
        QTest::newRow("journal, no reader") << "--journal" << false << 73 << QByteArray();
    }

    void aFifoOutputNeedsItsReader()
    {
        QFETCH(QString, option);
        QFETCH(bool, read);
        QFETCH(int, status);
        QFETCH(QByteArray, written);
        const QString fifo = path(QStringLiteral("fifo"));
        // A reader of the test's own, as a shell's >(...) would be.
        const int reader = read ? ::open(qPrintable(fifo), O_RDONLY | O_NONBLOCK) : -1;
        QVERIFY(!read || reader >= 0);
        std::unique_ptr<QProcess> program = start({QStringLiteral("--board-info"), option, fifo});
        const Run r = finish(*program, 10000);
        QByteArray got;
        if (reader >= 0) {
            char buffer[65536];
            ssize_t n = 0;
            while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
                got.append(buffer, n);
            ::close(reader);
        }
        QCOMPARE(r.exitCode, status);
        if (read) {
            QVERIFY2(got.contains(written), got.constData());
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        } else {
            QVERIFY2(r.err.contains(QStringLiteral("cannot open %1: no process reads this FIFO").arg(fifo)),
                     qPrintable(r.err));
            QVERIFY(r.trace.isEmpty());
        }
    }

    // A signal at the very start, as soon as the program can take it, is
    // the run's: 130 and its record, never a death by the signal.
    void aSignalAtTheStartStillLeavesTheRecord()
    {
        QFile::remove(path(QStringLiteral("early.jsonl")));
        std::unique_ptr<QProcess> program = start(words("--board-info --report early.jsonl"));
        const pid_t pid = pid_t(program->processId());
        // The first moment the program takes SIGTERM itself.
        const auto catchesTerm = [pid] {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            if (!status.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("SigCgt:"))
                    return (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
            return false;
        };
        QElapsedTimer waited;
        waited.start();
        while (!catchesTerm() && waited.elapsed() < 10000)
            ::usleep(200);
        ::kill(pid, SIGTERM);
        const Run r = finish(*program, 10000);
        QCOMPARE(r.exitCode, 130);
        QVERIFY2(r.err.startsWith(QStringLiteral("orbalink-testcenter: interrupted\n")), qPrintable(r.err));
        QCOMPARE(lastRecord(QStringLiteral("early.jsonl"))[QStringLiteral("exit_status")].toInt(), 130);
        QVERIFY(r.trace.isEmpty() || r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // Runs of a line into one report file: one JSON object a line, failed
    // runs included, read back with a JSON parser.
    void everyRunAppendsOneRecordToTheReport()
    {
        QFile::remove(path(QStringLiteral("runs.jsonl")));
        writeFile(QStringLiteral("script.lua"), "function Main(serial, station)\n"
                                                "  MessageBox('fin ' .. station)\n"
                                                "  return 7, serial, true, nil, {}\n"
                                                "end\n");
        const struct {
            const char* arguments;
            QByteArray scenario;
            int status;
        } runs[] = {
            {"--run-script script.lua --call Main --report runs.jsonl -- 20001 poste-3",
             "[board]\nserial_number=20001\n", 0},
            {"--report runs.jsonl --board-info", "[faults]\nfail=_ORBA_ReadParameter\n", 1},
            {"--board-info --report runs.jsonl", kNoBoard, 2},
        };
        QList<Run> done;
        for (const auto& one : runs) {
            Setup setup;
            setup.scenario = one.scenario;
            done << run(words(one.arguments), setup);
            QCOMPARE(done.last().exitCode, one.status);
        }
        const QList<QByteArray> lines = readFile(QStringLiteral("runs.jsonl")).split('\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines.last().isEmpty());
        QList<QJsonObject> records;
        for (int i = 0; i < 3; ++i) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(lines[i], &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
            QVERIFY(document.isObject());
            records << document.object();
            const QJsonObject& record = records.last();
            QCOMPARE(record[QStringLiteral("version")].toString(), QStringLiteral(OTC_PROJECT_VERSION));
            const QDateTime start =
                QDateTime::fromString(record[QStringLiteral("start")].toString(), Qt::ISODateWithMs);
            QVERIFY(start.isValid());
            QCOMPARE(start.timeSpec(), Qt::UTC);
            QVERIFY(qAbs(start.secsTo(QDateTime::currentDateTimeUtc())) < 120);
            QVERIFY(record[QStringLiteral("duration_ms")].toInt(-1) >= 0);
            QCOMPARE(record[QStringLiteral("host")].toString(), QSysInfo::machineHostName());
            QCOMPARE(record[QStringLiteral("arguments")].toVariant().toStringList(), words(runs[i].arguments));
            QCOMPARE(record[QStringLiteral("exit_status")].toInt(), runs[i].status);
            QCOMPARE(record[QStringLiteral("driver_calls")].toInt(), done[i].trace.size());
            QCOMPARE(record[QStringLiteral("failed_driver_calls")].toInt(),
                     done[i].trace.filter(QRegularExpression(QStringLiteral(" = 0( -> .*)?$"))).size());
        }
        const QJsonObject script = records[0];
        QCOMPARE(script[QStringLiteral("command")].toString(), QStringLiteral("--run-script"));
        QCOMPARE(script[QStringLiteral("exit_meaning")].toString(), QStringLiteral("done"));
        const QJsonObject board = script[QStringLiteral("board")].toObject();
        QCOMPARE(board.size(), 16);
        QCOMPARE(board[QStringLiteral("serial_number")].toInt(), 20001);
        QCOMPARE(board[QStringLiteral("firmware_minor")].toInt(), 14);
        QCOMPARE(board[QStringLiteral("user_memory_cells")].toInt(), 64);
        QCOMPARE(script[QStringLiteral("boxes")].toArray(),
                 (QJsonArray{QJsonObject{{QStringLiteral("caption"), QStringLiteral("Script Message")},
                                         {QStringLiteral("text"), QStringLiteral("fin poste-3")}}}));
        QCOMPARE(script[QStringLiteral("returned")].toArray(),
                 (QJsonArray{7, QStringLiteral("20001"), true, QJsonValue::Null, QJsonValue::Null}));
        QCOMPARE(records[1][QStringLiteral("command")].toString(), QStringLiteral("--board-info"));
        QCOMPARE(records[1][QStringLiteral("exit_meaning")].toString(), QStringLiteral("the board failed"));
        QVERIFY(records[1][QStringLiteral("failed_driver_calls")].toInt() > 0);
        QVERIFY(records[2][QStringLiteral("board")].isNull());
        QCOMPARE(records[2][QStringLiteral("exit_meaning")].toString(), QStringLiteral("no board answered"));
    }

    // "-": the file is standard output for a save, standard input for a load or a script.
    void aDashIsStandardInputOrOutput()
    {
        Setup board;
        board.scenario = "[parameters]\n7=77\n";
        const Run saved = run({QStringLiteral("--save-parameters"), QStringLiteral("-")}, board);
        QCOMPARE(saved.exitCode, 0);
        QVERIFY(saved.out.startsWith(QStringLiteral("[Parametres ORBA2]\nPRM_0=0\n")));
        QVERIFY(saved.out.contains(QStringLiteral("\nPRM_7=77\n")));
        QCOMPARE(lineCount(saved.out), 401);

        Setup file;
        file.standardInput = "[Parametres ORBA2]\nPRM_7=8\n";
        const Run loaded = run({QStringLiteral("--load-parameters"), QStringLiteral("-")}, file);
        QCOMPARE(loaded.exitCode, 0);
        QVERIFY(loaded.trace.contains(QStringLiteral("_ORBA_WriteParameter(7, 8, 1, 1000) = 1")));

        Setup script;
        script.standardInput = "function Main(...) print(select('#', ...), ...) end\n";
        const Run ran = run({QStringLiteral("--run-script"), QStringLiteral("-"), QStringLiteral("--call"),
                             QStringLiteral("Main"), QStringLiteral("--"), QStringLiteral("a b"), QStringLiteral("-x")},
                            script);
        QCOMPARE(ran.exitCode, 0);
        QCOMPARE(ran.out, QStringLiteral("2\ta b\t-x\n"));

        script.standardInput = "function Main(\n";
        const Run broken = run(words("--run-script - --call Main"), script);
        QCOMPARE(broken.exitCode, 65);
        QVERIFY2(broken.err.contains(QStringLiteral("stdin:2:")), qPrintable(broken.err));
    }

    void saveWritesEveryParameterAndKeepsTheRestOfTheFile()
    {
        writeFile(QStringLiteral("saved.ini"), "; atelier 3\r\n[Atelier]\r\nmachine=3\r\n");
        Setup setup;
        setup.scenario = "[parameters]\n0=-5\n399=42\n";
        const Run r = run({QStringLiteral("--save-parameters"), QStringLiteral("saved.ini")}, setup);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.callsTo(QStringLiteral("_ORBA_ReadParameter")).size(), 400);
        const QByteArray text = readFile(QStringLiteral("saved.ini"));
        QVERIFY(text.startsWith("; atelier 3\r\n"));
        QVERIFY(text.contains("\r\n[Atelier]\r\nmachine=3\r\n"));
        QVERIFY(text.contains("[Parametres ORBA2]\r\nPRM_0=-5\r\nPRM_1="));
        QVERIFY(text.contains("\r\nPRM_399=42\r\n"));
        QFile::remove(path(QStringLiteral("saved.ini")));
    }

    // A backup half from the board and half from the old file is no backup:
    // a save that did not read every parameter leaves the file byte for
    // byte, prints nothing on standard output, and says what was not read.
    void aSaveThatDidNotReadEveryParameterWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("unread");
        // Each read takes 2 ms: the board goes about 180 parameters into the save.
        const QByteArray unplugged = "[board]\nlocked=0\ncall_latency_us=2000\n[faults]\nunplug_at_ms=%1\n";
        QTest::newRow("a smaller board, to a file")
            << QByteArray("[board]\nparameter_count=180\n") << QStringLiteral("saved.ini") << QStringLiteral("180-399");
        QTest::newRow("a smaller board, to standard output")
            << QByteArray("[board]\nparameter_count=180\n") << QStringLiteral("-") << QStringLiteral("180-399");
        QTest::newRow("unplugged part way, to a file") << unplugged << QStringLiteral("saved.ini") << QString();
        QTest::newRow("unplugged part way, to standard output") << unplugged << QStringLiteral("-") << QString();
        QTest::newRow("unplugged part way, to a new file") << unplugged << QStringLiteral("new.ini") << QString();
    }

    void aSaveThatDidNotReadEveryParameterWritesNothing()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, file);
        QFETCH(QString, unread);
        const QByteArray old = "; sauvegarde de la veille\r\n[Parametres ORBA2]\r\nPRM_5=1\r\nPRM_300=77\r\n";
        writeFile(QStringLiteral("saved.ini"), old);
        QFile::remove(path(QStringLiteral("new.ini")));
        Setup setup;
        if (scenario.contains("unplug_at_ms")) {
            // The board's clock starts when the library is loaded: the save
            // starts some way in; the first run tells where.
            setup.scenario = scenario.replace("%1", "100000");
            const Run timing = run({QStringLiteral("--save-parameters"), QStringLiteral("timing.ini")}, setup);
            QCOMPARE(timing.exitCode, 0);
            const qsizetype at =
                timing.trace.indexOf(QRegularExpression(QStringLiteral("^_ORBA_ReadParameter\\(180,.*")));
            QVERIFY(at > 0);
            scenario.replace("100000", QByteArray::number(timing.traceMs[at]));
        }
        setup.scenario = scenario;
        const Run r = run({QStringLiteral("--save-parameters"), file}, setup);
        QCOMPARE(r.exitCode, 1);
        // On standard output nothing at all; a file's save prints its box.
        if (file == QLatin1String("-"))
            QVERIFY2(r.out.isEmpty(), qPrintable(r.describe()));
        else
            QVERIFY2(
                r.out.contains(QStringLiteral("n'ont pas pu être lus : le fichier %1 n'a pas été modifié").arg(file)),
                qPrintable(r.describe()));
        QCOMPARE(readFile(QStringLiteral("saved.ini")), old);
        QVERIFY(!QFile::exists(path(QStringLiteral("new.ini"))));
        // Some were read, the rest were not, and standard error says which.
        QVERIFY(!r.trace.filter(QRegularExpression(QStringLiteral("^_ORBA_ReadParameter\\(\\d+, &\\) = 1"))).isEmpty());
        const QStringList refused =
            r.trace.filter(QRegularExpression(QStringLiteral("^_ORBA_ReadParameter\\(\\d+, &\\) = 0")));
        QVERIFY(!refused.isEmpty());
        if (unread.isEmpty())
            unread = QRegularExpression(QStringLiteral("^_ORBA_ReadParameter\\((\\d+),"))
                         .match(refused.first())
                         .captured(1) +
                     QStringLiteral("-399");
        QVERIFY2(r.err.contains(QStringLiteral("did not give parameters %1: nothing was saved").arg(unread)),
                 qPrintable(r.describe()));
        QDir(dir_.path()).remove(QStringLiteral("timing.ini"));
    }

    void loadWritesTheFileToTheBoard()
    {
        writeFile(QStringLiteral("load.ini"),
                  "[Parametres ORBA2]\r\nPRM_37=1\r\nPRM_139=$200\r\nPRM_6= -3 \r\nPMR_10=250\r\n");
        Setup setup;
        setup.scenario = "[parameters]\n8=8\n";
        const Run r = run({QStringLiteral("--load-parameters"), QStringLiteral("load.ini")}, setup);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.isEmpty());
        // A key that names no parameter is said, and the rest goes on.
        QCOMPARE(r.err, QStringLiteral("orbalink-testcenter: load.ini: ignored, not a key PRM_0 to PRM_399: PMR_10\n"));
        const QStringList writes = r.callsTo(QStringLiteral("_ORBA_WriteParameter"));
        QCOMPARE(writes.size(), 400);
        QVERIFY(writes.contains(QStringLiteral("_ORBA_WriteParameter(37, 1, 1, 1000) = 1")));
        QVERIFY(writes.contains(QStringLiteral("_ORBA_WriteParameter(139, 512, 1, 1000) = 1")));
        QVERIFY(writes.contains(QStringLiteral("_ORBA_WriteParameter(6, -3, 1, 1000) = 1")));
        QVERIFY(writes.contains(QStringLiteral("_ORBA_WriteParameter(8, 8, 1, 1000) = 1"))); // absent: its own value
        QVERIFY(writes.contains(QStringLiteral("_ORBA_WriteParameter(10, 0, 1, 1000) = 1")));
    }

    // What a load reads otherwise than it looks: the first of a key given
    // twice, one section of two headings; and the keys it skips, a few named.
    void loadSaysWhatItReadsOtherwise()
    {
        QByteArray text = "[Parametres ORBA2]\nPRM_5=1\nprm_5=2\n";
        for (int i = 0; i < 25; ++i)
            text += "note_" + QByteArray::number(i) + "=x\n";
        text += "[Atelier]\nmachine=3\n[Parametres ORBA2]\nPRM_6=7\nPRM_5=3\n";
        writeFile(QStringLiteral("load.ini"), text);
        const Run r = run({QStringLiteral("--load-parameters"), QStringLiteral("load.ini")});
        QCOMPARE(r.exitCode, 0);
        QStringList shown;
        for (int i = 0; i < 20; ++i)
            shown << QStringLiteral("note_%1").arg(i);
        QCOMPARE(r.err,
                 QStringLiteral("orbalink-testcenter: load.ini: the section [Parametres ORBA2] is there more "
                                "than once: its keys were read as one section\n"
                                "orbalink-testcenter: load.ini: given more than once, the first value kept: PRM_5\n"
                                "orbalink-testcenter: load.ini: ignored, not a key PRM_0 to PRM_399: %1 and 5 others\n")
                     .arg(shown.join(QStringLiteral(", "))));
        QVERIFY(r.trace.contains(QStringLiteral("_ORBA_WriteParameter(5, 1, 1, 1000) = 1")));
        QVERIFY(r.trace.contains(QStringLiteral("_ORBA_WriteParameter(6, 7, 1, 1000) = 1")));
    }

    // Interrupted before its first write, a load says so in numbers too.
    void aLoadInterruptedBeforeItsFirstWriteSaysNoneWasWritten()
    {
        Setup setup;
        setup.scenario = kNoBoard;
        std::unique_ptr<QProcess> program =
            start({QStringLiteral("--load-parameters"), QStringLiteral("good.ini")}, setup);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(QStringLiteral("trace.txt")).contains("_ORBA_Connect(0) = 0"), 10000);
        ::kill(pid_t(program->processId()), SIGINT);
        const Run r = finish(*program, 10000);
        QCOMPARE(r.exitCode, 130);
        QCOMPARE(r.err,
                 QStringLiteral("orbalink-testcenter: interrupted: 0 of 400 parameters were written to the board\n"));
        QVERIFY(r.callsTo(QStringLiteral("_ORBA_WriteParameter")).isEmpty());
    }

    void loadFailures_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file at all
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("printed");
        QTest::newRow("bad values") << QByteArray("[Parametres ORBA2]\nPRM_5=abc\nPRM_6=7\nPRM_7=1.5\nPRM_9=\n")
                                    << QByteArray() << 65 << 397
                                    << "[Erreur] Valeur non entière dans load.ini pour les paramètres N°5, 7, 9 : "
                                       "ils n'ont pas été écrits.\n";
        QTest::newRow("no section") << QByteArray("[Parametres]\nPRM_5=1\n") << QByteArray() << 65 << 0
                                    << "[Erreur] Le fichier load.ini n'a pas de section [Parametres ORBA2] : "
                                       "aucun paramètre n'a été écrit.\n";
        QTest::newRow("no file") << QByteArray() << QByteArray() << 66 << 0
                                 << "[Erreur] Fichier de paramètres introuvable : load.ini\n";
        QTest::newRow("writes refused") << QByteArray("[Parametres ORBA2]\nPRM_5=1\n")
                                        << QByteArray("[faults]\nfail=_ORBA_WriteParameter\n") << 1 << 400
                                        << "[Erreur] La carte a refusé l'écriture des paramètres N°0-399.\n";
    }

    void loadFailures()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, scenario);
        QFETCH(int, status);
        QFETCH(int, writes);
        QFETCH(QString, printed);
        QFile::remove(path(QStringLiteral("load.ini")));
        if (!file.isNull())
            writeFile(QStringLiteral("load.ini"), file);
        Setup setup;
        setup.scenario = scenario;
        const Run r = run({QStringLiteral("--load-parameters"), QStringLiteral("load.ini")}, setup);
        QCOMPARE(r.exitCode, status);
        QCOMPARE(r.out, printed);
        QCOMPARE(lineCount(r.err), 1);
        QCOMPARE(r.callsTo(QStringLiteral("_ORBA_WriteParameter")).size(), writes);
        if (QTest::currentDataTag() == QLatin1String("bad values")) {
            for (const QString& write : r.callsTo(QStringLiteral("_ORBA_WriteParameter")))
                QVERIFY2(!write.startsWith(QStringLiteral("_ORBA_WriteParameter(5,")), qPrintable(write));
            QVERIFY(r.trace.contains(QStringLiteral("_ORBA_WriteParameter(6, 7, 1, 1000) = 1")));
        }
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
