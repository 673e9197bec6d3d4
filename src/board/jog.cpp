#include "jog.h"

namespace board {

JogMove jogMoveForTag(int tag)
{
    constexpr int32_t d = kJogDistance;
    // In tag order: Y+, X+Y+, X+, X+Y-, Y-, X-Y-, X-, X-Y+, Z+, Z-, A+, A-, B+, B-.
    static constexpr JogMove kMoves[14] = {
        {{0, d, 0, 0, 0}, 2},   {{d, d, 0, 0, 0}, 3},   {{d, 0, 0, 0, 0}, 1},  {{d, -d, 0, 0, 0}, 3},
        {{0, -d, 0, 0, 0}, 2},  {{-d, -d, 0, 0, 0}, 3}, {{-d, 0, 0, 0, 0}, 1}, {{-d, d, 0, 0, 0}, 3},
        {{0, 0, d, 0, 0}, 4},   {{0, 0, -d, 0, 0}, 4},  {{0, 0, 0, d, 0}, 8},  {{0, 0, 0, -d, 0}, 8},
        {{0, 0, 0, 0, d}, 16},  {{0, 0, 0, 0, -d}, 16},
    };
    if (tag < 1 || tag > 14)
        return {};
    return kMoves[tag - 1];
}

} // namespace board
