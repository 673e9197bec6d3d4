#pragma once
// The command line of production benches: one command, run with no window.
// Strict: an argument that is not one of the program's options is a usage
// error, so that a mistyped command never opens the window on a bench.

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// Window: no command, only options valid there (--journal, --driver-bridge,
// Qt's own): the window opens as without options.
enum class Command { Help, Version, RunScript, BoardInfo, SaveParameters, LoadParameters, Window };

struct CommandLine {
    Command command = Command::Help;
    QString file;                  // the script, or the parameter file; "-": standard input or output
    QString function;              // --call
    QStringList functionArguments; // everything after "--", for the function
    // The same as the command line's bytes, which need not be text in any
    // encoding: what the function receives (set by runCommandLine from argv).
    QByteArrayList functionArgumentBytes;
    QString journal;       // --journal: every driver call also goes to this file
    QString report;        // --report: one record of the run is appended to this file
    QString driverBridge;  // --driver-bridge: the helper that hosts the driver library
    QString driverLibrary; // --driver-library: the driver library, whatever the settings say
};

struct ParsedCommandLine {
    std::optional<CommandLine> commandLine;
    QString error; // a usage error in one line, when there is no command line
};

// The arguments after the program's name. "--option VALUE" and
// "--option=VALUE" are both taken; Qt's options ("-platform NAME" ...) only
// without a command, where they go to the window.
ParsedCommandLine parseCommandLine(const QStringList& arguments);

QString helpText(const QString& programName);

// "1.0.0", as the build set it.
QString programVersion();
// "orbalink-testcenter 1.0.0".
QString versionText();

// The option that names a command ("--board-info"); empty for the window.
QString commandOption(Command command);

} // namespace app
