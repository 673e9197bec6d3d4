/*
 * Maps jog-pad tags and per-axis directions to moves of fixed pulse counts, each with a stop mask
 * holding one bit per axis: X, Y, Z, A, B from bit 0. startsAtOnce reads a status word to tell
 * whether a buffered move would run at once. motionCalledSince scans the call journal for any call
 * since a jog that could have started other motion.
 */
#include "jog.h"

#include "status_poll.h"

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
    // Any other tag gives zero distances and a zero mask.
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
        // Example: direction {1, 0, -1, 0, 0} gives distances {p, 0, -p, 0, 0} and mask 5.
        jog.stopMask |= 1 << axis;
    }
    return jog;
}

bool startsAtOnce(uint32_t status, int32_t axes)
{
    // The moving flags sit from bit 22 up, one per axis in stop-mask order, so they compare
    // directly with axes.
    const uint32_t moving = (status & STATUS_MOVING) >> 22;
    return (status & STATUS_BUFFER_EMPTY) != 0 && (status & STATUS_HOMING) == 0 &&
           (moving & static_cast<uint32_t>(axes)) == 0;
}

bool mayStartMotion(Entry entry)
{
    switch (entry) {
    case Entry::_ORBA_MoveArcXYBuf:
    case Entry::_ORBA_MoveProfileAbsAsync:
    case Entry::_ORBA_MoveProfileAbsBuf:
    case Entry::_ORBA_MoveProfileRelAsync:
    case Entry::_ORBA_MoveProfileRelBuf:
    case Entry::_ORBA_MoveSpeedAbsBuf:
    case Entry::_ORBA_MoveSpeedAbsLocalBuf:
    case Entry::_ORBA_MoveSpeedRelBuf:
    case Entry::_ORBA_MoveSpeedRelLocalBuf:
    case Entry::_ORBA_FlushLocalBuf:
    case Entry::_ORBA_RampUpAbsBuf:
    case Entry::_ORBA_RampDownAbsBuf:
    case Entry::_ORBA_PushPulsesData:
    case Entry::_ORBA_MachineHome:
    case Entry::_ORBA_Probe:
    case Entry::_ORBA_ProbeAndReadBack:
    case Entry::_ORBA_Unfreeze:
    case Entry::_ORBA_BasicControl:
    case Entry::_ORBA_BasicControlDlg:
    case Entry::_ORBA_ReceipeEditorDlg:
    case Entry::_ORBA_WritePosition:
        return true;
    default:
        return false;
    }
}

bool motionCalledSince(const CallJournal& journal, uint64_t from)
{
    // Calls before first() are no longer held, so motion since from cannot be ruled out.
    if (from < journal.first())
        return true;
    for (uint64_t call = from; call < journal.end(); ++call) {
        if (mayStartMotion(journal.entryOf(call)))
            return true;
    }
    return false;
}

} // namespace board
