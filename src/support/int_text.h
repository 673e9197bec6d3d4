#pragma once
// Integer text conversion used by every edit and grid cell that holds a
// 32-bit integer: blanks, an optional sign, then decimal digits or a
// hexadecimal number after "$", "x", "X", "0x" or "0X", and nothing after.

#include <QStringView>

#include <cstdint>
#include <optional>

namespace support {

// No value when the text is not a valid integer; callers decide what that means.
std::optional<int32_t> parseInt32(QStringView text);

} // namespace support
