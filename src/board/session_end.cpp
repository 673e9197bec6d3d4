/*
 * Ends the board session. endBoardSession stops the board when its status shows motion or cannot
 * be read, then either releases the library or disconnects. stopUnderLock serves other threads: it
 * takes the driver call lock within a timeout, stops, then either releases the lock or disconnects
 * and keeps it.
 */
#include "session_end.h"

#include "driver_binding.h"
#include "entry_points.h"
#include "status_poll.h"

#include <chrono>

namespace board {

bool mayBeMoving(uint32_t status)
{
    // Status 0 counts as moving, since the buffer is not empty. A status with only
    // STATUS_BUFFER_EMPTY set does not.
    return (status & (STATUS_INTERPOLATING | STATUS_HOMING | STATUS_PROBING | STATUS_MOVING)) != 0 ||
           (status & STATUS_BUFFER_EMPTY) == 0;
}

void endBoardSession(LibraryAfterSession library)
{
    if (isDriverLibraryLoaded()) {
        int32_t status = 0;
        // A failed read counts as moving. Without a loaded library, no stop is attempted.
        if (driverCall(_ORBA_GetBoardStatus, SEL_STATUS, &status) != 1 || mayBeMoving(static_cast<uint32_t>(status)))
            driverCall(_ORBA_StopMotorsAllAndClear);
    }
    if (library == LibraryAfterSession::Release)
        ReleaseDriverLibrary();
    else
        driverCall(_ORBA_Disconnect);
}

namespace {

HeldStop stopUnderLock(int waitMs, bool disconnect)
{
    std::recursive_timed_mutex& lock = driverCallLock();
    HeldStop result;
    // Both flags stay false when the lock does not come within waitMs.
    if (!lock.try_lock_for(std::chrono::milliseconds(waitMs)))
        return result;
    result.reached = true;
    result.stopped = driverCall(_ORBA_StopMotorsAllAndClear) == 1;
    // After the disconnect the lock is never unlocked here, and it stays held when this function
    // returns.
    if (disconnect)
        driverCall(_ORBA_Disconnect);
    else
        lock.unlock();
    return result;
}

} // namespace

HeldStop stopHeldBoard(int waitMs)
{
    return stopUnderLock(waitMs, false);
}

HeldStop endHeldBoardSession(int waitMs)
{
    return stopUnderLock(waitMs, true);
}

} // namespace board
