// The integer text conversion of every edit: never crashes, and what it
// accepts it accepts again in its own decimal and hexadecimal forms.

#include "support/int_text.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<int32_t> value = support::parseInt32(text);
    if (!value)
        return 0;
    if (support::parseInt32(QString::number(*value)) != value)
        std::abort();
    const QString hex = QStringLiteral("0x") + QString::number(uint32_t(*value), 16);
    if (support::parseInt32(hex) != value)
        std::abort();
    return 0;
}
