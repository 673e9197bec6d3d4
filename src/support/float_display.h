#pragma once
// Shows the 32 bits of a memory cell as an IEEE-754 single: general format
// with at most 8 significant digits and the regional decimal separator.

#include <QString>

#include <cstdint>

namespace support {

QString formatFloatCell(uint32_t bits);
QString formatFloat(float value);

} // namespace support
