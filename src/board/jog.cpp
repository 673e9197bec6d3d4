#include "jog.h"

#include <cstddef>

namespace board {

JogMove jogMoveForTag(int tag)
{
    constexpr int32_t d = kJogDistance;
    // In tag order: Y+, X+Y+, X+, X+Y-, Y-, X-Y-, X-, X-Y+, Z+, Z-, A+, A-, B+, B-.
    static constexpr JogMove kMoves[14] = {
        {{0, d, 0, 0, 0}, 2},  {{d, d, 0, 0, 0}, 3},   {{d, 0, 0, 0, 0}, 1},  {{d, -d, 0, 0, 0}, 3},
        {{0, -d, 0, 0, 0}, 2}, {{-d, -d, 0, 0, 0}, 3}, {{-d, 0, 0, 0, 0}, 1}, {{-d, d, 0, 0, 0}, 3},
        {{0, 0, d, 0, 0}, 4},  {{0, 0, -d, 0, 0}, 4},  {{0, 0, 0, d, 0}, 8},  {{0, 0, 0, -d, 0}, 8},
        {{0, 0, 0, 0, d}, 16}, {{0, 0, 0, 0, -d}, 16},
    };
    if (tag < 1 || tag > 14)
        return {};
    return kMoves[tag - 1];
}

JogDirection directionOf(const JogMove& jog)
{
    JogDirection direction{};
    for (size_t axis = 0; axis < direction.size(); ++axis)
        direction[axis] = (jog.distances[axis] > 0) - (jog.distances[axis] < 0);
    return direction;
}

JogMove jogMoveFor(const JogDirection& direction, int32_t pulses)
{
    JogMove jog;
    for (size_t axis = 0; axis < direction.size(); ++axis) {
        if (direction[axis] == 0)
            continue;
        jog.distances[axis] = direction[axis] > 0 ? pulses : -pulses;
        jog.stopMask |= 1 << axis;
    }
    return jog;
}

} // namespace board
