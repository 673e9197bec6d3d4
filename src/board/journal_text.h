#pragma once
// The journal's text: one call as a line of the virtual board's trace,
//   <ms> <name>(<args>) = <result>[ -> <outputs>]
// without the line end; " = ?" for a call still running.

#include <string>

namespace board {

struct JournalSlot;

std::string formatCall(const JournalSlot& slot);

} // namespace board
