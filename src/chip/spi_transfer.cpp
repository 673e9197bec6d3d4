#include "spi_transfer.h"

#include "board/entry_points.h"
#include "register_codec.h"

namespace chip {

namespace {

constexpr int kFrameBytes = 3;

} // namespace

std::optional<uint32_t> TransferWord(uint32_t word)
{
    // The word right-aligned in 24 bits, most significant byte first.
    const orba_u8 sent[kFrameBytes] = {static_cast<orba_u8>(word >> 16), static_cast<orba_u8>(word >> 8),
                                       static_cast<orba_u8>(word)};
    orba_u8 received[kFrameBytes] = {0, 0, 0};
    if (board::driverCall(_ORBA_ExtSPIControl, kFrameBytes, sent, received) == 0)
        return std::nullopt;
    // The reply fills the upper 20 of the 24 bits received.
    const uint32_t frame = (uint32_t{received[0]} << 16) | (uint32_t{received[1]} << 8) | received[2];
    return (frame >> 4) & kWordMask;
}

} // namespace chip
