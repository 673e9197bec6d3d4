#pragma once
// Numbers shown with decimals use the decimal separator of the user's
// regional settings (the default QLocale; tests switch it).

#include <QString>

namespace support {

QString decimalSeparator();

// A number printed in the C format ("2.74") with the regional separator.
QString withRegionalSeparator(QString number);

// printf "%1.2f" with the regional separator: 5.0 -> "5.00" or "5,00".
QString formatFixed2(double value);

// The voltage of a raw 10-bit analog value on a 10 V full scale, as "%1.2f".
QString formatAnalogVolts(int raw);

} // namespace support
