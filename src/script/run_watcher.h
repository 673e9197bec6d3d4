#pragma once
// A thread that watches the script running on the GUI thread where Lua's
// hook cannot: in a library function that does not return for long (a
// pathological string.find), in a finalizer (Lua runs them with hooks off),
// or in code that got rid of the hook. The GUI thread gives signs of life
// (the hook, the board functions, the waits for a child process or for
// input, a timer in every event loop it runs); a run that gives none for its
// whole budget is held, and the watcher acts for it, once per run.
//
// Its clock is the machine's steady clock, never support::clock(), which
// tests replace and which belongs to the GUI thread.

#include <cstdint>
#include <functional>
#include <string>

namespace script {

class RunGuard;

struct HeldRun {
    RunGuard* guard = nullptr;
    std::string running; // names the run, UTF-8 ("La fonction Main de x.lua")
    uint32_t budgetMs = 0;
};

// Called on the watcher's thread. The default, for the window: the run is
// told to stop at its next instruction (should the function ever return),
// the board is stopped at once, and the program goes on.
using HeldRunHandler = std::function<void(const HeldRun&)>;
void setHeldRunHandler(HeldRunHandler handler);

std::string runningScript();

// The GUI thread is not held: it runs Lua code the hook sees, a board
// function, a wait that watches the stop, or an event loop.
void signOfLife();

// Between a run's begin and end. Runs nest (a Timer under a launch's box):
// the innermost is watched, then the one below again.
class WatchedRun {
public:
    WatchedRun(RunGuard* guard, const std::string& running, uint32_t budgetMs);
    ~WatchedRun();
    WatchedRun(const WatchedRun&) = delete;
    WatchedRun& operator=(const WatchedRun&) = delete;

private:
    WatchedRun* below_;
    HeldRun run_;
    bool acted_ = false;
    friend struct WatcherState;
    friend std::string runningScript();
    friend bool closingInterpreter();
};

// For a thread ending the program: what holds the GUI thread, when a script
// runs ("La fonction Main de x.lua"); empty otherwise.
std::string runningScript();
// Whether what holds it is the close of an interpreter (its finalizers),
// once the program's work is done.
bool closingInterpreter();
// From now on every event loop the GUI thread runs (boxes and the other
// nested loops too: the thread waits for the user, it is not held) gives a
// sign of life every 100 ms. Once per program, from the GUI thread.
void giveSignsOfLifeFromEventLoops();
// How long the GUI thread has given no sign of life, in milliseconds.
uint32_t msSinceSignOfLife();

} // namespace script
