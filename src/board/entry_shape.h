#pragma once
// What each driver entry point takes and gives beyond its C prototype,
// written once: which parameters are integers, pointers, bytes or texts, how
// many values a pointer carries to the library and back, and which entry
// points open the library's own windows. The call journal shows calls with
// it; the driver bridge carries them with it, in the program and in its
// helper. Plain C++ (no Qt), so that every build of the helper compiles it.

#include "api/orba2_api.h"

#include <cstdint>

namespace board {

#define ORBA2_ENTRY_ENUM(name, group, params) name,
enum class Entry : uint8_t { ORBA2_ENTRY_POINTS(ORBA2_ENTRY_ENUM) Count };
#undef ORBA2_ENTRY_ENUM

inline constexpr int kEntryCount = static_cast<int>(Entry::Count);

const char* entryName(Entry entry);

// One argument as passed, before the call reaches the library.
union CallArg {
    int32_t integer;
    const void* pointer;
    CallArg() : pointer(nullptr) {}
    CallArg(int32_t value) : pointer(nullptr) { integer = value; }
    template <typename T>
    CallArg(T* value) : pointer(value)
    {
    }
};

// How a parameter is passed: an integer; a pointer to integers or bytes the
// library reads or writes (shown as "&"); bytes the program sends (shown as
// <hex>); a text.
enum class Kind : uint8_t { Int, IntPointer, BytePointer, Bytes, Text };

inline constexpr int kMaxParameters = 10;

// A number of values or bytes, read from the call's arguments.
struct Count {
    enum How : uint8_t {
        None,
        Fixed,            // `value`
        Argument,         // the integer argument `arg`
        SelectedBits,     // the bits of argument `arg` among the mask `value`: one value each
        FirstBytePlusOne, // a length byte, then that many bytes (at most `value` in all)
    };
    How how = None;
    int8_t arg = -1;
    int32_t value = 0;
};

struct EntryShape {
    const char* name = nullptr;
    uint8_t parameters = 0;
    Kind kinds[kMaxParameters] = {};
    // The bytes the program sends, and the most the library takes in one
    // call: a longer count is shown cut, ending in "...".
    Count sent;
    int32_t sentLimit = 0;
    // What the library writes back on success, through parameter outParam,
    // when argument whenArg (if any) equals whenValue.
    Count written;
    bool writesBytes = false;
    int8_t outParam = -1;
    int8_t whenArg = -1;
    int32_t whenValue = 0;
    // What the library reads through outParam (a block the program fills for
    // it), when argument readWhenArg equals readWhenValue.
    Count read;
    int8_t readWhenArg = -1;
    int32_t readWhenValue = 0;
    // The call opens one of the library's own windows and returns when the
    // user closes it; calls made meanwhile are answered from its event loop.
    bool opensWindow = false;
};

const EntryShape& shapeOf(Entry entry);

// Whether a rule that holds when argument `whenArg` equals `whenValue`
// (always, for no argument) holds in this call.
inline bool applies(const CallArg* args, int8_t whenArg, int32_t whenValue)
{
    return whenArg < 0 || args[whenArg].integer == whenValue;
}

// The number a Count stands for in one call; `buffer` is the pointer a
// FirstBytePlusOne count reads its length byte from.
int32_t countOf(const Count& count, const CallArg* args, const void* buffer);

// What the driver bridge carries through one pointer parameter: the bytes
// the library starts with, and whether they come back as the library left
// them. Never more than kMaxCarriedBytes.
inline constexpr uint32_t kMaxCarriedBytes = 64 * 1024;
struct Carried {
    uint32_t bytes = 0;
    bool returned = false;
};
Carried carriedBy(const EntryShape& shape, int parameter, const CallArg* args);

// Changes whenever the table does (names, order, parameter kinds): the two
// ends of the bridge must have been built from the same one.
uint32_t tableSignature();

} // namespace board
