#pragma once
// A clock that moves by `step` at every reading, so that a loop "takes" time.

#include "support/clock.h"

#include <cstdint>

namespace testing_common {

class SteppingClock final : public support::Clock {
public:
    uint32_t now = 0;
    uint32_t step = 0;
    uint32_t tickCount() override { return now += step; }
    void sleep(uint32_t milliseconds) override { now += milliseconds; }
};

} // namespace testing_common
