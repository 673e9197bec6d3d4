#pragma once
// The jog pad: what each button's tag moves and what its release stops.

#include <array>
#include <cstdint>

namespace board {

inline constexpr int32_t kJogDistance = 100000;

struct JogMove {
    std::array<int32_t, 5> distances{}; // X, Y, Z, A, B
    int32_t stopMask = 0;
};

// Tags 1..14; any other tag moves nothing and stops nothing.
JogMove jogMoveForTag(int tag);

} // namespace board
