#include "clock.h"

#include <chrono>
#include <thread>

namespace support {

namespace {

class SystemClock final : public Clock {
public:
    uint32_t tickCount() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }

    void sleep(uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

SystemClock systemClock;
Clock* activeClock = &systemClock;

} // namespace

Clock& clock()
{
    return *activeClock;
}

void setClock(Clock* replacement)
{
    activeClock = replacement != nullptr ? replacement : &systemClock;
}

} // namespace support
