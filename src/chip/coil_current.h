#pragma once
// The motor's coil current from the chip's current scale: what the
// technician reads before sending a configuration, and the SmartEnergy
// current of the tuning chart.

#include <string>

namespace chip {

// The highest current the chip can drive, current scale 31 on the 310 mV
// scale; the top of the chart's current axis.
inline constexpr double kHighestRmsCurrent = 2.9227080289043963;

// A current this high or higher is shown as a warning.
inline constexpr double kRmsCurrentWarning = 2.8;

// RMS coil current in amperes for a current scale of 0..31 on the 310 mV
// or the 165 mV full scale, through the board's 0.075 ohm sense resistors.
float rmsCurrent(int currentScale, bool scale165mV);

double peakCurrent(float rms);

bool isCurrentWarning(float rms);

// Rounded to three significant digits and written with three decimals and
// a '.' separator (2.9227 -> "2.920", 0.0913 -> "0.091"); empty when the
// value is not a finite number.
std::string formatAmperes(double value);

} // namespace chip
