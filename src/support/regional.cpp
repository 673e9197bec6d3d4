#include "regional.h"

#include <QLocale>

namespace support {

QString decimalSeparator()
{
    return QLocale().decimalPoint();
}

QString withRegionalSeparator(QString number)
{
    const QString separator = decimalSeparator();
    if (separator != QLatin1String("."))
        number.replace(QLatin1Char('.'), separator);
    return number;
}

QString formatFixed2(double value)
{
    return withRegionalSeparator(QString::asprintf("%1.2f", value));
}

QString formatAnalogVolts(int raw)
{
    return formatFixed2(raw * 10.0 / 1023.0);
}

} // namespace support
