#include "float_display.h"

#include "regional.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace support {

namespace {

constexpr int kSignificantDigits = 8;
// Fixed notation from 1E-5 up to an integer part of 8 digits.
constexpr int kSmallestFixedExponent = -5;

QString stripTrailingZeros(QString digits)
{
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    return digits;
}

} // namespace

QString formatFloat(float value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0.0f)
        return QStringLiteral("0");

    // Round to 8 significant digits once; the exponent after rounding
    // decides between fixed and scientific notation.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*E", kSignificantDigits - 1, static_cast<double>(std::fabs(value)));
    const char* mark = std::strchr(buffer, 'E');
    const int exponent = std::atoi(mark + 1);
    QString digits = QString::fromLatin1(buffer, 1) + QString::fromLatin1(buffer + 2, mark - buffer - 2);

    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const QString separator = decimalSeparator();

    if (exponent >= kSignificantDigits || exponent < kSmallestFixedExponent) {
        const QString fraction = stripTrailingZeros(digits.mid(1));
        QString text = sign + digits.left(1);
        if (!fraction.isEmpty())
            text += separator + fraction;
        return text + QLatin1Char('E') + QString::number(exponent);
    }
    if (exponent >= 0) {
        const QString fraction = stripTrailingZeros(digits.mid(exponent + 1));
        QString text = sign + digits.left(exponent + 1);
        if (!fraction.isEmpty())
            text += separator + fraction;
        return text;
    }
    return sign + QLatin1Char('0') + separator + QString(-exponent - 1, QLatin1Char('0')) + stripTrailingZeros(digits);
}

QString formatFloatCell(uint32_t bits)
{
    return formatFloat(std::bit_cast<float>(bits));
}

} // namespace support
