#include "connection.h"

#include "entry_points.h"
#include "status_poll.h"
#include "support/clock.h"

#include <algorithm>

namespace board {

bool connectWithRetries(const std::function<bool()>& cancelled)
{
    // Short naps while someone may cancel, so that a cancel acts at once.
    constexpr int32_t kCancelCheckMs = 20;
    int failedAttempts = 0;
    uint32_t nextAttempt = support::tickCount();
    while (failedAttempts < kConnectionAttempts) {
        for (;;) {
            const int32_t wait = static_cast<int32_t>(nextAttempt - support::tickCount());
            if (wait <= 0)
                break;
            if (cancelled && cancelled())
                return false;
            support::sleepMs(static_cast<uint32_t>(cancelled ? std::min(wait, kCancelCheckMs) : wait));
        }
        if (driverCall(_ORBA_Connect, 0) != 0)
            return true;
        ++failedAttempts;
        nextAttempt = support::tickCount() + kConnectionRetryMs;
    }
    return false;
}

bool readIdentity(BoardIdentity& identity)
{
    // Firmware major, firmware minor, board version; the major is not used.
    int32_t fields[3] = {0, 0, 0};
    if (driverCall(_ORBA_GetSysInfo, kIdentityFields, fields) == 0)
        return false;
    identity.firmwareMinor = fields[1];
    identity.boardVersion = fields[2];
    return true;
}

} // namespace board
