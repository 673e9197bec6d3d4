#pragma once
// What one poll of the board reads, and how the board's identity decides it.

#include "api/orba2_api.h"

#include <array>
#include <cstdint>

namespace board {

// Items 0-7 and 9-12: status, free records, five positions, inputs, four analog inputs.
inline constexpr uint32_t POLL_BASIC = 0x1EFF;
// The same, then keyboard code, encoder count and the extended status word.
inline constexpr uint32_t POLL_EXTENDED = 0x40DEFF;
inline constexpr uint32_t kPollMaxItems = 15;

// Field mask of the identity read at each connection: firmware major,
// firmware minor, board version.
inline constexpr int32_t kIdentityFields = SYSINFO_FIRMWARE_MAJOR | SYSINFO_FIRMWARE_MINOR | SYSINFO_BOARD_VERSION;

inline constexpr uint32_t kAnalogOutputsSelector = SEL_ANALOG_OUT1 | SEL_ANALOG_OUT2;

// Status word bits the program looks at.
inline constexpr uint32_t STATUS_INTERPOLATING = 0x1Fu; // bits 0-4, X..B
inline constexpr uint32_t STATUS_BUFFER_EMPTY = 1u << 5;
inline constexpr uint32_t STATUS_LOCKED = 1u << 8;
inline constexpr uint32_t STATUS_HOMING = 1u << 10;
inline constexpr uint32_t STATUS_PROBING = 1u << 12;
inline constexpr uint32_t STATUS_PROBE_ERROR = 1u << 13;
inline constexpr uint32_t STATUS_OVERRIDE_ON = 1u << 17;
inline constexpr uint32_t STATUS_MOVING = 0x1Fu << 22; // bits 22-26, X..B

// Board version above 200 with a firmware minor number other than 0.
bool isExtendedBoard(int32_t boardVersion, int32_t firmwareMinor);

// The extended poll also serves board version 44, which is not an extended board.
uint32_t pollSelector(int32_t boardVersion, int32_t firmwareMinor);

struct PolledStatus {
    uint32_t status = 0;
    int32_t freeRecords = 0;
    std::array<int32_t, 5> positions{};
    uint32_t inputs = 0;
    std::array<int32_t, 4> analogInputs{};
    int32_t keyboard = 0;
    int32_t encoder = 0;
    uint32_t extStatus = 0;
};

// Reads the record of one of the two poll selectors; items the selector does
// not ask for are 0.
PolledStatus unpackPoll(uint32_t selector, const std::array<int32_t, kPollMaxItems>& record);

} // namespace board
