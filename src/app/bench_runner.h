#pragma once
// Runs one command of the command line with no window: binds the driver
// library, connects as at start-up, does the command, stops the board's
// buffered moves when interrupted, and releases the library.

#include "command_line.h"

namespace app {

// The whole command-line mode, from the parsed arguments to the exit status;
// argc and argv go to the application object.
int runCommandLine(const ParsedCommandLine& parsed, int argc, char* argv[]);

// One parsed command, once the application object exists.
int runCommand(const CommandLine& commandLine);

} // namespace app
