#pragma once
// Calls a library function on 32-bit x86, whichever of the two conventions
// it was built with: cdecl (the caller pops the arguments) or stdcall (the
// function pops them). Every argument is one 32-bit word (an integer or a pointer) and the result
// comes back in EAX, which both conventions share.

#include <cstdint>

namespace orba2_bridge {

int32_t callEitherConvention(void* function, const uintptr_t* words, uint32_t count);

} // namespace orba2_bridge
