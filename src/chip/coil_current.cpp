#include "coil_current.h"

#include <cmath>
#include <cstdio>

namespace chip {

namespace {

// Full-scale sense voltages, as the single-precision constants the board's
// tools have always used (0.165 and 0.31 are not exact in binary).
constexpr double kSense165mV = static_cast<double>(0.165f);
constexpr double kSense310mV = static_cast<double>(0.31f);
constexpr double kSenseResistanceReciprocal = 13.333333333333334; // 1 / 0.075 ohm
constexpr double kRmsOfPeak = 0.7071067811865475;                 // 1 / sqrt(2)
constexpr double kPeakOfRms = 1.4142135623730951;

constexpr int kSignificantDigits = 3;
constexpr int kDecimals = 3;

} // namespace

float rmsCurrent(int currentScale, bool scale165mV)
{
    const double sense = scale165mV ? kSense165mV : kSense310mV;
    // Left to right in double, as the reference figures were computed.
    const double steps = static_cast<double>(currentScale) + 1.0;
    return static_cast<float>(steps * 0.03125 * sense * kSenseResistanceReciprocal * kRmsOfPeak);
}

double peakCurrent(float rms)
{
    return static_cast<double>(rms) * kPeakOfRms;
}

bool isCurrentWarning(float rms)
{
    return rms >= kRmsCurrentWarning;
}

std::string formatAmperes(double value)
{
    if (!std::isfinite(value))
        return {};
    // Decimals left after three significant digits, never more than three.
    int decimals = kDecimals;
    if (std::fabs(value) >= 1.0) {
        const int integerDigits = static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
        decimals = integerDigits >= kSignificantDigits ? 0 : kSignificantDigits - integerDigits;
        if (integerDigits > kSignificantDigits) {
            const double unit = std::pow(10.0, integerDigits - kSignificantDigits);
            value = std::round(value / unit) * unit;
        }
    }
    char rounded[64];
    std::snprintf(rounded, sizeof rounded, "%.*f", decimals, value);
    std::string text = rounded;
    if (decimals == 0)
        text += '.';
    text.append(static_cast<size_t>(kDecimals - decimals), '0');
    return text;
}

} // namespace chip
