#pragma once
// The exit statuses of the command line, each with what it tells a bench:
// the board failed, or the bench itself is wrong (its input, its outputs),
// so that a line can tell a bad board from a broken setup.

#include <QList>
#include <QString>

namespace app {

enum ExitStatus {
    kExitDone = 0,
    kExitBoardFailed = 1,   // a refused call, a script error, the function returned false ...
    kExitNoBoard = 2,       // no board answered
    kExitNoLibrary = 3,     // no driver library, or one lacking required entry points
    kExitUsage = 64,        // the command line itself is wrong
    kExitBadInput = 65,     // a script or parameter file that cannot be used as it is
    kExitNoInput = 66,      // an input file missing or unreadable
    kExitCannotCreate = 73, // an output file that cannot be created
    kExitWriteError = 74,   // a write to an output failed
    kExitBoardBusy = 75,    // another program drives the board: try again later
    kExitInterrupted = 130, // Ctrl+C or SIGTERM
};

// "done", "the board failed" ...: what a status means, in a few words.
QString exitMeaning(int status);

// Each status with what it covers, in a sentence, as --help lists them.
struct ExitStatusHelp {
    int status;
    QString text;
};
QList<ExitStatusHelp> exitStatusHelp();

} // namespace app
