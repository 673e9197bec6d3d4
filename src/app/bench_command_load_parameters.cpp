// --load-parameters FILE: FILE's parameters to the board, as the parameters
// window's Load does; the file is read and checked before the board is touched.

#include "bench_command.h"

#include "bench_signals.h"
#include "console_output.h"
#include "exit_status.h"

#include "params/parameter_transfer.h"

#include <QStringList>

namespace app {

namespace {

// The run keeps this between readParameterFile and loadParameters, which reaches it through
// inputsOf.
struct ParameterInputs : CommandInputs {
    params::ParametersToLoad parameters;
};

// A list of keys on one line: a file of a hundred thousand would bury the run's log.
QString keyList(const QStringList& keys)
{
    // At most twenty keys are named: with 25 keys, the first 20 are joined and "and 5 others"
    // follows.
    constexpr qsizetype kShown = 20;
    if (keys.size() <= kShown)
        return keys.join(QStringLiteral(", "));
    return QStringLiteral("%1 and %2 others")
        .arg(keys.first(kShown).join(QStringLiteral(", ")))
        .arg(keys.size() - kShown);
}

QString written(int count)
{
    return QStringLiteral("%1 of %2 parameters were written to the board").arg(count).arg(params::kFileParameterCount);
}

// This is given as untouched, so a run interrupted before the body reports that none were written.
QString nothingWritten()
{
    return written(0);
}

int readParameterFile(CommandRun& run)
{
    const QString& file = run.line().file;
    // The inputs go to the run before they are filled. The run then owns them even when the read
    // fails or is interrupted, and the reference stays valid because the run holds the object.
    auto kept = std::make_unique<ParameterInputs>();
    ParameterInputs& inputs = *kept;
    run.keepInputs(std::move(kept));
    inputs.parameters = params::readParametersToLoad(file);
    // Read and checked in a fraction of a second, whatever the file: a
    // signal meanwhile ends the run here, nothing written.
    if (wasInterrupted())
        return kExitInterrupted;
    const params::TransferReport& report = inputs.parameters.report;
    // Repeated sections, repeated keys and ignored keys are only reported; they do not refuse the
    // file.
    if (report.repeatedSection)
        diagnose(QStringLiteral("%1: the section [%2] is there more than once: its keys were read as one section")
                     .arg(file, QLatin1String(params::kParameterFileSection)));
    if (!report.repeatedKeys.isEmpty())
        diagnose(QStringLiteral("%1: given more than once, the first value kept: %2")
                     .arg(file, keyList(report.repeatedKeys)));
    if (!report.ignoredKeys.isEmpty())
        diagnose(QStringLiteral("%1: ignored, not a key PRM_0 to PRM_399: %2").arg(file, keyList(report.ignoredKeys)));
    // A file that is not refused passes on to loadParameters, its repeats already reported.
    if (!report.refused)
        return kExitDone;
    showMessages(report);
    // A missing or unreadable file gives the no-input status, an interruption gives the
    // interrupted status, and any other refusal gives the bad-input status.
    switch (report.refusal) {
    case params::Refusal::Missing:
    case params::Refusal::Unreadable:
        return fail(kExitNoInput, QStringLiteral("%1: nothing was written to the board").arg(file));
    case params::Refusal::Interrupted:
        return kExitInterrupted;
    default:
        return fail(kExitBadInput, QStringLiteral("%1: nothing was written to the board").arg(file));
    }
}

int loadParameters(CommandRun& run)
{
    const QString& file = run.line().file;
    const params::TransferReport report = params::writeParametersToBoard(inputsOf<ParameterInputs>(run).parameters);
    showMessages(report);
    // An interruption takes precedence over invalid values and refused writes, and its text tells
    // how many were written before it.
    if (report.interrupted) {
        run.setInterruption(written(report.written));
        return kExitInterrupted;
    }
    // Non-integer values fail as bad input before refused writes are checked, so a report with
    // both gets the bad-input status.
    if (!report.invalid.empty())
        return fail(kExitBadInput, QStringLiteral("%1: parameters %2 are not integers: they were not written")
                                       .arg(file, params::numberList(report.invalid)));
    if (!report.refusedWrites.empty())
        return fail(kExitBoardFailed, QStringLiteral("%1: not every parameter was written to the board").arg(file));
    return kExitDone;
}

const Option kOptions[] = {
    {"--load-parameters", "FILE", "write FILE's parameters to the board as the parameters window's Load does",
     Command::LoadParameters, 0, setFile},
};

} // namespace

// This command shares kOtherBoardCommands with board-info, so options with that scope go with
// both.
constinit const BenchCommand kLoadParametersCommand{
    .options = kOptions,
    .scope = kOtherBoardCommands,
    .untouched = nothingWritten,
    .readInputs = readParameterFile,
    .runConnected = loadParameters,
};

} // namespace app
