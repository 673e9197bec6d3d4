#pragma once
// The Lua 5.1 C API and the bit library, with C linkage.

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

// The packaged header declares luaopen_bit without extern "C".
#include <lua-bitop.h>
}
