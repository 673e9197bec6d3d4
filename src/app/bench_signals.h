#pragma once
// Signals on a bench. SIGINT and SIGTERM end the run cleanly and at once:
// their handler does not restart what it interrupts, so a read of standard
// input or a write to a full pipe gives up, and a running script is stopped
// at its next instruction; a second one of either, if the board hangs in a
// call, ends the program outright. SIGPIPE is caught, so that a closed pipe is a write
// error the run reports rather than a silent death. A run still held 2.5 s
// after the signal (a driver call that never returns) is ended by a thread
// of its own, which still leaves the run's record.

#include <QString>

#include <functional>

namespace script {
class Interpreter;
}

namespace app {

// First thing in main: a signal that comes before the run is set up is
// still the run's.
void catchBenchSignals();

// From then on, a run still held 2.5 s after its signal is ended by
// `lastWords`, called on another thread while the run is stuck (it writes
// the record and names the call that holds the run), then the process exits
// with 130. An empty function, once the run is over: the process just exits.
//
// Held where the script cannot be stopped (a library function, a
// finalizer), the thread ends the run itself: 1 s after a signal (130), or
// once the watchdog's budget is up without the hook able to act (1, as for
// a runaway script). Before the last words the board is stopped, then
// disconnected, unless a driver call is under way and has not returned.
struct HeldEnd {
    int status = 0;
    bool driverReached = false; // no driver call held it: the stop and disconnect were made
    bool stopped = false;       // the board took the stop
    QString running;            // the script held, when one was
    unsigned budgetSeconds = 0; // the watchdog's, when it ended the run
};
void endHeldRunsWith(std::function<void(const HeldEnd&)> lastWords);

// The run's verdict is written: the process ends with it at once, flushed,
// whatever the script left behind (a finalizer that never returns when the
// interpreter closes, a command still running).
[[noreturn]] void endWithVerdict(int status);

// True once SIGINT or SIGTERM came.
bool wasInterrupted();

// The interpreter that a signal stops, while it runs a script; nullptr after.
void stopOnInterrupt(script::Interpreter* interpreter);

} // namespace app
