#include "parameter_values.h"

#include "parameter_catalogue.h"
#include "support/int_text.h"

namespace params {

CheckedValues checkValueTexts(const std::function<QString(int row)>& textOfRow)
{
    CheckedValues checked;
    for (int row = 0; row < kParameterRowCount; ++row) {
        const TParameterInfo& info = ParameterTable[size_t(row)];
        if (info.isSection())
            continue;
        const std::optional<int32_t> value = support::parseInt32(textOfRow(row));
        if (!value) {
            checked.writes.clear();
            checked.invalidRow = row;
            return checked;
        }
        checked.writes.push_back({row, info.number, *value});
    }
    return checked;
}

} // namespace params
