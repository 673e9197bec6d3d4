#pragma once
// The end of the program's session with the board, whatever state it is
// left in: a stop when the board may still be moving, then the disconnect,
// always the last call, then the library's release.

#include <cstdint>

namespace board {

// True when the status word shows an axis interpolating or moving, a homing
// or a probe under way, or records still in the buffer.
bool mayBeMoving(uint32_t status);

enum class LibraryAfterSession { Release, KeepLoaded };

// Reads the status word; stops everything (_ORBA_StopMotorsAllAndClear) when
// it may be moving or cannot be read; disconnects. Then releases the library
// unless told to keep it, for a program ending while a call into the library
// is still on its stack.
void endBoardSession(LibraryAfterSession library);

// For a thread other than the one that calls the driver, while that one is
// held outside it (a script in a library function, a finalizer): takes the
// driver's lock within waitMs, then stops everything
// (_ORBA_StopMotorsAllAndClear). Empty when the lock did not come: a call
// is under way and has not returned. Otherwise whether the board took the
// stop.
struct HeldStop {
    bool reached = false; // the lock came: the calls were made
    bool stopped = false; // the stop answered 1
};
// The program goes on: the lock is given back.
HeldStop stopHeldBoard(int waitMs);
// The process is about to end: the stop, then the disconnect, and the lock
// is kept, so that the held thread makes no call after the disconnect.
HeldStop endHeldBoardSession(int waitMs);

} // namespace board
