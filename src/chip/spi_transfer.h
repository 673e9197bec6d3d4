#pragma once
// One exchange with the stepper driver chip over the board's serial link.

#include <cstdint>
#include <optional>

namespace chip {

// Sends a 20-bit register word and returns the chip's 20-bit reply, or
// nothing when the board did not carry the exchange (no link, or a driver
// library without the serial entry point).
std::optional<uint32_t> TransferWord(uint32_t word);

} // namespace chip
