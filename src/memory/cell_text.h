#pragma once
// The three forms of a 32-bit user memory cell (signed decimal, hexadecimal,
// single-precision float) and the conversion of what the user types in each.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace memory {

enum class CellForm { Decimal, Hexadecimal, Float };

QString cellDecimalText(int32_t value);
// "0x" and eight upper-case digits of the two's-complement pattern.
QString cellHexText(int32_t value);
// The 32 bits read as a single, in the float display with the regional separator.
QString cellFloatText(int32_t value);

// Both "." and "," are taken as the decimal point, whatever the regional
// settings say: returns the text with each of them replaced by `separator`.
QString normaliseFloatEntry(const QString& text, const QString& separator);

// The bit pattern to write for a text typed in the given form: an integer
// (decimal or hexadecimal) in the first two, a decimal number written with
// `separator` (optionally with an exponent, or INF, -INF, NAN) rounded to the
// nearest single in the float form. None when the text is not such a number
// or lies beyond the single range.
std::optional<int32_t> parseCellEntry(CellForm form, QStringView text, const QString& separator);

} // namespace memory
