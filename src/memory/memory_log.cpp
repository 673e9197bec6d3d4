#include "memory_log.h"

#include "cell_text.h"

namespace memory {

QString logHeader()
{
    QString header = QStringLiteral("Temps");
    for (int cell = 0; cell < kLoggedCells; ++cell)
        header += QStringLiteral(";MEM%1").arg(cell);
    return header + QLatin1Char('\n');
}

QString logLine(uint32_t elapsedMs, const LoggedValues& values, LogFormat format)
{
    QString line = QString::number(elapsedMs) + QLatin1Char(';');
    for (const std::optional<int32_t>& value : values) {
        if (value)
            line += format == LogFormat::Float ? cellFloatText(*value) : cellDecimalText(*value);
        line += QLatin1Char(';');
    }
    return line + QLatin1String("\r\n");
}

bool isTriggerBitNumber(int32_t bit)
{
    return bit >= kFirstTriggerBit;
}

bool triggerBitValue(const TriggerBlock& block, int32_t bit)
{
    if (bit < kFirstTriggerBit || bit > kLastTriggerBit)
        return false;
    const int offset = bit - kFirstTriggerBit;
    const uint8_t byte = block[static_cast<size_t>(kTriggerBlockSize - 1 - offset / 8)];
    return ((byte >> (offset % 8)) & 1) != 0;
}

} // namespace memory
