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

} // namespace board
