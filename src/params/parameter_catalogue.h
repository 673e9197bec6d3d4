#pragma once
// The board parameters this program knows: one fixed row per parameter,
// grouped under section rows, in the order the parameters window shows them.
// Only the value fields change at run time; everything else is the
// program's own description of the board.

#include <array>
#include <cstdint>

namespace params {

inline constexpr int kParameterRowCount = 118;

// The number that marks a section row, which has no board parameter.
inline constexpr int32_t kSectionNumber = 9999;

// Texts are UTF-8; each fits the board tools' 8-bit fields (names and
// identifiers 49 characters, units and descriptions 99).
struct TParameterInfo {
    const char* const name;
    const char* const identifier;
    const int32_t number;
    int32_t value;         // as last read from or written to the board
    const int32_t minimum; // limits are for display only
    const int32_t maximum;
    const int32_t defaultValue;
    const char* const unit;
    const char* const description;
    const int32_t flag; // carried over from the board tools' table, read by nobody

    bool isSection() const { return number == kSectionNumber; }
};

} // namespace params

// Process-wide, like the board itself: every window sees the same values.
extern std::array<params::TParameterInfo, params::kParameterRowCount> ParameterTable;
