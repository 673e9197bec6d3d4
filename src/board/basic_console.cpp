#include "basic_console.h"

#include "entry_points.h"
#include "support/clock.h"

namespace board {

namespace {

constexpr int32_t kConsoleCommand = 1;

int freeSpace(const uint8_t* buffer)
{
    return buffer[0] * 256 + buffer[1];
}

// Wrap-safe: the tick count rolls over every 49.7 days.
bool reached(uint32_t deadline)
{
    return static_cast<int32_t>(support::tickCount() - deadline) >= 0;
}

} // namespace

int SendToBasicConsole(const uint8_t* bytes, int count)
{
    uint8_t buffer[kConsoleBufferSize] = {};
    buffer[0] = 0;
    if (driverCall(_ORBA_BasicControl, kConsoleCommand, buffer) != 1)
        return 0;
    int available = freeSpace(buffer);
    uint32_t deadline = support::tickCount() + kConsoleStallMs;
    int position = 0;
    while (position < count) {
        int j = 1;
        while (available > 0 && j <= kConsolePacketMax && position < count) {
            buffer[j++] = bytes[position++];
            --available;
            deadline = support::tickCount() + kConsoleStallMs;
        }
        buffer[0] = static_cast<uint8_t>(j - 1);
        if (driverCall(_ORBA_BasicControl, kConsoleCommand, buffer) != 1)
            return 0;
        available = freeSpace(buffer);
        if (reached(deadline))
            return 0;
        // A full console: ask again shortly rather than flood the link.
        if (j == 1)
            support::sleepMs(1);
    }
    return 1;
}

} // namespace board
