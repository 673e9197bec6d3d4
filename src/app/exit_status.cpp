/*
 * Keeps one table that pairs each exit status with a few words of meaning and, where those are not
 * enough, a sentence of what it covers. exitMeaning looks a status up in it, as the run record's
 * exit_meaning does. exitStatusHelp turns every row into a --help line, in table order.
 */
#include "exit_status.h"

namespace app {

namespace {

struct StatusText {
    ExitStatus status;
    const char* meaning;
    const char* covers; // for --help; nullptr when the meaning says it all
};

// Rows appear in --help in this order. A status left out of the table still gets a meaning from
// exitMeaning, but no help line.
const StatusText kStatuses[] = {
    {kExitDone, "done", nullptr},
    {kExitBoardFailed, "the board failed",
     "a call the board refused, a script error, the function returned false or called os.exit with a failure, "
     "a runaway script stopped by the watchdog, a parameter not read or not written"},
    {kExitNoBoard, "no board answered", nullptr},
    {kExitNoLibrary, "no usable driver library",
     "the library ORBA2 could not be loaded or lacks required entry points"},
    {kExitUsage, "usage error", "an unknown option or argument, a missing value, options that do not go together"},
    {kExitBadInput, "bad input data",
     "a script with a syntax error or without the function NAME, one larger than 16 MiB; a parameter file without "
     "the section [Parametres ORBA2], without any key PRM_0 to PRM_399, with values that are not integers, or "
     "larger than 1 MiB"},
    {kExitNoInput, "input missing or unreadable",
     "a file that does not exist, cannot be read or is not a regular file"},
    {kExitCannotCreate, "output cannot be created",
     "a --journal, --report or --save-parameters FILE that cannot be created; --save-parameters never replaces "
     "what is not a regular file"},
    {kExitWriteError, "write error on an output",
     "standard output, the journal or the report (a full disk, a closed pipe)"},
    {kExitBoardBusy, "the board is busy",
     "another program of ours (a window or a bench) drives the board; nothing was asked of it, try again once "
     "that program is done"},
    {kExitInterrupted, "interrupted", "Ctrl+C or SIGTERM; the board's buffered moves were stopped if it was connected"},
};

} // namespace

QString exitMeaning(int status)
{
    for (const StatusText& text : kStatuses)
        if (text.status == status)
            return QLatin1String(text.meaning);
    // A status with no row, such as 42, reads "status 42"; 0 reads "done".
    return QStringLiteral("status %1").arg(status);
}

QList<ExitStatusHelp> exitStatusHelp()
{
    QList<ExitStatusHelp> help;
    for (const StatusText& text : kStatuses) {
        QString line = QLatin1String(text.meaning);
        // kExitNoBoard, with no covers, gives just "no board answered"; kExitUsage gives "usage
        // error: an unknown option or argument, ...".
        if (text.covers != nullptr)
            line += QStringLiteral(": %1").arg(QLatin1String(text.covers));
        help.append({text.status, line});
    }
    return help;
}

} // namespace app
