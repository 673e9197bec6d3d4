// Small helpers the motion units share.
#ifndef VB_PULSE_MATH_H
#define VB_PULSE_MATH_H

#include <cmath>
#include <cstdint>

namespace vb {

inline bool inMask(uint32_t mask, int axis)
{
    return (mask >> axis) & 1U;
}

// A position in pulses, saturated to the board's 32-bit counters.
inline int32_t clampToI32(double v)
{
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(std::llround(v));
}

} // namespace vb

#endif
