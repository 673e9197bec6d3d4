#pragma once
// The grids of the EEPROM editor and of the parameters window, typed into
// cell by cell.

#include "typing_grid.h"

#include <QTableView>
#include <QTableWidget>

namespace ui {

using EepromGrid = TypingGrid<QTableView>;
using ParameterGrid = TypingGrid<QTableWidget>;

} // namespace ui
