#pragma once
// The text of the user memory log and the trigger bits that can start it.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace memory {

inline constexpr int kLoggedCells = 10; // cells 0..9
inline constexpr int32_t kFirstTriggerBit = 320;
inline constexpr int32_t kLastTriggerBit = 415;
inline constexpr int kTriggerBlockSize = 12;

enum class LogFormat { Integer = 0, Float = 1 };

using LoggedValues = std::array<std::optional<int32_t>, kLoggedCells>;
using TriggerBlock = std::array<uint8_t, kTriggerBlockSize>;

// Written at every start of a run; ends with a line feed alone.
QString logHeader();

// One sample: the elapsed milliseconds, then each cell's value followed by
// ";", then carriage return and line feed. A cell that could not be read
// leaves its field empty rather than repeating another cell's value.
QString logLine(uint32_t elapsedMs, const LoggedValues& values, LogFormat format);

// Bit numbers from 320 on name a trigger bit; lower ones mean "start at once".
bool isTriggerBitNumber(int32_t bit);

// The state of bit 320..415 in the block the board gives: byte 11 holds bits
// 320..327 (320 in its least significant bit), byte 0 bits 408..415. False
// for a number outside that range.
bool triggerBitValue(const TriggerBlock& block, int32_t bit);

} // namespace memory
