#pragma once
// Signals on a bench. SIGINT and SIGTERM end the run cleanly and at once:
// their handler does not restart what it interrupts, so a read of standard
// input or a write to a full pipe gives up, and a running script is stopped
// at its next instruction; a second one of either, if the board hangs in a
// call, ends the program outright. SIGPIPE is caught, so that a closed pipe is a write
// error the run reports rather than a silent death.

namespace script {
class Interpreter;
}

namespace app {

void catchBenchSignals();

// True once SIGINT or SIGTERM came.
bool wasInterrupted();

// The interpreter that a signal stops, while it runs a script; nullptr after.
void stopOnInterrupt(script::Interpreter* interpreter);

} // namespace app
