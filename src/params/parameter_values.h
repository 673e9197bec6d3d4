#pragma once
// Checking the values typed for the catalogue's parameters before any of
// them reaches the board.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace params {

struct ParameterWrite {
    int row;
    int32_t number;
    int32_t value;
};

struct CheckedValues {
    // One write per parameter row, in catalogue order; empty when a text is invalid.
    std::vector<ParameterWrite> writes;
    // The first parameter row whose text is not an integer.
    std::optional<int> invalidRow;
};

// Converts the text of every parameter row (section rows are skipped, whatever
// their text) with the program's integer text conversion. Nothing is
// compared with the display limits: the board is the judge of its values.
CheckedValues checkValueTexts(const std::function<QString(int row)>& textOfRow);

} // namespace params
