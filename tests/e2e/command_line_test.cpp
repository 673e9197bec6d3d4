// The real executable's command line, run with no display against the
// virtual board: what each command prints, what reached the board (the
// board's trace) and the exit status.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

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
    QString describe() const
    {
        return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(exitCode).arg(out, err);
    }
};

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
    std::unique_ptr<QProcess> start(const QStringList& arguments, const QByteArray& scenario,
                                    const QString& library = QString(), bool discardOutput = false)
    {
        writeFile(QStringLiteral("scenario.ini"), scenario);
        QFile::remove(path(QStringLiteral("trace.txt")));
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("ORBA2_SIM_CONFIG"), path(QStringLiteral("scenario.ini")));
        environment.insert(QStringLiteral("ORBA2_SIM_TRACE"), path(QStringLiteral("trace.txt")));
        if (library.isEmpty())
            environment.remove(QStringLiteral("ORBA2_LIBRARY"));
        else
            environment.insert(QStringLiteral("ORBA2_LIBRARY"), library);
        program->setProcessEnvironment(environment);
        program->setWorkingDirectory(dir_.path());
        if (discardOutput)
            program->setStandardOutputFile(QProcess::nullDevice());
        program->start(QStringLiteral(OTC_EXECUTABLE), arguments);
        if (!program->waitForStarted())
            qFatal("the program did not start");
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

    Run run(const QStringList& arguments, const QByteArray& scenario = "[board]\nlocked=0\n",
            const QString& library = QString())
    {
        std::unique_ptr<QProcess> program = start(arguments, scenario, library);
        return finish(*program);
    }

    static QByteArray readExample(const char* name)
    {
        QFile file(QStringLiteral(OTC_EXAMPLES_DIR "/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static int lineCount(const QString& text) { return int(text.count(QLatin1Char('\n'))); }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void helpListsOptionsExitStatusesAndEnvironment()
    {
        const Run r = run({QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
        for (const char* word : {"--run-script FILE", "--call NAME", "--board-info", "--save-parameters FILE",
                                 "--load-parameters FILE", "--help", "Exit status", "  64 ", "  130 ",
                                 "--driver-bridge COMMAND", "wine64", "qemu-i386", "ORBA2_BRIDGE", "ORBA2_LIBRARY",
                                 "ORBA2_SIM_CONFIG", "ORBA2_SIM_TRACE"})
            QVERIFY2(r.out.contains(QLatin1String(word)), word);
        QVERIFY(r.trace.isEmpty()); // help loads no library
    }

    void usageErrorsGiveOneLineAndTouchNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "unknown option --bogus";
        QTest::newRow("script without file") << QStringList{"--run-script"} << "--run-script needs a FILE";
        QTest::newRow("script without call") << QStringList{"--run-script", "a.lua"} << "--call";
        QTest::newRow("call without script") << QStringList{"--board-info", "--call", "X"} << "--call";
        QTest::newRow("call alone") << QStringList{"--call", "X"} << "no command";
        QTest::newRow("two commands") << QStringList{"--board-info", "--save-parameters", "f.ini"}
                                      << "cannot be used together";
        QTest::newRow("value to a flag") << QStringList{"--board-info=1"} << "takes no value";
        QTest::newRow("stray argument") << QStringList{"--board-info", "stray"} << "unexpected argument";
        QTest::newRow("given twice") << QStringList{"--board-info", "--board-info"} << "twice";
        QTest::newRow("empty value") << QStringList{"--load-parameters="} << "needs a FILE";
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
        const Run r = run({QStringLiteral("--board-info")},
                          "[board]\nserial_number=4711\nboard_version=201\nfirmware_major=2\nfirmware_minor=14\n"
                          "bootloader_major=1\nbootloader_minor=3\nbuffer_size=1000\nmax_frequency=200000\n"
                          "eeprom_size=1024\nuser_memory_cells=64\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("Buffer size = 1000\nMax frequency = 200000\nFirmware version = 2.14\n"
                                       "Boot loader version = 1.3\nBoard version = 201\nEEPROM Size (byte) = 1024\n"
                                       "User memory size (32 bits cells) = 64\nAvailable analog. output  = 2\n"
                                       "Available analog. input  = 4\nDAC resolution  = 10\nADC resolution  = 10\n"
                                       "Available digital output = 32\nAvailable digital input  = 32\n"
                                       "Serial number  = 4711\n"));
        QVERIFY(r.trace.size() >= 6);
        QCOMPARE(r.trace[0], QStringLiteral("_ORBA_SetUserApplicationID(99) = 1"));
        QCOMPARE(r.trace[1], QStringLiteral("_ORBA_SetSimulationMode(0) = 1"));
        QCOMPARE(r.trace[2], QStringLiteral("_ORBA_Connect(0) = 1"));
        QVERIFY(r.trace[3].startsWith(QStringLiteral("_ORBA_GetSysInfo(76, &) = 1")));
        QVERIFY(r.trace[4].startsWith(QStringLiteral("_ORBA_ReadParameter(402, &) = 1")));
        QVERIFY(r.trace[5].startsWith(QStringLiteral("_ORBA_GetSysInfo(32767, &) = 1")));
        QVERIFY(r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    void boardInfoWithAReadRefusedStillPrintsButFails()
    {
        const Run r = run({QStringLiteral("--board-info")}, "[faults]\nfail=_ORBA_ReadParameter\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.endsWith(QStringLiteral("Serial number  = 0\n")));
        QCOMPARE(lineCount(r.err), 1);
    }

    void noBoardExitsTwoAfterThreeAttempts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("board info") << QStringList{"--board-info"};
        QTest::newRow("script") << QStringList{"--run-script", "none.lua", "--call", "Main"};
        QTest::newRow("save") << QStringList{"--save-parameters", "saved.ini"};
        QTest::newRow("load") << QStringList{"--load-parameters", "none.ini"};
    }

    void noBoardExitsTwoAfterThreeAttempts()
    {
        QFETCH(QStringList, arguments);
        const Run r = run(arguments, "[board]\nplugged=0\n");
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

    void noLibraryExitsTwo()
    {
        const Run r = run({QStringLiteral("--board-info")}, "", path(QStringLiteral("nowhere/libORBA2.so")));
        QCOMPARE(r.exitCode, 2);
        // The binding's own box, as a line; the reason on stderr.
        QCOMPARE(r.out, QStringLiteral("[Error] Error loading ORBA2.dll\n"));
        QCOMPARE(lineCount(r.err), 1);
        QVERIFY(r.err.contains(QStringLiteral("could not be loaded")));
        QVERIFY(r.trace.isEmpty());
    }

    void aScriptCallingEveryFunctionRunsAndItsBoxesArePrinted()
    {
        writeFile(QStringLiteral("every.lua"), "\n"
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
        const Run r = run({QStringLiteral("--run-script"), QStringLiteral("every.lua"), QStringLiteral("--call"),
                           QStringLiteral("Main")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.describe()));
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
        for (const char* entry :
             {"_ORBA_SetOutputAll", "_ORBA_SetOutputAllBuf", "_ORBA_GetInput", "_ORBA_GetAnalog", "_ORBA_SetAnalog",
              "_ORBA_MoveProfileAbsAsync", "_ORBA_MoveSpeedAbsLocalBuf", "_ORBA_MoveProfileAbsBuf",
              "_ORBA_SlowStopMotors", "_ORBA_WaitBuf", "_ORBA_FreezeBuf", "_ORBA_SetOverrideStateBuf",
              "_ORBA_SetOverrideValue", "_ORBA_FlushLocalBuf", "_ORBA_Unfreeze", "_ORBA_SetTHCTarget",
              "_ORBA_SetTHCStateBuf", "_ORBA_WaitInputStateBuf", "_ORBA_SetOutput", "_ORBA_GetBufferStatus",
              "_ORBA_WriteUserMem", "_ORBA_ReadUserMem"})
            QVERIFY2(r.callsTo(QLatin1String(entry)).size() == 1, entry);
        QCOMPARE(r.callsTo(QStringLiteral("_ORBA_SetOutput")).front(), QStringLiteral("_ORBA_SetOutput(3, 1) = 1"));
        QVERIFY(r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // The README's bench example, on a good board and on one whose user memory fails.
    void theExampleBenchScriptPassesAGoodBoardAndFailsABadOne()
    {
        const QString script = QStringLiteral(OTC_EXAMPLES_DIR "/bench-test.lua");
        const QStringList arguments{QStringLiteral("--run-script"), script, QStringLiteral("--call"), QStringLiteral("Test")};
        const Run good = run(arguments, readExample("virtual-board.ini"));
        QCOMPARE(good.exitCode, 0);
        QVERIFY(good.out.endsWith(QStringLiteral("[Script Message] Test terminé : sorties, mémoire et entrées "
                                                 "analogiques correctes\n")));
        const Run bad = run(arguments, "[faults]\nfail=_ORBA_ReadUserMem\n");
        QCOMPARE(bad.exitCode, 1);
        QVERIFY2(bad.err.contains(QStringLiteral("user memory cell 0 does not read back")), qPrintable(bad.err));
    }

    void scriptFailuresExitOne_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("printed");
        QTest::newRow("missing file") << QByteArray() << "Main" << "absent.lua" << "";
        QTest::newRow("syntax error") << QByteArray("function Main(\n") << "Main" << "script.lua:2:" << "";
        QTest::newRow("error at top level") << QByteArray("print('a')\nerror('boom')\n") << "Main"
                                            << "script.lua:2: boom" << "a\n";
        QTest::newRow("error in the function") << QByteArray("function Main()\n print('b')\n local t = nil\n t.x = 1\nend\n")
                                               << "Main" << "script.lua:4:" << "b\n";
        QTest::newRow("function not defined") << QByteArray("x = 1\n") << "Main" << "Main is not defined" << "";
        QTest::newRow("name not a function") << QByteArray("Main = 3\n") << "Main" << "attempt to call" << "";
    }

    void scriptFailuresExitOne()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, function);
        QFETCH(QString, said);
        QFETCH(QString, printed);
        QString file = QStringLiteral("absent.lua");
        if (!script.isNull()) {
            file = QStringLiteral("script.lua");
            writeFile(file, script);
        }
        const Run r = run({QStringLiteral("--run-script"), file, QStringLiteral("--call"), function});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, printed);
        QCOMPARE(lineCount(r.err), 1);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        QVERIFY(r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // Ten seconds of the window's watchdog budget: the three run side by side.
    void aRunawayIsStoppedButAScriptWaitingOnTheBoardIsNot()
    {
        writeFile(QStringLiteral("runaway.lua"), "function Spin() while true do end end\n"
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
        std::unique_ptr<QProcess> spin = start(call("Spin"), "");
        // Each failure prints its box line: a flood nobody needs to read here.
        std::unique_ptr<QProcess> failing = start(call("FailInALoop"), "", QString(), true);
        std::unique_ptr<QProcess> waiting = start(call("Wait"), "");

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
        writeFile(QStringLiteral("long.lua"), "function Long()\n"
                                              "  ORBA_MoveProfileAbsBuf(1, 1000, 1000000)\n"
                                              "  print('moving') io.stdout:flush()\n"
                                              "  while true do " + loop + " end\n"
                                              "end\n");
        std::unique_ptr<QProcess> program =
            start({QStringLiteral("--run-script"), QStringLiteral("long.lua"), QStringLiteral("--call"),
                   QStringLiteral("Long")},
                  "[board]\nlocked=0\n");
        QVERIFY(program->waitForReadyRead(10000));
        QTest::qWait(300);
        ::kill(pid_t(program->processId()), signalNumber);
        const Run r = finish(*program, 10000);
        QCOMPARE(r.exitCode, 130);
        QCOMPARE(r.out, QStringLiteral("moving\n"));
        QVERIFY2(r.err.contains(QStringLiteral("interrupted")), qPrintable(r.err));
        QCOMPARE(lineCount(r.err), 1);
        const qsizetype stop = r.trace.indexOf(QStringLiteral("_ORBA_SlowStopAllAndClear() = 1"));
        QVERIFY2(stop > 0, qPrintable(r.trace.join(QLatin1Char('\n')).right(500)));
        QVERIFY(r.trace.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    void saveWritesEveryParameterAndKeepsTheRestOfTheFile()
    {
        writeFile(QStringLiteral("saved.ini"), "; atelier 3\r\n[Atelier]\r\nmachine=3\r\n");
        const Run r = run({QStringLiteral("--save-parameters"), QStringLiteral("saved.ini")},
                          "[parameters]\n0=-5\n399=42\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.callsTo(QStringLiteral("_ORBA_ReadParameter")).size(), 400);
        const QByteArray text = readFile(QStringLiteral("saved.ini"));
        QVERIFY(text.startsWith("; atelier 3\r\n"));
        QVERIFY(text.contains("\r\n[Atelier]\r\nmachine=3\r\n"));
        QVERIFY(text.contains("[Parametres ORBA2]\r\nPRM_0=-5\r\nPRM_1="));
        QVERIFY(text.contains("\r\nPRM_399=42\r\n"));
    }

    void saveOnASmallerBoardKeepsWhatTheFileHeldAndFails()
    {
        writeFile(QStringLiteral("saved.ini"), "[Parametres ORBA2]\nPRM_150=77\nPRM_5=1\n");
        const Run r = run({QStringLiteral("--save-parameters"), QStringLiteral("saved.ini")},
                          "[board]\nparameter_count=100\n[parameters]\n5=9\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(lineCount(r.err), 1);
        QVERIFY2(r.err.contains(QStringLiteral("100-399")), qPrintable(r.err));
        const QByteArray text = readFile(QStringLiteral("saved.ini"));
        QVERIFY(text.contains("\nPRM_150=77\n"));
        QVERIFY(text.contains("\nPRM_5=9\n"));
        QVERIFY(text.contains("\nPRM_99="));
        QVERIFY(!text.contains("PRM_100="));
    }

    void loadWritesTheFileToTheBoard()
    {
        writeFile(QStringLiteral("load.ini"), "[Parametres ORBA2]\r\nPRM_37=1\r\nPRM_139=$200\r\nPRM_6= -3 \r\n");
        const Run r = run({QStringLiteral("--load-parameters"), QStringLiteral("load.ini")},
                          "[parameters]\n8=8\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        const QStringList writes = r.callsTo(QStringLiteral("_ORBA_WriteParameter"));
        QCOMPARE(writes.size(), 400);
        QVERIFY(writes.contains(QStringLiteral("_ORBA_WriteParameter(37, 1, 1, 1000) = 1")));
        QVERIFY(writes.contains(QStringLiteral("_ORBA_WriteParameter(139, 512, 1, 1000) = 1")));
        QVERIFY(writes.contains(QStringLiteral("_ORBA_WriteParameter(6, -3, 1, 1000) = 1")));
        QVERIFY(writes.contains(QStringLiteral("_ORBA_WriteParameter(8, 8, 1, 1000) = 1"))); // absent: its own value
    }

    void loadFailuresExitOne_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file at all
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("printed");
        QTest::newRow("bad values") << QByteArray("[Parametres ORBA2]\nPRM_5=abc\nPRM_6=7\nPRM_7=1.5\nPRM_9=\n")
                                    << QByteArray() << 397
                                    << "[Erreur] Valeur non entière dans load.ini pour les paramètres N°5, 7, 9 : "
                                       "ils n'ont pas été écrits.\n";
        QTest::newRow("no section") << QByteArray("[Parametres]\nPRM_5=1\n") << QByteArray() << 0
                                    << "[Erreur] Le fichier load.ini n'a pas de section [Parametres ORBA2] : "
                                       "aucun paramètre n'a été écrit.\n";
        QTest::newRow("no file") << QByteArray() << QByteArray() << 0
                                 << "[Erreur] Fichier de paramètres introuvable : load.ini\n";
        QTest::newRow("writes refused") << QByteArray("[Parametres ORBA2]\nPRM_5=1\n")
                                        << QByteArray("[faults]\nfail=_ORBA_WriteParameter\n") << 400
                                        << "[Erreur] La carte a refusé l'écriture des paramètres N°0-399.\n";
    }

    void loadFailuresExitOne()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, scenario);
        QFETCH(int, writes);
        QFETCH(QString, printed);
        QFile::remove(path(QStringLiteral("load.ini")));
        if (!file.isNull())
            writeFile(QStringLiteral("load.ini"), file);
        const Run r = run({QStringLiteral("--load-parameters"), QStringLiteral("load.ini")}, scenario);
        QCOMPARE(r.exitCode, 1);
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
