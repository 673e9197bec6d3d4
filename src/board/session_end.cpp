#include "session_end.h"

#include "driver_binding.h"
#include "entry_points.h"

namespace board {

namespace {

constexpr uint32_t kInterpolating = 0x1Fu;     // bits 0-4, X..B
constexpr uint32_t kBufferEmpty = 1u << 5;
constexpr uint32_t kHoming = 1u << 10;
constexpr uint32_t kProbing = 1u << 12;
constexpr uint32_t kMoving = 0x1Fu << 22;      // bits 22-26, X..B

} // namespace

bool mayBeMoving(uint32_t status)
{
    return (status & (kInterpolating | kHoming | kProbing | kMoving)) != 0 || (status & kBufferEmpty) == 0;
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
