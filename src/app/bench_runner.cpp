#include "bench_runner.h"

#include "application_setup.h"
#include "bench_signals.h"
#include "board_link.h"
#include "console_messages.h"
#include "console_output.h"
#include "exit_status.h"
#include "run_record.h"

#include "board/driver_choice.h"
#include "board/board_information.h"
#include "board/bridge_loader.h"
#include "board/call_journal.h"
#include "board/connection.h"
#include "board/driver_binding.h"
#include "board/entry_points.h"
#include "board/session_end.h"
#include "board/status_poll.h"
#include "params/parameter_transfer.h"
#include "script/interpreter.h"
#include "script/script_file.h"
#include "script/script_host.h"
#include "support/input_file.h"
#include "support/precision_timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

// The status of a failure, after its line on standard error.
int fail(int status, const QString& line)
{
    diagnose(line);
    return status;
}

void showMessages(const params::TransferReport& report)
{
    for (const params::TransferMessage& message : report.messages)
        support::showMessage(message.text, message.caption, support::MessageButtons::Ok, message.icon);
}

// A list of keys on one line: a file of a hundred thousand would bury the run's log.
QString keyList(const QStringList& keys)
{
    constexpr qsizetype kShown = 20;
    if (keys.size() <= kShown)
        return keys.join(QStringLiteral(", "));
    return QStringLiteral("%1 and %2 others").arg(keys.first(kShown).join(QStringLiteral(", "))).arg(keys.size() - kShown);
}

// The call a held run waits for: the last one begun and not finished.
QString heldCall()
{
    const board::CallJournal& journal = board::journal();
    for (uint64_t call = journal.end(); call > journal.first(); --call)
        if (!journal.isFinished(call - 1))
            return QLatin1String(board::entryName(journal.entryOf(call - 1)));
    return {};
}

class BenchRun {
public:
    BenchRun(const CommandLine& line, const QStringList& arguments) : line_(line)
    {
        record_.command = commandOption(line.command);
        record_.arguments = arguments;
    }

    int run(int argc, char* argv[]);

private:
    int openJournal();
    int readInputs();
    int readScript();
    int readParameterFile();
    int withBoard();
    int runConnected();
    int runScript();
    int scriptStatus(const std::optional<QString>& topLevelError, const script::CallResult& call);
    int printBoardInformation();
    int saveParameters();
    int loadParameters();
    int sayInterrupted();
    int endOnTheBoard(int status);
    void stopALostBoard(bool answers);
    bool stopTheBoard();
    bool outputFailed();
    int finish(int status);
    QString writeRecord(int status);
    void endHeld();

    const CommandLine& line_;
    RunRecord record_;
    QElapsedTimer clock_;
    ReportFile report_;

    std::unique_ptr<script::Interpreter> interpreter_;
    QByteArray scriptCode_;
    QByteArray chunkName_;
    params::ParametersToLoad parametersToLoad_;

    // What "interrupted" is followed by, when the command has more to say.
    QString interruption_;
    bool interruptionSaid_ = false;
    // The failed output said on standard error, once.
    bool outputFailureSaid_ = false;

    BoardLink link_;
    uint32_t startMs_ = 0; // the journal's clock when the run started
    // The record is written once, by the run's end or by its last resort.
    std::atomic<bool> recordClaimed_{false};
};

int BenchRun::run(int argc, char* argv[])
{
    record_.start = QDateTime::currentDateTimeUtc();
    startMs_ = board::journalClockMs();
    clock_.start();
    // Before the board: a record that cannot be kept stops the run at once.
    if (!line_.report.isEmpty()) {
        bool interrupted = false;
        if (const QString error = report_.open(line_.report, interrupted); !error.isEmpty()) {
            if (interrupted || wasInterrupted())
                return sayInterrupted();
            return fail(kExitCannotCreate, error);
        }
    }
    endHeldRunsWith([this] { endHeld(); });
    // No GUI application: nothing here needs a display.
    QCoreApplication application(argc, argv);
    setUpApplication();
    installConsoleMessages([this](const QString& caption, const QString& text) {
        record_.boxes.append({caption, text});
        outputFailed();
    });

    if (line_.command == Command::LoadParameters)
        interruption_ = QStringLiteral("0 of %1 parameters were written to the board").arg(params::kFileParameterCount);
    // A signal may have come before any of it: the run ends there.
    int status = wasInterrupted() ? kExitInterrupted : openJournal();
    if (status == kExitDone)
        status = readInputs();
    if (status == kExitDone && wasInterrupted())
        status = kExitInterrupted;
    if (status == kExitDone)
        status = withBoard();
    return finish(status);
}

int BenchRun::openJournal()
{
    // Before the first driver call, so the file holds every one of them.
    if (line_.journal.isEmpty())
        return kExitDone;
    // A FIFO is first opened here without waiting: one that no process reads
    // is refused, and while this end is open the journal's own open finds
    // its reader and does not wait either.
    int probe = -1;
    struct stat info = {};
    if (::stat(QFile::encodeName(line_.journal).constData(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        QString why;
        bool interrupted = false;
        probe = openOutput(line_.journal, 0, why, interrupted);
        if (probe < 0) {
            if (interrupted || wasInterrupted())
                return kExitInterrupted;
            return fail(kExitCannotCreate, QStringLiteral("journal: cannot open %1: %2").arg(line_.journal, why));
        }
    }
    const QString error = board::journal().openFile(line_.journal);
    if (probe >= 0)
        ::close(probe);
    if (!error.isEmpty())
        return wasInterrupted() ? kExitInterrupted : fail(kExitCannotCreate, error);
    return kExitDone;
}

// A bench that is not set up right is said before the board is touched.
int BenchRun::readInputs()
{
    switch (line_.command) {
    case Command::RunScript:
        return readScript();
    case Command::LoadParameters:
        return readParameterFile();
    default:
        return kExitDone;
    }
}

int BenchRun::readScript()
{
    const support::InputFile input = script::readScriptFile(line_.file);
    switch (input.status) {
    case support::InputFile::Status::Read:
        break;
    case support::InputFile::Status::Missing:
    case support::InputFile::Status::Unreadable:
    case support::InputFile::Status::NotRegular:
        return fail(kExitNoInput, script::refusalOf(input, line_.file));
    case support::InputFile::Status::TooLarge:
        return fail(kExitBadInput, script::refusalOf(input, line_.file));
    case support::InputFile::Status::Interrupted:
        return kExitInterrupted;
    }
    scriptCode_ = script::Interpreter::sourceOf(input.bytes);
    chunkName_ = support::isStandardStream(line_.file) ? QByteArray("=stdin") : "@" + QFile::encodeName(line_.file);
    interpreter_ = std::make_unique<script::Interpreter>();
    if (!interpreter_->isReady())
        return kExitBoardFailed;
    interpreter_->endRunOnExit();
    if (const std::optional<QString> error = interpreter_->syntaxError(scriptCode_, chunkName_.constData()))
        return fail(kExitBadInput, *error);
    return kExitDone;
}

int BenchRun::readParameterFile()
{
    parametersToLoad_ = params::readParametersToLoad(line_.file);
    // Read and checked in a fraction of a second, whatever the file: a
    // signal meanwhile ends the run here, nothing written.
    if (wasInterrupted())
        return kExitInterrupted;
    const params::TransferReport& report = parametersToLoad_.report;
    if (report.repeatedSection)
        diagnose(QStringLiteral("%1: the section [%2] is there more than once: its keys were read as one section")
                     .arg(line_.file, QLatin1String(params::kParameterFileSection)));
    if (!report.repeatedKeys.isEmpty())
        diagnose(QStringLiteral("%1: given more than once, the first value kept: %2")
                     .arg(line_.file, keyList(report.repeatedKeys)));
    if (!report.ignoredKeys.isEmpty())
        diagnose(QStringLiteral("%1: ignored, not a key PRM_0 to PRM_399: %2").arg(line_.file, keyList(report.ignoredKeys)));
    if (!report.refused)
        return kExitDone;
    showMessages(report);
    switch (report.refusal) {
    case params::Refusal::Missing:
    case params::Refusal::Unreadable:
        return fail(kExitNoInput, QStringLiteral("%1: nothing was written to the board").arg(line_.file));
    case params::Refusal::Interrupted:
        return kExitInterrupted;
    default:
        return fail(kExitBadInput, QStringLiteral("%1: nothing was written to the board").arg(line_.file));
    }
}

int BenchRun::withBoard()
{
    if (wasInterrupted())
        return kExitInterrupted;
    if (const board::SettingsProblem problem = board::chooseProgramDriver(line_.driverLibrary, line_.driverBridge);
        problem.any())
        diagnose(problem.english + QStringLiteral(": ignored"));
    board::BindDriverLibrary();
    if (!board::isDriverLibraryLoaded())
        return fail(kExitNoLibrary, QStringLiteral("the driver library ORBA2 could not be loaded"));
    if (!board::hasRequiredEntryPoints()) {
        board::ReleaseDriverLibrary();
        return fail(kExitNoLibrary, QStringLiteral("the driver library ORBA2 lacks entry points the program requires"));
    }
    if (!aTimer.InitTimer(true)) {
        board::ReleaseDriverLibrary();
        return fail(kExitBoardFailed, QStringLiteral("no high-resolution counter on this machine"));
    }
    // The driver must talk to the real board, never its own simulation.
    board::driverCall(_ORBA_SetSimulationMode, 0);

    int status = kExitNoBoard;
    const bool connected = board::connectWithRetries(wasInterrupted);
    if (connected) {
        board::BoardIdentity identity;
        board::readIdentity(identity);
        if (report_.isOpen() || line_.command == Command::BoardInfo)
            record_.board = board::readBoardInformation();
        status = wasInterrupted() ? kExitInterrupted : runConnected();
    } else if (!wasInterrupted()) {
        diagnose(QStringLiteral("no board answered (%1 attempts, %2 ms apart)")
                     .arg(board::kConnectionAttempts)
                     .arg(board::kConnectionRetryMs));
    }
    if (wasInterrupted())
        status = sayInterrupted();
    if (connected)
        status = endOnTheBoard(status);
    board::ReleaseDriverLibrary();
    return status;
}

// Nobody watches the board once the program is gone: whatever the run did,
// it ends with a board that answers and does not move, or says why not.
int BenchRun::endOnTheBoard(int status)
{
    link_.look();
    int32_t boardStatus = 0;
    const bool answers = board::driverCall(_ORBA_GetBoardStatus, SEL_STATUS, &boardStatus) == 1;
    link_.look();
    // Failed calls on a board that still answers were refusals; a helper
    // that stopped took the link with it, whatever came after.
    std::optional<BoardLink::Call> lost = link_.lostWithHelper();
    if (!lost && !answers)
        lost = link_.unansweredSince();
    if (lost) {
        const qint64 afterMs = qint64(lost->ms) - qint64(startMs_);
        const QString call = QLatin1String(board::entryName(lost->entry));
        record_.boardLost = LostBoard{record_.start.addMSecs(afterMs), afterMs, call};
        diagnose(QStringLiteral("the board was lost %1 s into the run (%2): %3 was the first call it did not answer")
                     .arg(afterMs / 1000.0, 0, 'f', 3)
                     .arg(record_.boardLost->at.toString(Qt::ISODateWithMs), call));
        stopALostBoard(answers);
        return status == kExitDone ? kExitBoardFailed : status;
    }
    const bool moving = board::mayBeMoving(uint32_t(boardStatus));
    // A script that did not succeed may have left moves queued; so may any
    // run cut short.
    if (status == kExitInterrupted || (line_.command == Command::RunScript && status != kExitDone)) {
        record_.stoppedAtEnd = stopTheBoard() && moving;
        return status;
    }
    if (!moving)
        return status;
    if (board::driverCall(_ORBA_SlowStopAllAndClear) == 1) {
        record_.stoppedAtEnd = true;
        diagnose(QStringLiteral("the board was still moving at the end of the run: stopped"));
        return status;
    }
    diagnose(QStringLiteral("the board was still moving at the end of the run, and refused to stop "
                            "(_ORBA_SlowStopAllAndClear answered 0)"));
    return status == kExitDone ? kExitBoardFailed : status;
}

// Connected again first (through a new helper when the last one stopped),
// unless the board answers already.
void BenchRun::stopALostBoard(bool answers)
{
    if (!answers && !board::connectWithRetries(wasInterrupted)) {
        diagnose(QStringLiteral("the board could not be reached again: no stop was sent (_ORBA_SlowStopAllAndClear)"));
        return;
    }
    stopTheBoard();
}

int BenchRun::sayInterrupted()
{
    if (!interruptionSaid_)
        diagnose(interruption_.isEmpty() ? QStringLiteral("interrupted")
                                         : QStringLiteral("interrupted: %1").arg(interruption_));
    interruptionSaid_ = true;
    return kExitInterrupted;
}

bool BenchRun::stopTheBoard()
{
    if (board::driverCall(_ORBA_SlowStopAllAndClear) == 1) {
        diagnose(QStringLiteral("the board's buffered moves were stopped"));
        return true;
    }
    diagnose(QStringLiteral("the board refused to stop its buffered moves (_ORBA_SlowStopAllAndClear answered 0)"));
    return false;
}

int BenchRun::runConnected()
{
    switch (line_.command) {
    case Command::RunScript:
        return runScript();
    case Command::BoardInfo:
        return printBoardInformation();
    case Command::SaveParameters:
        return saveParameters();
    case Command::LoadParameters:
        return loadParameters();
    case Command::Help:
    case Command::Version:
    case Command::Window:
        break;
    }
    return kExitUsage;
}

// True once standard output or the journal failed; a running script is
// then stopped, its failure said once.
bool BenchRun::outputFailed()
{
    if (wasInterrupted())
        return false;
    if (outputFailureSaid_)
        return true;
    QString failure = standardOutputFailure();
    if (failure.isEmpty())
        failure = board::journal().fileError();
    if (failure.isEmpty())
        return false;
    diagnose(failure);
    outputFailureSaid_ = true;
    if (interpreter_ != nullptr && interpreter_->isRunning())
        interpreter_->requestStop();
    return true;
}

int BenchRun::runScript()
{
    // The window's budget, but nobody to ask: a runaway is stopped outright.
    // Boxes answer themselves, so they give no time back; the board's answers do.
    script::Watchdog watchdog;
    watchdog.budgetMs = script::kLaunchBudgetMs;
    watchdog.askUser = false;
    watchdog.restartAfterBox = false;
    watchdog.restartOnBoardCall = true;
    watchdog.running = QStringLiteral("La fonction %1 de %2").arg(line_.function, line_.file);
    // A script printing into a closed pipe is stopped on the spot; the
    // board's answers are followed while the journal still holds them.
    watchdog.keepAlive = [this] {
        outputFailed();
        link_.look();
    };

    stopOnInterrupt(interpreter_.get());
    const std::optional<QString> topLevelError = interpreter_->runString(scriptCode_, chunkName_.constData(), watchdog);
    script::CallResult call;
    if (!topLevelError && !interpreter_->exitRequest())
        call = interpreter_->callFunction(line_.function, line_.functionArguments, watchdog);
    stopOnInterrupt(nullptr);
    record_.returned = call.returned;
    return scriptStatus(topLevelError, call);
}

int BenchRun::scriptStatus(const std::optional<QString>& topLevelError, const script::CallResult& call)
{
    int status = kExitDone;
    if (wasInterrupted()) {
        status = kExitInterrupted;
    } else if (outputFailed()) {
        status = kExitWriteError;
    } else if (const std::optional<bool> exit = interpreter_->exitRequest()) {
        if (!*exit)
            status = fail(kExitBoardFailed, QStringLiteral("%1: the script ended with os.exit and a failure").arg(line_.file));
    } else if (topLevelError) {
        status = fail(kExitBoardFailed, *topLevelError);
    } else if (call.outcome == script::CallOutcome::Missing) {
        status = fail(kExitBadInput, QStringLiteral("%1: no function %2").arg(line_.file, line_.function));
    } else if (call.outcome != script::CallOutcome::Done) {
        status = fail(kExitBoardFailed, call.error);
    } else if (!call.returned.isEmpty() && call.returned.front().typeId() == QMetaType::Bool &&
               !call.returned.front().toBool()) {
        status = fail(kExitBoardFailed, QStringLiteral("%1: %2 returned false").arg(line_.file, line_.function));
    }
    // What the board functions refused fails the run all the same, and is
    // said even when its boxes could not be printed.
    if (const qint64 reports = interpreter_->errorReports(); reports > 0) {
        diagnose(QStringLiteral("%1: %2 failure(s) reported by the board functions, the first: %3")
                     .arg(line_.file)
                     .arg(reports)
                     .arg(interpreter_->firstErrorReport()));
        if (status == kExitDone)
            status = kExitBoardFailed;
    }
    return status;
}

int BenchRun::printBoardInformation()
{
    printText(record_.board->text.toUtf8());
    if (record_.board->complete)
        return kExitDone;
    return fail(kExitBoardFailed,
                QStringLiteral("the board did not give all of its information: what is missing shows as 0"));
}

int BenchRun::saveParameters()
{
    const params::TransferReport report = params::saveParametersToFile(line_.file);
    showMessages(report);
    switch (report.refusal) {
    case params::Refusal::None:
        break;
    case params::Refusal::Interrupted:
        interruption_ = QStringLiteral("%1 was left as it was").arg(line_.file);
        return kExitInterrupted;
    case params::Refusal::CannotCreate:
        return fail(kExitCannotCreate, QStringLiteral("%1: cannot be written: nothing was saved").arg(line_.file));
    case params::Refusal::WriteFailed:
        // Standard output says so itself.
        if (support::isStandardStream(line_.file))
            return kExitWriteError;
        return fail(kExitWriteError, QStringLiteral("%1: writing failed: the file was left as it was").arg(line_.file));
    default:
        return fail(kExitBoardFailed, QStringLiteral("the board gave no parameter: nothing was saved"));
    }
    if (!report.unread.empty())
        return fail(kExitBoardFailed,
                    QStringLiteral("the board did not give parameters %1: their keys in %2 keep what the file held")
                        .arg(params::numberList(report.unread), line_.file));
    return kExitDone;
}

int BenchRun::loadParameters()
{
    const params::TransferReport report = params::writeParametersToBoard(parametersToLoad_);
    showMessages(report);
    if (report.interrupted) {
        interruption_ = QStringLiteral("%1 of %2 parameters were written to the board")
                            .arg(report.written)
                            .arg(params::kFileParameterCount);
        return kExitInterrupted;
    }
    if (!report.invalid.empty())
        return fail(kExitBadInput, QStringLiteral("%1: parameters %2 are not integers: they were not written")
                                       .arg(line_.file, params::numberList(report.invalid)));
    if (!report.refusedWrites.empty())
        return fail(kExitBoardFailed, QStringLiteral("%1: not every parameter was written to the board").arg(line_.file));
    return kExitDone;
}

int BenchRun::finish(int status)
{
    if (outputFailed())
        status = kExitWriteError;
    board::journal().closeFile();
    if (!wasInterrupted() && !outputFailureSaid_ && !board::journal().fileError().isEmpty())
        status = fail(kExitWriteError, board::journal().fileError());
    if (wasInterrupted())
        status = sayInterrupted();
    if (const QString error = writeRecord(status); !error.isEmpty() && !wasInterrupted())
        status = fail(kExitWriteError, error);
    // The run object goes: the last resort no longer speaks of it.
    endHeldRunsWith({});
    return status;
}

// Empty, or why the record could not be written.
QString BenchRun::writeRecord(int status)
{
    if (!report_.isOpen() || recordClaimed_.exchange(true))
        return {};
    record_.durationMs = clock_.elapsed();
    record_.exitStatus = status;
    record_.driverCalls = board::journal().end();
    record_.failedDriverCalls = board::journal().failedCalls();
    return report_.append(recordLine(record_));
}

// On the last resort's thread, the run held in a driver call that never
// returns: the call is named, and the run still leaves its record.
void BenchRun::endHeld()
{
    record_.heldCall = heldCall();
    const QByteArray line = "orbalink-testcenter: interrupted, and the driver did not return" +
                            (record_.heldCall.isEmpty() ? QByteArray() : " from " + record_.heldCall.toLatin1()) +
                            ": ending here\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    writeRecord(kExitInterrupted);
}

QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Help and version: their text, and whether it got out.
int printAlone(const QString& text)
{
    printText(text.toUtf8());
    if (wasInterrupted())
        return kExitInterrupted;
    const QString failure = standardOutputFailure();
    return failure.isEmpty() ? kExitDone : fail(kExitWriteError, failure);
}

} // namespace

int runCommandLine(const ParsedCommandLine& parsed, int argc, char* argv[])
{
    takeOverStandardOutput();
    if (!parsed.commandLine) {
        diagnose(parsed.error + QStringLiteral(" (see --help)"));
        return kExitUsage;
    }
    switch (parsed.commandLine->command) {
    case Command::Help:
        return printAlone(helpText(QString::fromLocal8Bit(argv[0])));
    case Command::Version:
        return printAlone(versionText() + QLatin1Char('\n'));
    default:
        return BenchRun(*parsed.commandLine, argumentsOf(argc, argv)).run(argc, argv);
    }
}

} // namespace app
