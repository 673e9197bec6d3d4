#pragma once
// Runs one command of the command line with no window: checks its inputs,
// binds the driver library, connects as at start-up, does the command,
// stops the board's buffered moves when a script fails or the run is
// interrupted, releases the library and appends the run's record.

#include "command_line.h"

namespace app {

// The whole command-line mode, from the parsed arguments to the exit status;
// argc and argv go to the application object and to the run's record.
int runCommandLine(const ParsedCommandLine& parsed, int argc, char* argv[]);

} // namespace app
