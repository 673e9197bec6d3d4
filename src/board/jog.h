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

// A direction per axis: -1, 0 or +1.
using JogDirection = std::array<int, 5>;

JogDirection directionOf(const JogMove& jog);
// The move of `pulses` on every axis of the direction, and its stop mask.
JogMove jogMoveFor(const JogDirection& direction, int32_t pulses = kJogDistance);

} // namespace board
