#include "bench_runner.h"

#include "application_setup.h"
#include "bench_command.h"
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
#include "board/session_start.h"
#include "board/status_poll.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

// The call a held run waits for: the last one begun and not finished.
QString heldCall()
{
    const board::CallJournal& journal = board::journal();
    for (uint64_t call = journal.end(); call > journal.first(); --call)
        if (!journal.isFinished(call - 1))
            return QLatin1String(board::entryName(journal.entryOf(call - 1)));
    return {};
}

class BenchRun final : public CommandRun {
public:
    BenchRun(const CommandLine& line, const QStringList& arguments)
        : line_(line), command_(findBenchCommand(line.command))
    {
        record_.command = commandOption(line.command);
        record_.arguments = arguments;
    }

    int run(int argc, char* argv[]);

    const CommandLine& line() const override { return line_; }
    RunRecord& record() override { return record_; }
    void setInterruption(const QString& text) override { interruption_ = text; }
    bool outputFailed() override;
    void followBoardLink() override { link_.look(); }
    void countRefusedCalls(bool on) override
    {
        if (on)
            link_.countRefusals();
        else
            link_.stopCountingRefusals();
    }
    void keepInputs(std::unique_ptr<CommandInputs> inputs) override { inputs_ = std::move(inputs); }
    CommandInputs* inputs() override { return inputs_.get(); }

private:
    int openJournal();
    int readInputs();
    int withBoard();
    int runConnected();
    int sayInterrupted();
    int sayRefusals(bool boardAnswers, int status);
    int endOnTheBoard(int status);
    void stopALostBoard(bool answers);
    bool stopTheBoard();
    int finish(int status);
    QString writeRecord(int status);
    void endHeld(const HeldEnd& end);

    const CommandLine& line_;
    // The command's entry in the table; none for the window.
    const BenchCommand* command_;
    RunRecord record_;
    QElapsedTimer clock_;
    ReportFile report_;

    // What the command kept from reading its inputs, for its body.
    std::unique_ptr<CommandInputs> inputs_;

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
    endHeldRunsWith([this](const HeldEnd& end) { endHeld(end); });
    // No GUI application: nothing here needs a display.
    QCoreApplication application(argc, argv);
    setUpApplication();
    installConsoleMessages([this](const QString& caption, const QString& text) {
        record_.boxes.append({caption, text});
        outputFailed();
    });

    if (command_ != nullptr && command_->untouched != nullptr)
        interruption_ = command_->untouched();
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
    if (command_ == nullptr || command_->readInputs == nullptr)
        return kExitDone;
    return command_->readInputs(*this);
}

int BenchRun::withBoard()
{
    if (wasInterrupted())
        return kExitInterrupted;
    if (const board::SettingsProblem problem = board::chooseProgramDriver(line_.driverLibrary, line_.driverBridge);
        problem.any())
        diagnose(problem.english + QStringLiteral(": ignored"));
    // The window's start-up, call for call: a bench meets the board as a
    // technician's session does (the identity read there is the window's;
    // the record's own comes with the board information).
    const board::SessionStart start =
        board::startBoardSession({.requireLibrary = true, .cancelled = wasInterrupted, .retryTakenBoard = {}});
    switch (start.stoppedAt) {
    case board::SessionStart::Stop::NoLibrary:
        return fail(kExitNoLibrary, QStringLiteral("the driver library ORBA2 could not be loaded"));
    case board::SessionStart::Stop::MissingEntryPoints:
        board::ReleaseDriverLibrary();
        return fail(kExitNoLibrary, QStringLiteral("the driver library ORBA2 lacks entry points the program requires"));
    case board::SessionStart::Stop::NoTimer:
        board::ReleaseDriverLibrary();
        return fail(kExitBoardFailed, QStringLiteral("no high-resolution counter on this machine"));
    case board::SessionStart::Stop::BoardTaken:
        board::unbindDriverLibrary();
        return fail(kExitBoardBusy,
                    start.holder.isEmpty()
                        ? QStringLiteral("the board is already driven by another program")
                        : QStringLiteral("the board is already driven by another program: %1").arg(start.holder));
    case board::SessionStart::Stop::None:
        break;
    }

    int status = kExitNoBoard;
    const bool connected = start.connected;
    if (connected) {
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
    status = sayRefusals(answers && !lost, status);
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
    if (status == kExitInterrupted || (command_ != nullptr && command_->stopsBoardOnFailure && status != kExitDone)) {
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

// A call the board refused fails the run, whether the function that made
// it showed a box or went on without a word.
int BenchRun::sayRefusals(bool boardAnswers, int status)
{
    link_.settleRefusals(boardAnswers);
    const BoardLink::Refusals& refusals = link_.refusals();
    record_.refusedCalls = refusals.count;
    record_.firstRefusedCall = refusals.first;
    if (refusals.count == 0)
        return status;
    diagnose(
        QStringLiteral("the board refused %1 driver call(s), the first: %2").arg(refusals.count).arg(refusals.first));
    return status == kExitDone ? kExitBoardFailed : status;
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
    if (command_ == nullptr)
        return kExitUsage;
    return command_->runConnected(*this);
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
    if (inputs_ != nullptr)
        inputs_->stopOnOutputFailure();
    return true;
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

// On the last resort's thread, the run held: in a driver call that never
// returns (the call is named), or where a script cannot be stopped (the
// board was stopped and disconnected there); the run still leaves its record.
void BenchRun::endHeld(const HeldEnd& end)
{
    QByteArray line = "orbalink-testcenter: ";
    if (!end.driverReached) {
        record_.heldCall = heldCall();
        line +=
            (end.status == kExitInterrupted ? "interrupted, and the driver did not return"
                                            : "the script was held past its budget, and the driver did not return") +
            (record_.heldCall.isEmpty() ? QByteArray() : " from " + record_.heldCall.toLatin1()) + ": ending here\n";
    } else {
        record_.stoppedAtEnd = end.stopped;
        const QByteArray held = end.running.isEmpty() ? QByteArray("the program's own work") : end.running.toUtf8();
        const QByteArray board = end.stopped ? "the board was stopped, then disconnected"
                                             : "the board refused the stop (_ORBA_StopMotorsAllAndClear answered 0), "
                                               "then was disconnected";
        if (end.status == kExitInterrupted)
            line += "interrupted while " + held + " held the program outside the driver (a library function, " +
                    "a finalizer): " + board + ": ending here\n";
        else
            line += held + " was stopped: it ran more than " + QByteArray::number(end.budgetSeconds) +
                    " s where it cannot be interrupted (a library function, a finalizer): " + board + ": ending here\n";
    }
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    writeRecord(end.status);
}

QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The arguments after the first "--" as given: a name in Latin-1 or any
// other bytes reach the script unchanged, never re-encoded.
QByteArrayList bytesAfterEndOfOptions(int argc, char* argv[])
{
    QByteArrayList bytes;
    int i = 1;
    while (i < argc && std::strcmp(argv[i], "--") != 0)
        ++i;
    for (++i; i < argc; ++i)
        bytes << QByteArray(argv[i]);
    return bytes;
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
    default: {
        CommandLine line = *parsed.commandLine;
        line.functionArgumentBytes = bytesAfterEndOfOptions(argc, argv);
        BenchRun run(line, argumentsOf(argc, argv));
        endWithVerdict(run.run(argc, argv));
    }
    }
}

} // namespace app
