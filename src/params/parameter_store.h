#pragma once
// Writing one parameter to the board's store, as every part of the program
// does it: the library's third and fourth arguments are always 1 and 1000.

#include "board/entry_points.h"

#include <cstdint>

namespace params {

// Nonzero when the board took the value.
inline int32_t writeParameter(int32_t number, int32_t value)
{
    return board::driverCall(_ORBA_WriteParameter, number, value, 1, 1000);
}

} // namespace params
