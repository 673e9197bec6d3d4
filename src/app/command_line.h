#pragma once
// The command line of production benches: one command, run with no window.

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

enum ExitStatus {
    kExitDone = 0,
    kExitFailed = 1,      // the operation failed
    kExitNoBoard = 2,     // no driver library, or no board answered
    kExitUsage = 64,      // the command line itself is wrong
    kExitInterrupted = 130, // Ctrl+C or SIGTERM
};

// Window: no command, only options valid in every mode (--journal,
// --driver-bridge): the window opens as without options.
enum class Command { Help, RunScript, BoardInfo, SaveParameters, LoadParameters, Window };

struct CommandLine {
    Command command = Command::Help;
    QString file;     // the script, or the parameter file
    QString function; // --call
    QString journal;  // --journal: every driver call also goes to this file
    QString driverBridge; // --driver-bridge: the helper that hosts the driver library
};

struct ParsedCommandLine {
    std::optional<CommandLine> commandLine;
    QString error; // a usage error in one line, when there is no command line
};

// True when the arguments ask for a command rather than the window: the first
// one is a long option ("--..."), or "-h". Qt's own single-dash options
// (-platform, -style ...) still go to the window.
bool wantsCommandLine(const QStringList& arguments);

// The arguments after the program's name. "--option VALUE" and
// "--option=VALUE" are both taken.
ParsedCommandLine parseCommandLine(const QStringList& arguments);

QString helpText(const QString& programName);

} // namespace app
