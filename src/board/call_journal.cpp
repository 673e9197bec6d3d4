// The journal's hooks: which entry point a table pointer is, the program's
// clock, and what driverCall() does around each call. The ring is in
// journal_ring.cpp, the line format in journal_text.cpp, the file in
// journal_file.cpp.

#include "call_journal.h"

#include "entry_points.h"

#include <array>
#include <cassert>
#include <chrono>

namespace board {

namespace {

const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

// Open addressing over the addresses of the entry-point pointers.
class PointerIndex {
public:
    PointerIndex()
    {
#define ORBA2_INDEX(name, group, params) insert(&::name, Entry::name);
        ORBA2_ENTRY_POINTS(ORBA2_INDEX)
#undef ORBA2_INDEX
    }

    Entry find(const void* address) const
    {
        const uintptr_t key = reinterpret_cast<uintptr_t>(address);
        for (size_t i = hash(key);; i = (i + 1) % kSize) {
            if (keys_[i] == key)
                return entries_[i];
            if (keys_[i] == 0)
                return Entry::Count;
        }
    }

private:
    static constexpr size_t kSize = 256;
    static size_t hash(uintptr_t key)
    {
        return (key / sizeof(void*)) % kSize;
    }
    void insert(const void* address, Entry entry)
    {
        const uintptr_t key = reinterpret_cast<uintptr_t>(address);
        size_t i = hash(key);
        while (keys_[i] != 0)
            i = (i + 1) % kSize;
        keys_[i] = key;
        entries_[i] = entry;
    }

    std::array<uintptr_t, kSize> keys_{};
    std::array<Entry, kSize> entries_{};
};

} // namespace

Entry entryOfPointer(const void* pointerAddress)
{
    static const PointerIndex index;
    return index.find(pointerAddress);
}

uint32_t journalClockMs()
{
    const auto elapsed = std::chrono::steady_clock::now() - kProgramStart;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

CallJournal& journal()
{
    static CallJournal instance;
    return instance;
}

uint64_t journalBegin(const void* pointerAddress, const CallArg* args)
{
    const Entry entry = entryOfPointer(pointerAddress);
    // A copy of a table pointer reaches the library unrecorded: whoever calls
    // on behalf of others must hand the table's own pointer down by reference.
    assert(entry != Entry::Count && "driverCall was given a copy of an entry-point pointer, not the table's own");
    if (entry == Entry::Count)
        return kNotJournalled;
    return journal().begin(entry, args, journalClockMs());
}

void journalFinish(uint64_t call, int32_t result, const CallArg* args)
{
    if (call != kNotJournalled)
        journal().finish(call, result, args);
}

} // namespace board
