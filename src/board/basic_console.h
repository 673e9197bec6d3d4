#pragma once
// Writing to the board's Basic console, 59 bytes a packet at most, as fast
// as the board's console input makes room.

#include <cstdint>

namespace board {

inline constexpr int kConsoleBufferSize = 64;
inline constexpr int kConsolePacketMax = 59;
inline constexpr uint32_t kConsoleStallMs = 500;
inline constexpr uint8_t kBasicStopByte = 0x03;

// 1 when every byte was taken, 0 when an exchange failed or the board
// offered no room for 500 ms after it last took a byte.
int SendToBasicConsole(const uint8_t* bytes, int count);

} // namespace board
