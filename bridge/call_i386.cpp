#include "call_i386.h"

namespace orba2_bridge {

// Never inlined: its callers then keep nothing in the registers (x87, SSE)
// that the library may change besides those named below.
__attribute__((noinline)) int32_t callEitherConvention(void* function, const uintptr_t* words, uint32_t count)
{
    int32_t result;
    // ESI keeps the stack pointer across the call (both conventions leave it
    // alone), and puts it back whatever the function popped. The arguments
    // go below a 16-byte boundary, where the System V ABI wants them; Windows
    // asks for 4.
    asm volatile("movl %%esp, %%esi\n\t"
                 "leal (,%%ecx,4), %%eax\n\t"
                 "subl %%eax, %%esp\n\t"
                 "andl $-16, %%esp\n"
                 "1:\n\t"
                 "testl %%ecx, %%ecx\n\t"
                 "jz 2f\n\t"
                 "decl %%ecx\n\t"
                 "movl (%%edx,%%ecx,4), %%eax\n\t"
                 "movl %%eax, (%%esp,%%ecx,4)\n\t"
                 "jmp 1b\n"
                 "2:\n\t"
                 "call *%%edi\n\t"
                 "movl %%esi, %%esp"
                 : "=a"(result), "+c"(count), "+d"(words)
                 : "D"(function)
                 : "esi", "memory", "cc");
    return result;
}

} // namespace orba2_bridge
