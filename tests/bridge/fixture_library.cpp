// A small driver library for the bridge's tests, of another version than the
// program expects: it has five entry points, and two of them misbehave as a
// real library could.
#include "orba2_api.h"

#include <bit>
#include <cstdio>

// The platform's calling convention, unless the build names one.
#ifndef ORBA2_CALLING_CONVENTION
#define ORBA2_CALLING_CONVENTION
#endif
#define FIXTURE_ENTRY extern "C" __attribute__((visibility("default"))) orba_i32 ORBA2_CALLING_CONVENTION

FIXTURE_ENTRY _ORBA_SetUserApplicationID(orba_i32)
{
    return 1;
}

FIXTURE_ENTRY _ORBA_Disconnect(void)
{
    return 1;
}

// Talks on its standard output, as some libraries do: in a helper, that
// must never reach the program's end of the pipe.
FIXTURE_ENTRY _ORBA_Connect(orba_i32 boardIndex)
{
    std::printf("fixture library: connect %d\n", boardIndex);
    std::fflush(stdout);
    return boardIndex == 0 ? 1 : 0;
}

// Writes one value per selected bit, then eight more past them.
FIXTURE_ENTRY _ORBA_GetBoardStatus(orba_i32 selector, orba_i32* values)
{
    const int asked = std::popcount(static_cast<uint32_t>(selector));
    for (int i = 0; i < asked + 8; ++i)
        values[i] = 100 + i;
    return 1;
}

// Fills only the first half of what it is asked for.
FIXTURE_ENTRY _ORBA_ReadEEPROM(orba_i32 address, orba_i32 count, orba_u8* bytes)
{
    for (int i = 0; i < count / 2; ++i)
        bytes[i] = static_cast<orba_u8>(address + i);
    return 1;
}
