// The journal's ring of calls: recording each call, and what is asked of
// the calls held.

#include "call_journal.h"

#include "journal_slot.h"
#include "journal_text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include <sys/mman.h>

namespace board {

namespace {

// Bounds on what one record keeps: a longer text is cut, a longer output
// is left out (outputs may be missing, arguments never).
constexpr size_t kMaxText = 4096;
constexpr int32_t kMaxOutputs = 1024;

} // namespace

// The ring lives in anonymous pages, which the kernel hands out zeroed and
// only once first written: a program that makes a few calls pays for a few
// pages, not for 100,000 slots at start-up. Zero bytes are an empty slot.
CallJournal::CallJournal(size_t capacity) : capacity_(std::max<size_t>(capacity, 1))
{
    static_assert(sizeof(void*) != 8 || sizeof(JournalSlot) == 96, "two slots fill three cache lines");
    static_assert(std::is_trivially_destructible_v<JournalSlot> && std::is_trivially_copyable_v<JournalSlot>);
    void* pages = ::mmap(nullptr, ringBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    slots_ = static_cast<JournalSlot*>(pages);
}

CallJournal::~CallJournal()
{
    closeFile();
    // Slots past the first lap were never written: leave their pages unmapped.
    const auto used = static_cast<size_t>(std::min<uint64_t>(next_, capacity_));
    for (size_t i = 0; i < used; ++i)
        slots_[i].reset();
    ::munmap(slots_, ringBytes());
}

size_t CallJournal::ringBytes() const
{
    return capacity_ * sizeof(JournalSlot);
}

size_t CallJournal::capacity() const
{
    return capacity_;
}

// The slot of a call held, counted back from the next one's: no division
// on the way of every call.
size_t CallJournal::slotIndex(uint64_t call) const
{
    const auto back = static_cast<size_t>(next_ - call);
    return nextSlot_ >= back ? nextSlot_ - back : nextSlot_ + capacity_ - back;
}

JournalSlot& CallJournal::slot(uint64_t call)
{
    return slots_[slotIndex(call)];
}

const JournalSlot& CallJournal::slot(uint64_t call) const
{
    return slots_[slotIndex(call)];
}

bool CallJournal::holds(uint64_t call) const
{
    return call < next_ && next_ - call <= capacity_;
}

uint64_t CallJournal::first() const
{
    const uint64_t oldest = next_ > capacity_ ? next_ - capacity_ : 0;
    return std::max(oldest, cleared_);
}

uint64_t CallJournal::begin(Entry entry, const CallArg* args, uint32_t ms)
{
    const uint64_t call = next_++;
    JournalSlot& s = slots_[nextSlot_];
    if (++nextSlot_ == capacity_)
        nextSlot_ = 0;
#if defined(__GNUC__)
    // The ring is far larger than the caches: without this, the first touch
    // of every call's slot waits on memory.
    const auto* following = reinterpret_cast<const char*>(&slots_[nextSlot_]);
    for (size_t line = 0; line < sizeof(JournalSlot); line += 64)
        __builtin_prefetch(following + line, 1);
#endif
    s.reset();
    s.entry = entry;
    s.ms = ms;
    const EntryShape& shape = shapeOf(entry);
    for (int i = 0; i < shape.parameters; ++i) {
        const CallArg& arg = args[i];
        if (shape.kinds[i] == Kind::Int) {
            s.appendValue(arg.integer);
            continue;
        }
        if (arg.pointer == nullptr) {
            s.nulls |= static_cast<uint16_t>(1U << i);
            continue;
        }
        if (shape.kinds[i] == Kind::Bytes) {
            const int32_t count = countOf(shape.sent, args, arg.pointer);
            const int32_t shown = std::clamp(count, 0, shape.sentLimit);
            s.appendValue(static_cast<uint8_t>(shown | (count > shape.sentLimit ? 0x80 : 0)));
            s.append(arg.pointer, static_cast<size_t>(shown));
        } else if (shape.kinds[i] == Kind::Text) {
            const auto* text = static_cast<const char*>(arg.pointer);
            const auto length = static_cast<uint16_t>(strnlen(text, kMaxText));
            s.appendValue(length);
            s.append(text, length);
        }
    }
    return call;
}

void CallJournal::finish(uint64_t call, int32_t result, const CallArg* args)
{
    if (result == 0)
        ++failed_;
    if (!holds(call))
        return;
    JournalSlot& s = slot(call);
    s.result = result;
    s.flags |= JournalSlot::Finished;
    const EntryShape& shape = shapeOf(s.entry);
    if (result != 0 && shape.written.how != Count::None && applies(args, shape.whenArg, shape.whenValue)) {
        const void* to = args[shape.outParam].pointer;
        const int32_t count = to != nullptr ? countOf(shape.written, args, to) : 0;
        if (count > 0 && count <= kMaxOutputs) {
            s.appendValue(static_cast<uint16_t>(count));
            s.append(to, static_cast<size_t>(count) * (shape.writesBytes ? 1 : sizeof(int32_t)));
            s.flags |= JournalSlot::HasOutputs;
        }
    }
    if (file_.isOpen())
        writeFinishedToFile();
}

Entry CallJournal::entryOf(uint64_t call) const
{
    return holds(call) ? slot(call).entry : Entry::Count;
}

bool CallJournal::isFinished(uint64_t call) const
{
    return holds(call) && (slot(call).flags & JournalSlot::Finished) != 0;
}

int32_t CallJournal::resultOf(uint64_t call) const
{
    return holds(call) ? slot(call).result : 0;
}

std::string CallJournal::line(uint64_t call) const
{
    return holds(call) ? formatCall(slot(call)) : std::string();
}

void CallJournal::clear()
{
    cleared_ = next_;
}

} // namespace board
