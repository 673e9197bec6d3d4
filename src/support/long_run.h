#pragma once
// A long run on the GUI thread: a launched script, an exchange with the
// board. While one is under way the program must stay alive (painting,
// ticks) and "Stop && Lock" must get through, but nothing else may start a
// second command under it. The window that holds the stop installs a keeper
// that does both; without one, a run only lets the program paint and tick.

namespace support {

class LongRunKeeper {
public:
    virtual ~LongRunKeeper() = default;
    // The outermost run begins: from now on input goes only where it may.
    virtual void begin() = 0;
    // Runs pending events (ticks, painting, the stop), the user's input
    // before the ticks: a stop waiting there goes before their calls.
    virtual void pump() = 0;
    // Runs the user's input waiting, but no tick: the stop, checked for
    // before every call of a long exchange. Nothing outside a long run.
    virtual void pumpInput() {}
    // The outermost run is over: input goes everywhere again.
    virtual void end() = 0;
};

// Installs the keeper (not owned); nullptr removes it.
void setLongRunKeeper(LongRunKeeper* keeper);

// Marks a long run for the length of a scope; runs nest.
class LongRun {
public:
    LongRun();
    ~LongRun();
    LongRun(const LongRun&) = delete;
    LongRun& operator=(const LongRun&) = delete;
};

// Keeps the program alive from inside a long run.
void keepLongRunAlive();
// Lets the user's input waiting through (the stop), nothing else.
void takeWaitingInput();

} // namespace support
