// --save-parameters FILE: parameters 0-399 from the board to FILE, as the
// parameters window's Save does.

#include "bench_command.h"

#include "exit_status.h"

#include "params/parameter_transfer.h"
#include "support/input_file.h"

namespace app {

namespace {

int saveParameters(CommandRun& run)
{
    const QString& file = run.line().file;
    const params::TransferReport report = params::saveParametersToFile(file);
    // On standard output a box would be taken for the file's text: there
    // standard error alone says what went wrong.
    if (!support::isStandardStream(file))
        showMessages(report);
    switch (report.refusal) {
    case params::Refusal::None:
        break;
    case params::Refusal::Interrupted:
        run.setInterruption(QStringLiteral("%1 was left as it was").arg(file));
        return kExitInterrupted;
    case params::Refusal::CannotCreate:
        return fail(kExitCannotCreate, QStringLiteral("%1: cannot be written: nothing was saved").arg(file));
    case params::Refusal::WriteFailed:
        // Standard output says so itself.
        if (support::isStandardStream(file))
            return kExitWriteError;
        return fail(kExitWriteError, QStringLiteral("%1: writing failed: the file was left as it was").arg(file));
    case params::Refusal::PartlyRead:
        // A backup half from the board and half from the old file is no
        // backup: the file stays as it was, standard output gets nothing.
        return fail(kExitBoardFailed,
                    QStringLiteral("the board did not give parameters %1: nothing was saved, %2")
                        .arg(params::numberList(report.unread),
                             support::isStandardStream(file) ? QStringLiteral("nothing was printed")
                                                             : QStringLiteral("%1 was left as it was").arg(file)));
    default:
        return fail(kExitBoardFailed, QStringLiteral("the board gave no parameter: nothing was saved"));
    }
    return kExitDone;
}

const Option kOptions[] = {
    {"--save-parameters", "FILE", "write parameters 0-399 to FILE as the parameters window's Save does",
     Command::SaveParameters, 0, setFile},
};

} // namespace

constinit const BenchCommand kSaveParametersCommand{
    .options = kOptions,
    .scope = kOtherBoardCommands,
    .runConnected = saveParameters,
};

} // namespace app
