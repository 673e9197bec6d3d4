#include "session_end.h"

#include "driver_binding.h"
#include "entry_points.h"
#include "status_poll.h"

namespace board {

bool mayBeMoving(uint32_t status)
{
    return (status & (STATUS_INTERPOLATING | STATUS_HOMING | STATUS_PROBING | STATUS_MOVING)) != 0 ||
           (status & STATUS_BUFFER_EMPTY) == 0;
}

void endBoardSession(LibraryAfterSession library)
{
    if (isDriverLibraryLoaded()) {
        int32_t status = 0;
        if (driverCall(_ORBA_GetBoardStatus, SEL_STATUS, &status) != 1 || mayBeMoving(static_cast<uint32_t>(status)))
            driverCall(_ORBA_StopMotorsAllAndClear);
    }
    if (library == LibraryAfterSession::Release)
        ReleaseDriverLibrary();
    else
        driverCall(_ORBA_Disconnect);
}

} // namespace board
