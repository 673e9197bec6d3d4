// --board-info: the text of "Informations carte", read at connection.

#include "bench_command.h"

#include "console_output.h"
#include "exit_status.h"

namespace app {

namespace {

// The text is printed even when the board's read was incomplete, and the run then fails with the
// board-failure status.
int printBoardInformation(CommandRun& run)
{
    const RunRecord& record = run.record();
    printText(record.board->text.toUtf8());
    if (record.board->complete)
        return kExitDone;
    return fail(kExitBoardFailed,
                QStringLiteral("the board did not give all of its information: what is missing shows as 0"));
}

const Option kOptions[] = {
    {"--board-info", nullptr, "print the board information text of \"Informations carte\"", Command::BoardInfo, 0,
     nothingToSet},
};

} // namespace

// It has no readInputs, so nothing is checked before the board is connected.
constinit const BenchCommand kBoardInfoCommand{
    .options = kOptions,
    .scope = kOtherBoardCommands,
    .runConnected = printBoardInformation,
};

} // namespace app
