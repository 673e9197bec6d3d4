// The user memory cell's text forms: what the user types in each form never
// crashes the conversion, and the decimal and hexadecimal forms the program
// shows read back as the same bits.

#include "memory/cell_text.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using memory::CellForm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& separator : {QStringLiteral("."), QStringLiteral(",")}) {
        memory::parseCellEntry(CellForm::Float, memory::normaliseFloatEntry(text, separator), separator);
        for (const CellForm form : {CellForm::Decimal, CellForm::Hexadecimal}) {
            const std::optional<int32_t> value = memory::parseCellEntry(form, text, separator);
            if (!value)
                continue;
            if (memory::parseCellEntry(CellForm::Decimal, memory::cellDecimalText(*value), separator) != value)
                std::abort();
            if (memory::parseCellEntry(CellForm::Hexadecimal, memory::cellHexText(*value), separator) != value)
                std::abort();
            memory::cellFloatText(*value);
        }
    }
    return 0;
}
