#pragma once
// The jog pad: what each button's tag moves and what its release stops.

#include "call_journal.h"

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

// Whether a buffered move of these axes would start at once on a board with
// this status word: nothing in the buffer, none of its axes moving, no
// homing. A move sent otherwise waits behind what runs, and a slow stop of
// its axes, which ends only the running move, leaves it to run afterwards.
bool startsAtOnce(uint32_t status, int32_t axes);

// Whether the call may set axes moving (moves, homing, probing, the buffer
// let go...), so that a moving axis is no longer a jog's after it.
bool mayStartMotion(Entry entry);
// Whether the journal holds such a call from `from` on; true as well when
// the calls since `from` are no longer all held.
bool motionCalledSince(const CallJournal& journal, uint64_t from);

} // namespace board
