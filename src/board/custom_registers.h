#pragma once
// The driver's custom registers the program reads and writes through
// _ORBA_CustomCommand(direction, first register, count, values).

#include <cstdint>

namespace board {

inline constexpr int32_t kCustomRead = 2;
inline constexpr int32_t kCustomWrite = 0;

// The masks of the inputs forced to 0 and to 1, one bit per channel; read
// together as two registers from the first.
inline constexpr int32_t kForceToZeroRegister = 40;
inline constexpr int32_t kForceToOneRegister = 41;

} // namespace board
