#pragma once
// The system tick count and sleep, replaceable so that tests control time.

#include <cstdint>

namespace support {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary origin; wraps after about 49.7 days.
    virtual uint32_t tickCount() = 0;
    virtual void sleep(uint32_t milliseconds) = 0;
};

Clock& clock();

// Installs a clock (not owned) or, with nullptr, the system clock again.
void setClock(Clock* replacement);

inline uint32_t tickCount()
{
    return clock().tickCount();
}

inline void sleepMs(uint32_t milliseconds)
{
    clock().sleep(milliseconds);
}

} // namespace support
