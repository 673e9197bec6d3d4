/*
 * Builds one shape per entry point at compile time, from the same list that defines Entry, so an
 * Entry value indexes the table directly. Each shape starts from the prototype's parameter types,
 * mapped to kinds, and then takes per-entry rules for what its pointers carry. countOf turns a
 * shape's counts into numbers for one call's arguments, and carriedBy uses them to size each
 * pointer block the bridge moves. tableSignature hashes the names and kinds so both ends can check
 * that they share the table.
 */
#include "entry_shape.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace board {

namespace {

// Only these five parameter types have a kind; a prototype with any other type has no
// specialisation and does not build.
template <typename T>
constexpr Kind kindOf();
// clang-format off
template <>
constexpr Kind kindOf<orba_i32>() { return Kind::Int; }
template <>
constexpr Kind kindOf<orba_i32*>() { return Kind::IntPointer; }
template <>
constexpr Kind kindOf<orba_u8*>() { return Kind::BytePointer; }
template <>
constexpr Kind kindOf<const orba_u8*>() { return Kind::Bytes; }
template <>
constexpr Kind kindOf<const char*>() { return Kind::Text; }
// clang-format on

constexpr int32_t kMbControlBytes = 12;
constexpr int32_t kConsoleReplyBytes = 2;

template <typename... P>
constexpr EntryShape derive(const char* name, int32_t (*)(P...))
{
    EntryShape shape;
    shape.name = name;
    shape.parameters = sizeof...(P);
    // The trailing Int keeps the array non-empty for an entry point without parameters; the loop
    // never copies it.
    const Kind kinds[] = {kindOf<P>()..., Kind::Int};
    for (size_t i = 0; i < sizeof...(P); ++i)
        shape.kinds[i] = kinds[i];
    return shape;
}

// clang-format off
constexpr Count fixed(int32_t n) { return {Count::Fixed, -1, n}; }
constexpr Count argument(int arg) { return {Count::Argument, static_cast<int8_t>(arg), 0}; }
constexpr Count selectedBits(int arg, int32_t mask) { return {Count::SelectedBits, static_cast<int8_t>(arg), mask}; }
// clang-format on

// Everything the prototypes do not say, in one place. By default an entry
// point with one integer pointer writes one value through it.
constexpr EntryShape withRules(EntryShape shape, Entry entry)
{
    // With several pointers, outParam ends on the last one; only a single integer pointer gets the
    // default of one value written.
    int pointers = 0;
    for (int i = 0; i < shape.parameters; ++i) {
        if (shape.kinds[i] == Kind::IntPointer || shape.kinds[i] == Kind::BytePointer) {
            ++pointers;
            shape.outParam = static_cast<int8_t>(i);
        }
    }
    if (pointers == 1 && shape.kinds[shape.outParam] == Kind::IntPointer)
        shape.written = fixed(1);
    switch (entry) {
    case Entry::_ORBA_GetBoardStatus:
        // One integer comes back for each bit of argument 0 that lies inside the mask.
        shape.written = selectedBits(0, SEL_ALL_ANSWERED);
        break;
    case Entry::_ORBA_GetSysInfo:
        shape.written = selectedBits(0, SYSINFO_ALL_FIELDS);
        break;
    case Entry::_ORBA_CustomCommand: // direction 2 reads registers, 0 writes them
        shape.written = argument(2);
        shape.whenArg = 0;
        shape.whenValue = 2;
        shape.read = argument(2);
        shape.readWhenArg = 0;
        shape.readWhenValue = 0;
        break;
    case Entry::_ORBA_ReadEEPROM:
        shape.written = argument(1);
        shape.writesBytes = true;
        break;
    case Entry::_ORBA_WriteEEPROM:
        shape.sent = argument(1);
        shape.sentLimit = 57;
        break;
    case Entry::_ORBA_PushPulsesData:
        shape.sent = argument(0);
        shape.sentLimit = 64;
        break;
    case Entry::_ORBA_MBControl: // command 1 reads the bits, 0 writes them
        shape.written = fixed(kMbControlBytes);
        shape.writesBytes = true;
        shape.whenArg = 0;
        shape.whenValue = 1;
        shape.read = fixed(kMbControlBytes);
        shape.readWhenArg = 0;
        shape.readWhenValue = 0;
        break;
    case Entry::_ORBA_BasicControl: // the packet goes out, the free space comes back in it
        // The prototype's byte pointer is treated as bytes sent, yet as outParam it still comes
        // back writable, carrying the reply.
        shape.kinds[1] = Kind::Bytes;
        // Length byte plus one, at most 64: a first byte of 9 sends 10 bytes.
        shape.sent = {Count::FirstBytePlusOne, 1, 64};
        shape.sentLimit = 64;
        shape.written = fixed(kConsoleReplyBytes);
        shape.writesBytes = true;
        shape.outParam = 1;
        break;
    case Entry::_ORBA_ExtSPIControl:
        shape.sent = argument(0);
        shape.sentLimit = 3;
        shape.written = argument(0);
        shape.writesBytes = true;
        break;
    case Entry::_ORBA_ParametersDlg:
    case Entry::_ORBA_UserEEPROMDlg:
    case Entry::_ORBA_UserMBBitDlg:
    case Entry::_ORBA_BasicControlDlg:
    case Entry::_ORBA_ReceipeEditorDlg:
        shape.opensWindow = true;
        break;
    default:
        break;
    }
    return shape;
}

#define ORBA2_ENTRY_SHAPE(name, group, params) \
    withRules(derive(#name, static_cast<int32_t(*) params>(nullptr)), Entry::name),
// Built from the same list as Entry, so index i holds the shape of the entry whose value is i.
constexpr EntryShape kShapes[] = {ORBA2_ENTRY_POINTS(ORBA2_ENTRY_SHAPE)};
#undef ORBA2_ENTRY_SHAPE
static_assert(std::size(kShapes) == kEntryCount);

// A count of values of `unit` bytes, as bytes: never negative, never past
// what the bridge carries.
int64_t bytesOf(int32_t count, int unit)
{
    // Example: 20,000 integers of 4 bytes give 80,000, cut to 65,536; a negative count gives 0.
    return std::clamp<int64_t>(int64_t{count} * unit, 0, kMaxCarriedBytes);
}

} // namespace

const EntryShape& shapeOf(Entry entry)
{
    return kShapes[static_cast<int>(entry)];
}

const char* entryName(Entry entry)
{
    // Out-of-range values, Entry::Count included, are named "?".
    return entry < Entry::Count ? shapeOf(entry).name : "?";
}

int32_t countOf(const Count& count, const CallArg* args, const void* buffer)
{
    switch (count.how) {
    case Count::Fixed:
        return count.value;
    case Count::Argument:
        return args[count.arg].integer;
    case Count::SelectedBits:
        // Example: argument 0b1011 with mask 0b0110 keeps 0b0010, which is one value.
        return std::popcount(static_cast<uint32_t>(args[count.arg].integer & count.value));
    case Count::FirstBytePlusOne:
        // The length byte is capped at value - 1, so the total never passes value: a first byte of
        // 200 with value 64 gives 64.
        return 1 + std::min<int32_t>(static_cast<const uint8_t*>(buffer)[0], count.value - 1);
    case Count::None:
        break;
    }
    return 0;
}

Carried carriedBy(const EntryShape& shape, int parameter, const CallArg* args)
{
    const Kind kind = shape.kinds[parameter];
    const void* pointer = args[parameter].pointer;
    if (kind == Kind::Int || pointer == nullptr)
        return {};
    if (kind == Kind::Text)
        return {static_cast<uint32_t>(strnlen(static_cast<const char*>(pointer), kMaxCarriedBytes - 1) + 1), false};
    // Only Bytes parameters carry what the program sends; other kinds start at zero bytes.
    int64_t in = kind == Kind::Bytes ? bytesOf(countOf(shape.sent, args, pointer), 1) : 0;
    int64_t out = 0;
    if (parameter == shape.outParam) {
        // Read counts use the parameter's own unit and written counts use writesBytes: a default
        // integer pointer returns one value, which is 4 bytes.
        const int unit = kind == Kind::IntPointer ? 4 : 1;
        if (applies(args, shape.readWhenArg, shape.readWhenValue))
            in = std::max(in, bytesOf(countOf(shape.read, args, pointer), unit));
        if (applies(args, shape.whenArg, shape.whenValue))
            out = bytesOf(countOf(shape.written, args, pointer), shape.writesBytes ? 1 : 4);
    }
    // A block the library may write to goes and comes back whole, so that
    // bytes it leaves alone keep what the caller had in them.
    const bool writable = kind == Kind::IntPointer || kind == Kind::BytePointer || parameter == shape.outParam;
    // The block is the larger of the two directions: a 10-byte console packet with a 2-byte reply
    // moves 10 bytes.
    return {static_cast<uint32_t>(std::max(in, out)), writable};
}

uint32_t tableSignature()
{
    // FNV-1a over each name, parameter count and kind, in table order, so changing any of these
    // changes the result.
    uint32_t hash = 2166136261U; // FNV-1a
    const auto mix = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 16777619U;
    };
    for (const EntryShape& shape : kShapes) {
        for (const char* c = shape.name; *c != '\0'; ++c)
            mix(static_cast<uint8_t>(*c));
        mix(shape.parameters);
        for (int i = 0; i < shape.parameters; ++i)
            mix(static_cast<uint8_t>(shape.kinds[i]));
    }
    return hash;
}

} // namespace board
