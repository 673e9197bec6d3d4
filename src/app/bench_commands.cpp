/*
 * Holds the table of the four bench commands and the helpers their files share. findBenchCommand
 * walks the table in order and returns the first entry whose command matches, or null. fail prints
 * its line as a diagnostic and returns the given status unchanged, so a caller can write return
 * fail(...).
 */
#include "bench_command.h"

#include "console_output.h"

#include "params/parameter_transfer.h"
#include "support/message_service.h"

namespace app {

namespace {

constinit const BenchCommand* const kBenchCommands[] = {
    &kRunScriptCommand,
    &kBoardInfoCommand,
    &kSaveParametersCommand,
    &kLoadParametersCommand,
};

} // namespace

void setFile(CommandLine& line, const QString& value)
{
    line.file = value;
}

void nothingToSet(CommandLine&, const QString&) {}

std::span<const BenchCommand* const> benchCommands()
{
    return kBenchCommands;
}

const BenchCommand* findBenchCommand(Command command)
{
    for (const BenchCommand* benchCommand : kBenchCommands)
        if (benchCommand->command() == command)
            return benchCommand;
    return nullptr;
}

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

} // namespace app
