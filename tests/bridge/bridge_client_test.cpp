// The program's end of the driver bridge, against a real helper: every kind
// of argument the entry-point table describes comes back as from a library
// loaded in the program; a library lacking names binds as it would in the
// program; an out buffer gets exactly what the library wrote in it; a helper
// that dies, hangs or never starts is told once and never takes the
// program down; a library dialog serves the calls made while it is open.

#include "bridge_under_test.h"
#include "test_fixtures.h"

#include "board/bridge_loader.h"
#include "board/driver_binding.h"
#include "board/entry_points.h"
#include "orba2_sim_control.h"
#include "support/clock.h"
#include "support/stop_gesture.h"
#include "x_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <memory>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

using testing_ui::MessageRecorder;

// What this process (and a helper started meanwhile, which shares it) writes
// on standard error.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        if (!file_.open())
            qFatal("cannot capture standard error");
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QString text()
    {
        std::fflush(stderr);
        QFile file(file_.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

QStringList boundNames()
{
    QStringList names;
#define ORBA2_BOUND(name, group, params) \
    if (board::isPresent(name))          \
        names << QStringLiteral(#name);
    ORBA2_ENTRY_POINTS(ORBA2_BOUND)
#undef ORBA2_BOUND
    return names;
}

QStringList callsOf(const QString& tracePath)
{
    QFile file(tracePath);
    QStringList calls;
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            calls << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
    return calls;
}

// One call of the comparison and what it left in its buffers.
struct Outcome {
    int32_t result = 0;
    QByteArray buffers;
    bool operator==(const Outcome& other) const { return result == other.result && buffers == other.buffers; }
};

// Calls that carry every kind of argument the table describes, in and out,
// with buffers prefilled so that a byte carried wrongly shows.
QList<QPair<QString, Outcome>> callEveryKindOfArgument()
{
    QList<QPair<QString, Outcome>> outcomes;
    // The buffers are read here, once the call has returned.
    const auto record = [&](const char* what, int32_t result, const auto&... buffers) {
        Outcome outcome{result, {}};
        (outcome.buffers.append(reinterpret_cast<const char*>(&buffers), int(sizeof buffers)), ...);
        outcomes.append({QLatin1String(what), outcome});
    };
    using board::driverCall;
    record("connect", driverCall(_ORBA_Connect, 0));
    {
        int32_t values[20];
        std::memset(values, 0x5A, sizeof values);
        record("system information, selected fields", driverCall(_ORBA_GetSysInfo, SYSINFO_ALL_FIELDS, values), values);
        std::memset(values, 0x5A, sizeof values);
        record("status, the poll's selector", driverCall(_ORBA_GetBoardStatus, 0x40DEFF, values), values);
    }
    {
        int32_t version = -7;
        record("one value out", driverCall(_ORBA_GetDLLVersion, &version), version);
        int32_t untouched = -7;
        record("a refused read leaves its value", driverCall(_ORBA_ReadUserMem, 70, &untouched), untouched);
    }
    {
        const orba_u8 sent[5] = {1, 2, 3, 4, 5};
        record("bytes in", driverCall(_ORBA_WriteEEPROM, 10, 5, sent, 1, 1000));
        orba_u8 read[12];
        std::memset(read, 0xEE, sizeof read);
        record("bytes out", driverCall(_ORBA_ReadEEPROM, 8, 9, read), read);
    }
    {
        int32_t registers[3] = {0x11, -0x22, 0x5A5A};
        record("registers written", driverCall(_ORBA_CustomCommand, 0, 40, 2, registers), registers);
        int32_t back[3] = {-1, -1, -1};
        record("registers read", driverCall(_ORBA_CustomCommand, 2, 40, 2, back), back);
    }
    {
        orba_u8 block[12];
        for (int i = 0; i < 12; ++i)
            block[i] = static_cast<orba_u8>(0xC0 + i);
        record("MB bits written", driverCall(_ORBA_MBControl, 0, block), block);
        orba_u8 back[14];
        std::memset(back, 0x33, sizeof back);
        record("MB bits read", driverCall(_ORBA_MBControl, 1, back), back);
    }
    {
        orba_u8 packet[64];
        std::memset(packet, 0x77, sizeof packet);
        packet[0] = 4;
        std::memcpy(packet + 1, "RUN\r", 4);
        record("console packet, out and back", driverCall(_ORBA_BasicControl, 1, packet), packet);
    }
    {
        const orba_u8 word[3] = {0x0E, 0x00, 0x10};
        orba_u8 reply[4] = {9, 9, 9, 9};
        record("chip exchange", driverCall(_ORBA_ExtSPIControl, 3, word, reply), reply);
    }
    {
        record("a null out pointer", driverCall(_ORBA_MoveSpeedAbsLocalBuf, 1, 1000, 10, 0, 0, 0, 0, nullptr));
        int32_t count = -1;
        record("an out pointer given", driverCall(_ORBA_MoveSpeedAbsLocalBuf, 1, 1000, 20, 0, 0, 0, 0, &count), count);
        const orba_u8 pulses[4] = {0x01, 0x81, 0x02, 0x82};
        record("pulse bytes", driverCall(_ORBA_PushPulsesData, 4, pulses));
    }
    {
        record("parameter written", driverCall(_ORBA_WriteParameter, 10, 250, 1, 1000));
        int32_t value = 0;
        record("parameter read", driverCall(_ORBA_ReadParameter, 10, &value), value);
    }
    record("a text", driverCall(_ORBA_ParametersDlg, 1, 1, 1, "titre \"\xC3\xA9\" \\ fin"));
    record("disconnect", driverCall(_ORBA_Disconnect));
    return outcomes;
}

// The program's clock, running `factor` times as fast as the system's.
class FastClock final : public support::Clock {
public:
    explicit FastClock(uint32_t factor) : factor_(factor) { started_.start(); }
    uint32_t tickCount() override { return static_cast<uint32_t>(started_.elapsed()) * factor_; }
    void sleep(uint32_t milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds / factor_));
    }

private:
    QElapsedTimer started_;
    uint32_t factor_;
};

} // namespace

class BridgeClientTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // The board both ends run: deterministic, so that two boards agree.
    void useScenario(const QByteArray& text, const QString& traceName)
    {
        QFile scenario(path(traceName + QStringLiteral(".ini")));
        if (!scenario.open(QIODevice::WriteOnly))
            qFatal("cannot write the scenario");
        scenario.write(text);
        scenario.close();
        QFile::remove(path(traceName));
        qputenv("ORBA2_SIM_CONFIG", scenario.fileName().toLocal8Bit());
        qputenv("ORBA2_SIM_TRACE", path(traceName).toLocal8Bit());
    }

    static board::BridgeSettings bridgeTo(const QString& library, int silenceLimitMs = 10000)
    {
        board::BridgeSettings settings;
        settings.command = QProcess::splitCommand(bridge_under_test::command());
        settings.library = library;
        settings.silenceLimitMs = silenceLimitMs;
        return settings;
    }

    static qint64 helper() { return board::BridgeClient::instance().helperProcessId(); }

    // Binds the table through a bridge that lasts until the test's cleanup.
    void bindThroughBridge(const board::BridgeSettings& settings)
    {
        bridge_ = std::make_unique<board::BridgeLoader>(settings);
        board::bindDriverLibrary(*bridge_);
    }

    std::unique_ptr<board::BridgeLoader> bridge_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY2(!bridge_under_test::command().isEmpty(), "ORBA2_TEST_BRIDGE names no helper");
    }

    void cleanup()
    {
        board::ReleaseDriverLibrary();
        bridge_.reset();
    }

    void everyKindOfArgumentComesBackAsFromALibraryInTheProgram()
    {
        // A dialog box the library may show closes itself.
        const QByteArray scenario =
            "[board]\nlocked=0\ndialog_ms=1\n[io]\nlive_patterns=0\n[basic]\nconsole_drain_per_s=0\n";
        MessageRecorder boxes;

        useScenario(scenario, QStringLiteral("direct.trace"));
        orba2sim_reset(); // the board in the program is this test's own
        qputenv("ORBA2_LIBRARY", bridge_under_test::directLibrary().toLocal8Bit());
        board::SharedLibraryLoader inProgram;
        board::bindDriverLibrary(inProgram);
        const auto direct = callEveryKindOfArgument();
        board::ReleaseDriverLibrary();
        qunsetenv("ORBA2_LIBRARY");

        useScenario(scenario, QStringLiteral("bridge.trace"));
        bindThroughBridge(bridgeTo(bridge_under_test::library()));
        const auto bridged = callEveryKindOfArgument();
        board::ReleaseDriverLibrary();

        QVERIFY(boxes.boxes().isEmpty());
        QCOMPARE(bridged.size(), direct.size());
        for (qsizetype i = 0; i < direct.size(); ++i) {
            QCOMPARE(bridged[i].first, direct[i].first);
            QVERIFY2(bridged[i].second == direct[i].second,
                     qPrintable(QStringLiteral("%1: %2 %3 instead of %4 %5")
                                    .arg(direct[i].first)
                                    .arg(bridged[i].second.result)
                                    .arg(QString::fromLatin1(bridged[i].second.buffers.toHex()))
                                    .arg(direct[i].second.result)
                                    .arg(QString::fromLatin1(direct[i].second.buffers.toHex()))));
        }
        // The board inside the helper saw the very calls the board in the
        // program saw, and answered them the same.
        const QStringList directTrace = callsOf(path(QStringLiteral("direct.trace")));
        QVERIFY(directTrace.size() > direct.size());
        QCOMPARE(callsOf(path(QStringLiteral("bridge.trace"))), directTrace);
    }

    void aLibraryLackingNamesBindsAsInTheProgram()
    {
        if (bridge_under_test::fixture().isEmpty())
            QSKIP("no test library for this helper's system");
        struct Binding {
            QStringList boxes;
            QStringList names;
        };
        const auto bind = [](board::DriverLoader& loader) {
            MessageRecorder boxes;
            board::bindDriverLibrary(loader);
            Binding binding{boxes.boxes(), boundNames()};
            board::ReleaseDriverLibrary();
            return binding;
        };
        qputenv("ORBA2_LIBRARY", bridge_under_test::directFixture().toLocal8Bit());
        board::SharedLibraryLoader inProgram;
        const Binding direct = bind(inProgram);
        qunsetenv("ORBA2_LIBRARY");
        board::BridgeLoader bridge(bridgeTo(bridge_under_test::fixture()));
        const Binding bridged = bind(bridge);

        QCOMPARE(direct.boxes, QStringList{QStringLiteral("Error|") + QLatin1String(board::kVersionErrorText)});
        QCOMPARE(direct.names, (QStringList{"_ORBA_Connect", "_ORBA_Disconnect", "_ORBA_SetUserApplicationID",
                                            "_ORBA_GetBoardStatus", "_ORBA_ReadEEPROM"}));
        QCOMPARE(bridged.boxes, direct.boxes);
        QCOMPARE(bridged.names, direct.names);
        // An entry point the library lacks is never called, through the
        // bridge either: the call fails in the program. What the library
        // prints goes to standard error, not into the replies.
        StandardErrorCapture standardError;
        bindThroughBridge(bridgeTo(bridge_under_test::fixture()));
        int32_t free = -1;
        QCOMPARE(board::driverCall(_ORBA_GetBufferStatus, &free), 0);
        QCOMPARE(free, -1);
        QCOMPARE(board::driverCall(_ORBA_Connect, 0), 1);
        QCOMPARE(board::driverCall(_ORBA_Connect, 0), 1);
        QCOMPARE(standardError.text().count(QStringLiteral("fixture library: connect 0\n")), 2);
    }

    void anOutBufferGetsExactlyWhatTheLibraryWroteInIt()
    {
        if (bridge_under_test::fixture().isEmpty())
            QSKIP("no test library for this helper's system");
        StandardErrorCapture standardError;
        MessageRecorder boxes;
        bindThroughBridge(bridgeTo(bridge_under_test::fixture()));
        const qint64 pid = helper();

        // The library fills half of what it is asked for: the other half
        // keeps the caller's bytes, as it would in the program.
        orba_u8 bytes[16];
        std::memset(bytes, 0xEE, sizeof bytes);
        QCOMPARE(board::driverCall(_ORBA_ReadEEPROM, 0x40, 8, bytes), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes), 16).toHex(),
                 QByteArray("40414243eeeeeeeeeeeeeeeeeeeeeeee"));

        // The library writes eight values past the two asked for: the
        // caller's buffer gets the two, the helper survives, and says so once.
        for (int round = 0; round < 2; ++round) {
            int32_t values[12];
            std::fill(std::begin(values), std::end(values), -1);
            QCOMPARE(board::driverCall(_ORBA_GetBoardStatus, SEL_STATUS | SEL_BUFFER_FREE, values), 1);
            QCOMPARE(values[0], 100);
            QCOMPARE(values[1], 101);
            QVERIFY(std::all_of(values + 2, std::end(values), [](int32_t v) { return v == -1; }));
        }
        QCOMPARE(board::driverCall(_ORBA_Connect, 0), 1);
        QCOMPARE(helper(), pid);
        const QString said = standardError.text();
        QCOMPARE(said.count(QStringLiteral("_ORBA_GetBoardStatus wrote past the buffer")), 1);
        QVERIFY2(!said.contains(QStringLiteral("_ORBA_ReadEEPROM")), qPrintable(said));
    }

    // A helper killed during a call (a long one, or a library dialog's) or
    // before it, or stopped so that it gives no sign of life: the call
    // returns 0 (the pipe to a dead helper raises no SIGPIPE), the user is
    // told once, the next call starts a new helper and the board answers again.
    void aHelperThatStopsDuringACallIsReplaced_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("underADialog");
        QTest::addColumn<QString>("told");
        const QString killed = QStringLiteral("The driver bridge stopped (killed by signal 9");
        QTest::newRow("killed") << int(SIGKILL) << 300 << false << killed;
        QTest::newRow("killed before the call") << int(SIGKILL) << -1 << false << killed;
        QTest::newRow("hung") << int(SIGSTOP) << 300 << false << "The driver bridge stopped (no sign of life for 1.5 s";
        QTest::newRow("killed under a dialog") << int(SIGKILL) << 300 << true << killed;
    }

    void aHelperThatStopsDuringACallIsReplaced()
    {
        QFETCH(int, signal);
        QFETCH(int, afterMs);
        QFETCH(bool, underADialog);
        QFETCH(QString, told);
        if (underADialog && !bridge_under_test::showsDialogs())
            QSKIP("this helper's build has no toolkit to show a library dialog with");
        // The probe never touches and the dialog stays open: either call
        // lasts a minute.
        useScenario("[board]\nlocked=0\nprobe_contact_after=-1\ndialog_ms=60000\n", QStringLiteral("stop.trace"));
        MessageRecorder boxes;
        bindThroughBridge(bridgeTo(bridge_under_test::library(), 1500));
        QCOMPARE(board::driverCall(_ORBA_Connect, 0), 1);
        const qint64 first = helper();
        QVERIFY(first > 0);

        if (afterMs < 0) {
            ::kill(static_cast<pid_t>(first), signal);
            QTest::qWait(200);
        }
        std::thread stopper([first, signal, afterMs] {
            if (afterMs < 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            ::kill(static_cast<pid_t>(first), signal);
        });
        QElapsedTimer clock;
        clock.start();
        int32_t contact = -5;
        const int32_t result = underADialog ? board::driverCall(_ORBA_UserEEPROMDlg, 100)
                                            : board::driverCall(_ORBA_ProbeAndReadBack, 1, 1, 1, 0, 1000000, 1000, 100,
                                                                100, 100, &contact);
        const qint64 took = clock.elapsed();
        stopper.join();
        QCOMPARE(result, 0);
        QCOMPARE(contact, -5);
        QVERIFY2(took < 8000, qPrintable(QString::number(took)));
        QTest::qWait(50); // the box comes from the event loop, after the call
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY2(boxes.boxes().front().startsWith(QStringLiteral("Error|") + told), qPrintable(boxes.boxes().front()));

        // The next call starts a new helper; the board comes back with a connect.
        int32_t status = 0;
        QCOMPARE(board::driverCall(_ORBA_GetBoardStatus, SEL_STATUS, &status), 0);
        QCOMPARE(board::driverCall(_ORBA_Connect, 0), 1);
        QCOMPARE(board::driverCall(_ORBA_GetBoardStatus, SEL_STATUS, &status), 1);
        QVERIFY(helper() > 0 && helper() != first);
        QTest::qWait(50);
        QCOMPARE(boxes.boxes().size(), 1);

        // The new helper's library is given the program's identifier before
        // anything else, as the library of one process would still hold it.
        const QStringList trace = callsOf(path(QStringLiteral("stop.trace")));
        QStringList names;
        for (const QString& call : trace)
            names << call.section(QLatin1Char('('), 0, 0);
        const qsizetype restarted = names.lastIndexOf(QStringLiteral("_ORBA_SetUserApplicationID"));
        QVERIFY2(restarted > names.indexOf(QStringLiteral("_ORBA_Connect")), qPrintable(names.join(QLatin1Char(' '))));
        QVERIFY(trace[restarted].startsWith(QStringLiteral("_ORBA_SetUserApplicationID(99)")));
        QCOMPARE(names.mid(restarted + 1),
                 QStringList({QStringLiteral("_ORBA_GetBoardStatus"), QStringLiteral("_ORBA_Connect"),
                              QStringLiteral("_ORBA_GetBoardStatus")}));
    }

    // The silence is measured on the program's clock, as every wait of the
    // program is: here the first look, three seconds in, finds a minute gone
    // instead of waiting thirty seconds.
    void aHungHelperIsEndedOnTheProgramsClock()
    {
        useScenario("[board]\nlocked=0\n", QStringLiteral("hung.trace"));
        MessageRecorder boxes;
        bindThroughBridge(bridgeTo(bridge_under_test::library(), 30000));
        QCOMPARE(board::driverCall(_ORBA_Connect, 0), 1);
        const qint64 hung = helper();
        QVERIFY(hung > 0);
        ::kill(static_cast<pid_t>(hung), SIGSTOP);
        QTest::qWait(50);

        FastClock fast(20);
        support::setClock(&fast);
        QElapsedTimer clock;
        clock.start();
        int32_t status = -5;
        const int32_t result = board::driverCall(_ORBA_GetBoardStatus, SEL_STATUS, &status);
        const qint64 took = clock.elapsed();
        support::setClock(nullptr);
        QTest::qWait(50); // the box comes from the event loop, after the call
        QCOMPARE(result, 0);
        QCOMPARE(status, -5);
        QVERIFY2(took < 15000, qPrintable(QString::number(took)));
        QCOMPARE(helper(), -1);
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY2(boxes.boxes().front().startsWith(
                     QStringLiteral("Error|The driver bridge stopped (no sign of life for 30 s during a call")),
                 qPrintable(boxes.boxes().front()));
    }

    void aHelperThatDoesNotStartIsALibraryThatDoesNotLoad_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such program") << "/nonexistent/orba2-bridge" << QString()
                                         << "cannot start \"/nonexistent/orba2-bridge\": No such file or directory";
        QTest::newRow("no such library") << bridge_under_test::command() << "/nonexistent/libORBA2.so"
                                         << "cannot load the driver library: ";
        QTest::newRow("ends at once") << "/bin/false" << QString() << "ended before answering (exit status 1)";
        QTest::newRow("not a helper") << "/bin/echo" << QString() << "does not speak the driver bridge's protocol";
    }

    void aHelperThatDoesNotStartIsALibraryThatDoesNotLoad()
    {
        QFETCH(QString, command);
        QFETCH(QString, library);
        QFETCH(QString, reason);
        StandardErrorCapture standardError;
        MessageRecorder boxes;
        board::BridgeSettings settings = bridgeTo(library);
        settings.command = QProcess::splitCommand(command);
        bindThroughBridge(settings);
        QCOMPARE(boxes.boxes(), QStringList{QStringLiteral("Error|") + QLatin1String(board::kLoadErrorText)});
        QVERIFY(boundNames().isEmpty());
        QVERIFY(!board::isDriverLibraryLoaded());
        const QString said = standardError.text();
        QVERIFY2(said.contains(QStringLiteral("driver bridge: ")) && said.contains(reason), qPrintable(said));
        QCOMPARE(helper(), -1);
    }

    // The dialog's call returns when the dialog closes; meanwhile the calls
    // of a 25 ms poll are answered, by the helper, from the dialog's loop,
    // the first one too although the helper, held back, reads it together
    // with the dialog's request.
    void aLibraryDialogAnswersThePollWhileItIsOpen()
    {
        if (!bridge_under_test::showsDialogs())
            QSKIP("this helper's build has no toolkit to show a library dialog with");
        useScenario("[board]\nlocked=0\ndialog_ms=800\n", QStringLiteral("dialog.trace"));
        MessageRecorder boxes;
        bindThroughBridge(bridgeTo(bridge_under_test::library()));
        QCOMPARE(board::driverCall(_ORBA_Connect, 0), 1);

        int answered = 0;
        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        QObject::connect(&poll, &QTimer::timeout, [&answered] {
            int32_t status = 0;
            answered += board::driverCall(_ORBA_GetBoardStatus, SEL_STATUS, &status);
        });
        poll.start(25);
        const auto helperProcess = static_cast<pid_t>(helper());
        ::kill(helperProcess, SIGSTOP);
        std::thread resume([helperProcess] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            ::kill(helperProcess, SIGCONT);
        });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(board::driverCall(_ORBA_UserEEPROMDlg, 100), 0);
        const qint64 took = clock.elapsed();
        poll.stop();
        resume.join();

        QVERIFY2(took >= 800, qPrintable(QString::number(took)));
        QVERIFY2(answered >= 15, qPrintable(QString::number(answered)));
        const QStringList trace = callsOf(path(QStringLiteral("dialog.trace")));
        const qsizetype dialog = trace.indexOf(QStringLiteral("_ORBA_UserEEPROMDlg(100) = 0"));
        QVERIFY(dialog > 0);
        QCOMPARE(trace.size() - dialog - 1, answered);
        QVERIFY(boxes.boxes().isEmpty());
    }

    // A library window whose loop ignores the end of the helper's input (as
    // a native one may) does not keep the helper: it ends by itself a second
    // later, within the 2 s a program gives its end, instead of being killed
    // after the client's 3 s.
    void aHelperHeldByALibraryWindowEndsWithItsInput()
    {
        if (!bridge_under_test::showsDialogs())
            QSKIP("this helper's build has no toolkit to show a library dialog with");
        useScenario("[board]\nlocked=0\ndialog_ms=60000\n[faults]\ndialogs_ignore_quit=1\n",
                    QStringLiteral("held.trace"));
        MessageRecorder boxes;
        bindThroughBridge(bridgeTo(bridge_under_test::library()));
        QCOMPARE(board::driverCall(_ORBA_Connect, 0), 1);
        qint64 took = -1;
        QTimer::singleShot(500, [&took] {
            QElapsedTimer clock;
            clock.start();
            board::BridgeClient::instance().stop();
            took = clock.elapsed();
        });
        QCOMPARE(board::driverCall(_ORBA_UserEEPROMDlg, 100), 0);
        QVERIFY2(took >= 0 && took < 2000, qPrintable(QString::number(took)));
        QCOMPARE(helper(), -1);
    }

    // A real Escape in a library dialog the helper shows (its system's own
    // box, with the system's own loop) is told to the program at once, once,
    // and the dialog takes it too: it closes.
    void anEscapeInALibraryDialogIsTheProgramsStop()
    {
        if (!bridge_under_test::dialogsOnTheDisplay())
            QSKIP("this helper shows its dialogs on no display this test can type in");
        useScenario("[board]\nlocked=0\ndialog_ms=60000\n", QStringLiteral("escape.trace"));
        MessageRecorder boxes;
        bindThroughBridge(bridgeTo(bridge_under_test::library()));
        QCOMPARE(board::driverCall(_ORBA_Connect, 0), 1);
        int stops = 0;
        support::setUserStop([&stops] { ++stops; });
        bool typed = false;
        // From the call's wait, as the user would type while it lasts.
        QTimer::singleShot(0, [&typed] {
            const QString dialog = testing_x::waitForWindow(QStringLiteral("^ORBA2 \\(carte virtuelle\\)$"));
            if (dialog.isEmpty())
                return;
            testing_x::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
            testing_x::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            typed = true;
        });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(board::driverCall(_ORBA_UserEEPROMDlg, 100), 0);
        const qint64 took = clock.elapsed();
        support::setUserStop(nullptr);
        QVERIFY2(typed, "the library's dialog never showed on the display");
        QCOMPARE(stops, 1);
        QVERIFY2(took < 30000, qPrintable(QString::number(took)));
        QVERIFY(boxes.boxes().isEmpty());
    }
};

QTEST_MAIN(BridgeClientTest)
#include "bridge_client_test.moc"
