#pragma once
// The bench commands as one table, filled as a driver fills its hooks: each
// command, in a file of its own (bench_command_*.cpp), gives its options,
// the options it accepts, how its inputs are read before the board is
// touched and its body once the board is connected. The command line
// parses against the table and the bench runner walks it.

#include "command_line.h"
#include "run_record.h"

#include <QString>

#include <memory>
#include <optional>
#include <span>

namespace params {
struct TransferReport;
}

namespace app {

// The commands an option goes with: it is accepted with a command whose
// scope shares one of its bits.
enum Scope : unsigned {
    kWindow = 1u << 0,
    kRunScript = 1u << 1,
    kOtherBoardCommands = 1u << 2,
    kBoardCommands = kRunScript | kOtherBoardCommands, // every command that talks to the board
};

struct Option {
    const char* name;
    const char* valueName; // nullptr: the option takes no value
    const char* help;
    // The command the option names, when it names one.
    std::optional<Command> command;
    unsigned scope; // where an option that names no command may be given
    void (*apply)(CommandLine& line, const QString& value);
};

void setFile(CommandLine& line, const QString& value);
void nothingToSet(CommandLine& line, const QString& value);

// What a command keeps from reading its inputs to its body: a script
// checked and its interpreter, a parameter file read.
class CommandInputs {
public:
    virtual ~CommandInputs() = default;
    // Standard output or the journal failed: what the command runs, stops.
    virtual void stopOnOutputFailure() {}
};

// The run under way, as a command's hooks reach it.
class CommandRun {
public:
    virtual const CommandLine& line() const = 0;
    virtual RunRecord& record() = 0;
    // What "interrupted" is followed by, when the command has more to say.
    virtual void setInterruption(const QString& text) = 0;
    // True once standard output or the journal failed (said once): the
    // command's inputs are then told to stop.
    virtual bool outputFailed() = 0;
    // Follows the board's answers while the journal still holds them.
    virtual void followBoardLink() = 0;
    // The calls made between the two fail the run when the board refused
    // any of them, whatever made them (told at the run's end, once the
    // board's last answer tells a refusal from a lost board).
    virtual void countRefusedCalls(bool on) = 0;
    virtual void keepInputs(std::unique_ptr<CommandInputs> inputs) = 0;
    virtual CommandInputs* inputs() = 0;

protected:
    ~CommandRun() = default;
};

// The inputs a command kept, as the type it kept.
template <class Inputs>
Inputs& inputsOf(CommandRun& run)
{
    return static_cast<Inputs&>(*run.inputs());
}

struct BenchCommand {
    // The option that names the command, then those that go with it alone,
    // in --help's order.
    std::span<const Option> options;
    // Its bit of Scope: the options sharing it are accepted with it.
    unsigned scope = 0;
    // The arguments after "--" are its own.
    bool takesArguments = false;
    // What the command line lacks for it ("--run-script needs --call NAME"),
    // else empty; nullptr: nothing is checked.
    QString (*lineError)(const CommandLine& line) = nullptr;
    // What "interrupted" is followed by before the command has done
    // anything; nullptr: nothing.
    QString (*untouched)() = nullptr;
    // Reads and checks its inputs before the library is loaded (65 and 66
    // for bad input); nullptr: it has none.
    int (*readInputs)(CommandRun& run) = nullptr;
    // Its work on the connected board: an exit status of exit_status.h.
    int (*runConnected)(CommandRun& run) = nullptr;
    // A failure may leave moves queued: the board's are stopped at the end.
    bool stopsBoardOnFailure = false;

    Command command() const { return *options.front().command; }
};

extern const BenchCommand kRunScriptCommand;
extern const BenchCommand kBoardInfoCommand;
extern const BenchCommand kSaveParametersCommand;
extern const BenchCommand kLoadParametersCommand;

// Every bench command, in --help's order.
std::span<const BenchCommand* const> benchCommands();
// nullptr for the window, help and version.
const BenchCommand* findBenchCommand(Command command);

// The status of a failure, after its line on standard error.
int fail(int status, const QString& line);
// A parameter transfer's boxes, as the parameters window shows them.
void showMessages(const params::TransferReport& report);

} // namespace app
