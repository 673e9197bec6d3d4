#include "status_poll.h"

namespace board {

bool isExtendedBoard(int32_t boardVersion, int32_t firmwareMinor)
{
    return static_cast<uint32_t>(boardVersion) > 200 && firmwareMinor != 0;
}

uint32_t pollSelector(int32_t boardVersion, int32_t firmwareMinor)
{
    const uint32_t version = static_cast<uint32_t>(boardVersion);
    return (version > 200 || version == 44) && firmwareMinor != 0 ? POLL_EXTENDED : POLL_BASIC;
}

PolledStatus unpackPoll(uint32_t selector, const std::array<int32_t, kPollMaxItems>& record)
{
    PolledStatus polled;
    polled.status = static_cast<uint32_t>(record[0]);
    polled.freeRecords = record[1];
    for (int axis = 0; axis < 5; ++axis)
        polled.positions[axis] = record[2 + axis];
    polled.inputs = static_cast<uint32_t>(record[7]);
    for (int input = 0; input < 4; ++input)
        polled.analogInputs[input] = record[8 + input];
    if (selector == POLL_EXTENDED) {
        polled.keyboard = record[12];
        polled.encoder = record[13];
        polled.extStatus = static_cast<uint32_t>(record[14]);
    }
    return polled;
}

} // namespace board
