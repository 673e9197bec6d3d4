#include "regional.h"

#include <QLocale>

namespace support {

QString decimalSeparator()
{
    return QLocale().decimalPoint();
}

QString formatFixed2(double value)
{
    QString text = QString::asprintf("%1.2f", value);
    const QString separator = decimalSeparator();
    if (separator != QLatin1String("."))
        text.replace(QLatin1Char('.'), separator);
    return text;
}

QString formatAnalogVolts(int raw)
{
    return formatFixed2(raw * 10.0 / 1023.0);
}

} // namespace support
