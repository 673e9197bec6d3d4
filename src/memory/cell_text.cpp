#include "cell_text.h"

#include "support/float_display.h"
#include "support/int_text.h"

#include <QLocale>
#include <QRegularExpression>

#include <bit>
#include <cmath>
#include <limits>

namespace memory {

namespace {

std::optional<float> parseFloat(QStringView text, const QString& separator)
{
    QString plain = text.trimmed().toString();
    if (separator != QLatin1String(".")) {
        // Only the regional separator marks the decimals.
        if (plain.contains(QLatin1Char('.')))
            return std::nullopt;
        plain.replace(separator, QLatin1String("."));
    }

    const QString upper = plain.toUpper();
    if (upper == QLatin1String("NAN"))
        return std::numeric_limits<float>::quiet_NaN();
    if (upper == QLatin1String("INF") || upper == QLatin1String("+INF"))
        return std::numeric_limits<float>::infinity();
    if (upper == QLatin1String("-INF"))
        return -std::numeric_limits<float>::infinity();

    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(plain).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;

    // Anything that rounds to the largest single is kept (the display shows
    // that one as 3.4028235E38, a little above it); beyond, the single would
    // be infinite, which is not what was typed.
    constexpr double largest = std::numeric_limits<float>::max();
    const double roundsToLargest = largest + std::ldexp(1.0, 103); // half a step above it
    if (std::fabs(value) >= roundsToLargest)
        return std::nullopt;
    if (std::fabs(value) > largest)
        return value < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

} // namespace

QString cellDecimalText(int32_t value)
{
    return QString::number(value);
}

QString cellHexText(int32_t value)
{
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(static_cast<uint32_t>(value), 8, 16, QLatin1Char('0')).toUpper();
}

QString cellFloatText(int32_t value)
{
    return support::formatFloatCell(static_cast<uint32_t>(value));
}

QString normaliseFloatEntry(const QString& text, const QString& separator)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('.') || c == QLatin1Char(','))
            result += separator;
        else
            result += c;
    }
    return result;
}

std::optional<int32_t> parseCellEntry(CellForm form, QStringView text, const QString& separator)
{
    if (form != CellForm::Float)
        return support::parseInt32(text);
    const std::optional<float> value = parseFloat(text, separator);
    if (!value)
        return std::nullopt;
    return std::bit_cast<int32_t>(*value);
}

} // namespace memory
