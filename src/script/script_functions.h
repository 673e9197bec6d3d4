#pragma once
// The board functions every interpreter offers to scripts (MessageBox,
// ORBA_SetOutput, ORBA_GetBoardStatus ...). Each checks its arguments in
// order, reports a bad argument or a failed driver call in a message box and
// returns; none raises a Lua error, so a script always goes on.

#include <cstdint>

struct lua_State;

namespace script {

// A Lua number as the driver's 32-bit integer: rounded to the nearest
// integer with halves to the even neighbour, then taken modulo 2^32 as a
// two's-complement pattern (0xFFFFFFFF gives -1). NaN and infinities give 0.
int32_t toInt32(double value);

// Registers the functions as globals, in their fixed order. May raise a Lua
// error (out of memory): call it inside a protected call.
void registerScriptFunctions(lua_State* L);

} // namespace script
