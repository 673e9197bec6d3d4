#include "bench_runner.h"

#include "console_messages.h"

#include "board/board_information.h"
#include "board/bridge_loader.h"
#include "board/call_journal.h"
#include "board/connection.h"
#include "board/driver_binding.h"
#include "board/entry_points.h"
#include "params/parameter_transfer.h"
#include "script/interpreter.h"
#include "script/script_host.h"
#include "support/precision_timer.h"

#include <QCoreApplication>

#include <clocale>
#include <csignal>
#include <cstdio>

namespace app {

namespace {

volatile std::sig_atomic_t interrupted = 0;
// The interpreter running the bench's script, for the signal handler.
script::Interpreter* volatile runningInterpreter = nullptr;

void onInterrupt(int)
{
    interrupted = 1;
    if (script::Interpreter* interpreter = runningInterpreter)
        interpreter->requestStop();
}

// Ctrl+C and SIGTERM end the command cleanly; a second one, if the board
// hangs in a call, ends the program at once (the handler resets itself).
void catchInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void diagnose(const QString& text)
{
    const QByteArray line = "orbalink-testcenter: " + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
}

void showMessages(const params::TransferReport& report)
{
    for (const params::TransferMessage& message : report.messages)
        support::showMessage(message.text, message.caption, support::MessageButtons::Ok, message.icon);
}

int runScript(const CommandLine& line)
{
    script::Interpreter interpreter;
    if (!interpreter.isReady())
        return kExitFailed;
    // The window's budget, but nobody to ask: a runaway is stopped outright.
    // Boxes answer themselves, so they give no time back; the board's answers do.
    script::Watchdog watchdog;
    watchdog.budgetMs = script::kLaunchBudgetMs;
    watchdog.askUser = false;
    watchdog.restartAfterBox = false;
    watchdog.restartOnBoardCall = true;
    watchdog.running = QStringLiteral("La fonction %1 de %2").arg(line.function, line.file);

    runningInterpreter = &interpreter;
    if (interrupted)
        interpreter.requestStop();
    // A stop the user asked for is said once, by the caller.
    const auto fail = [](const QString& reason) {
        if (!interrupted)
            diagnose(reason);
        return kExitFailed;
    };
    int status = kExitDone;
    if (const std::optional<QString> error = interpreter.runFile(line.file, watchdog)) {
        status = fail(*error);
    } else {
        const QByteArray name = line.function.toUtf8();
        const script::CallResult result = interpreter.callGlobal(name.constData(), watchdog);
        switch (result.outcome) {
        case script::CallOutcome::Done:
            break;
        case script::CallOutcome::Missing:
            status = fail(QStringLiteral("%1: the function %2 is not defined").arg(line.file, line.function));
            break;
        case script::CallOutcome::Failed:
        case script::CallOutcome::Stopped:
        case script::CallOutcome::Cancelled:
        case script::CallOutcome::Busy:
            status = fail(result.error);
            break;
        }
    }
    runningInterpreter = nullptr;
    return status;
}

int printBoardInformation()
{
    const board::BoardInformation information = board::readBoardInformation();
    const QByteArray text = information.text.toUtf8();
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    if (information.complete)
        return kExitDone;
    diagnose(QStringLiteral("the board did not give all of its information: what is missing shows as 0"));
    return kExitFailed;
}

int saveParameters(const QString& path)
{
    const params::TransferReport report = params::saveParametersToFile(path);
    showMessages(report);
    if (report.refused)
        return kExitFailed;
    if (!report.unread.empty()) {
        diagnose(QStringLiteral("the board did not give parameters %1: their keys in %2 keep what the file held")
                     .arg(params::numberList(report.unread), path));
        return kExitFailed;
    }
    return kExitDone;
}

int loadParameters(const QString& path)
{
    const params::TransferReport report = params::loadParametersFromFile(path);
    showMessages(report);
    if (report.complete())
        return kExitDone;
    diagnose(report.refused ? QStringLiteral("%1: nothing was written to the board").arg(path)
                            : QStringLiteral("%1: not every parameter was written to the board").arg(path));
    return kExitFailed;
}

int runConnected(const CommandLine& line)
{
    switch (line.command) {
    case Command::RunScript:
        return runScript(line);
    case Command::BoardInfo:
        return printBoardInformation();
    case Command::SaveParameters:
        return saveParameters(line.file);
    case Command::LoadParameters:
        return loadParameters(line.file);
    case Command::Help:
    case Command::Window:
        break;
    }
    return kExitUsage;
}

} // namespace

int runCommand(const CommandLine& line)
{
    installConsoleMessages();
    catchInterrupts();

    board::BindDriverLibrary();
    if (!board::isDriverLibraryLoaded()) {
        diagnose(QStringLiteral("the driver library ORBA2 could not be loaded"));
        return kExitNoBoard;
    }
    if (!aTimer.InitTimer(true)) {
        diagnose(QStringLiteral("no high-resolution counter on this machine"));
        board::ReleaseDriverLibrary();
        return kExitFailed;
    }
    // The driver must talk to the real board, never its own simulation.
    board::driverCall(_ORBA_SetSimulationMode, 0);

    int status = kExitNoBoard;
    if (!board::connectWithRetries()) {
        diagnose(QStringLiteral("no board answered (%1 attempts, %2 ms apart)")
                     .arg(board::kConnectionAttempts)
                     .arg(board::kConnectionRetryMs));
    } else {
        board::BoardIdentity identity;
        board::readIdentity(identity);
        status = interrupted ? kExitInterrupted : runConnected(line);
    }
    if (interrupted) {
        board::driverCall(_ORBA_SlowStopAllAndClear);
        diagnose(QStringLiteral("interrupted: the board's buffered moves were stopped"));
        status = kExitInterrupted;
    }
    std::fflush(stdout);
    board::ReleaseDriverLibrary();
    return status;
}

int runCommandLine(const ParsedCommandLine& parsed, int argc, char* argv[])
{
    if (!parsed.commandLine) {
        diagnose(parsed.error + QStringLiteral(" (see --help)"));
        return kExitUsage;
    }
    if (parsed.commandLine->command == Command::Help) {
        const QByteArray text = helpText(QString::fromLocal8Bit(argv[0])).toUtf8();
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
        return kExitDone;
    }
    // Before the first driver call, so the file holds every one of them.
    if (const QString& journal = parsed.commandLine->journal; !journal.isEmpty()) {
        if (const QString error = board::journal().openFile(journal); !error.isEmpty()) {
            diagnose(error);
            return kExitUsage;
        }
    }
    board::setDriverBridgeCommand(parsed.commandLine->driverBridge);
    // No GUI application: nothing here needs a display.
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QStringLiteral("TALVENOR ORBADrive"));
    return runCommand(*parsed.commandLine);
}

} // namespace app
