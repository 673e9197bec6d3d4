#pragma once
// One call as the journal's ring keeps it, and the reading back of what it
// packed: shared by the ring, which fills slots, and the text format, which
// reads them. Private to the journal.

#include "entry_shape.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace board {

// One call: a fixed header and its arguments and outputs packed behind it,
// inline when they fit (every call of the poll does), else on the heap.
struct JournalSlot {
    static constexpr size_t kInline = 72;
    enum Flags : uint8_t { Finished = 1, HasOutputs = 2 };

    uint8_t* heap = nullptr;
    uint32_t ms = 0;
    int32_t result = 0;
    uint16_t size = 0;
    uint16_t heapCapacity = 0;
    uint16_t nulls = 0; // bit i: pointer parameter i was null
    Entry entry = Entry::Count;
    uint8_t flags = 0;
    uint8_t inlineData[kInline];

    const uint8_t* data() const { return heap != nullptr ? heap : inlineData; }

    void reset()
    {
        if (heap != nullptr)
            std::free(heap);
        heap = nullptr;
        size = heapCapacity = nulls = 0;
        flags = 0;
    }

    void append(const void* bytes, size_t count)
    {
        const size_t needed = size + count;
        if (heap == nullptr && needed <= kInline) {
            std::memcpy(inlineData + size, bytes, count);
        } else {
            if (needed > heapCapacity) {
                const size_t capacity = std::max<size_t>({needed, size_t{2} * heapCapacity, 2 * kInline});
                auto* grown = static_cast<uint8_t*>(std::realloc(heap, capacity));
                if (grown == nullptr)
                    return; // the record stays as it was: short, never wrong
                if (heap == nullptr)
                    std::memcpy(grown, inlineData, size);
                heap = grown;
                heapCapacity = static_cast<uint16_t>(capacity);
            }
            std::memcpy(heap + size, bytes, count);
        }
        size = static_cast<uint16_t>(needed);
    }

    template <typename T>
    void appendValue(T value)
    {
        append(&value, sizeof value);
    }
};

// Reads back what Slot::append packed.
class Unpacker {
public:
    explicit Unpacker(const uint8_t* data) : at_(data) {}
    template <typename T>
    T value()
    {
        T v;
        std::memcpy(&v, at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    const uint8_t* bytes(size_t count)
    {
        const uint8_t* start = at_;
        at_ += count;
        return start;
    }

private:
    const uint8_t* at_;
};

} // namespace board
