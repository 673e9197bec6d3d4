#include "call_journal.h"

#include "entry_points.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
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

// ------------------------------------------------------------ the clock and the pointer table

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
    static size_t hash(uintptr_t key) { return (key / sizeof(void*)) % kSize; }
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

// ------------------------------------------------------------ text

void appendNumber(std::string& to, int64_t value)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    to.append(text, end);
}

void appendHex(std::string& to, const uint8_t* data, size_t count, bool cut)
{
    static const char digits[] = "0123456789abcdef";
    to += '<';
    for (size_t i = 0; i < count; ++i) {
        to += digits[data[i] >> 4];
        to += digits[data[i] & 15];
    }
    if (cut)
        to += "...";
    to += '>';
}

void appendQuoted(std::string& to, const char* text, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    to += '"';
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            to += '\\';
            to += static_cast<char>(c);
        } else if (c < 0x20) {
            to += "\\x";
            to += digits[c >> 4];
            to += digits[c & 15];
        } else {
            to += static_cast<char>(c);
        }
    }
    to += '"';
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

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

// ------------------------------------------------------------ the ring

// One call: a fixed header and its arguments and outputs packed behind it,
// inline when they fit (every call of the poll does), else on the heap.
struct CallJournal::Slot {
    static constexpr size_t kInline = 72;
    enum Flags : uint8_t { Finished = 1, HasOutputs = 2 };

    uint8_t* heap = nullptr;
    uint32_t ms = 0;
    int32_t result = 0;
    uint16_t size = 0;
    uint16_t heapCapacity = 0;
    uint16_t nulls = 0;  // bit i: pointer parameter i was null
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
                    return;  // the record stays as it was: short, never wrong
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

namespace {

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

} // namespace

// The ring lives in anonymous pages, which the kernel hands out zeroed and
// only once first written: a program that makes a few calls pays for a few
// pages, not for 100,000 slots at start-up. Zero bytes are an empty slot.
CallJournal::CallJournal(size_t capacity) : capacity_(std::max<size_t>(capacity, 1))
{
    static_assert(sizeof(void*) != 8 || sizeof(Slot) == 96, "two slots fill three cache lines");
    static_assert(std::is_trivially_destructible_v<Slot> && std::is_trivially_copyable_v<Slot>);
    void* pages = ::mmap(nullptr, ringBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    slots_ = static_cast<Slot*>(pages);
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
    return capacity_ * sizeof(Slot);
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

CallJournal::Slot& CallJournal::slot(uint64_t call)
{
    return slots_[slotIndex(call)];
}

const CallJournal::Slot& CallJournal::slot(uint64_t call) const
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
    Slot& s = slots_[nextSlot_];
    if (++nextSlot_ == capacity_)
        nextSlot_ = 0;
#if defined(__GNUC__)
    // The ring is far larger than the caches: without this, the first touch
    // of every call's slot waits on memory.
    const auto* following = reinterpret_cast<const char*>(&slots_[nextSlot_]);
    for (size_t line = 0; line < sizeof(Slot); line += 64)
        __builtin_prefetch(following + line, 1);
#endif
    s.reset();
    s.entry = entry;
    s.ms = ms;
    const EntrySpec& spec = specOf(entry);
    for (int i = 0; i < spec.parameters; ++i) {
        const CallArg& arg = args[i];
        if (spec.kinds[i] == Kind::Int) {
            s.appendValue(arg.integer);
            continue;
        }
        if (arg.pointer == nullptr) {
            s.nulls |= static_cast<uint16_t>(1U << i);
            continue;
        }
        if (spec.kinds[i] == Kind::Bytes) {
            const int32_t count = countOf(spec.sent, args, arg.pointer);
            const int32_t shown = std::clamp(count, 0, spec.sentLimit);
            s.appendValue(static_cast<uint8_t>(shown | (count > spec.sentLimit ? 0x80 : 0)));
            s.append(arg.pointer, static_cast<size_t>(shown));
        } else if (spec.kinds[i] == Kind::Text) {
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
    Slot& s = slot(call);
    s.result = result;
    s.flags |= Slot::Finished;
    const EntrySpec& spec = specOf(s.entry);
    if (result != 0 && spec.written.how != Count::None && (spec.whenArg < 0 || args[spec.whenArg].integer == spec.whenValue)) {
        const void* to = args[spec.outParam].pointer;
        const int32_t count = to != nullptr ? countOf(spec.written, args, to) : 0;
        if (count > 0 && count <= kMaxOutputs) {
            s.appendValue(static_cast<uint16_t>(count));
            s.append(to, static_cast<size_t>(count) * (spec.writesBytes ? 1 : sizeof(int32_t)));
            s.flags |= Slot::HasOutputs;
        }
    }
    if (file_ != nullptr)
        writeFinishedToFile();
}

Entry CallJournal::entryOf(uint64_t call) const
{
    return holds(call) ? slot(call).entry : Entry::Count;
}

bool CallJournal::isFinished(uint64_t call) const
{
    return holds(call) && (slot(call).flags & Slot::Finished) != 0;
}

int32_t CallJournal::resultOf(uint64_t call) const
{
    return holds(call) ? slot(call).result : 0;
}

std::string CallJournal::line(uint64_t call) const
{
    std::string text;
    if (!holds(call))
        return text;
    const Slot& s = slot(call);
    const EntrySpec& spec = specOf(s.entry);
    Unpacker in(s.data());
    text.reserve(64);
    appendNumber(text, s.ms);
    text += ' ';
    text += spec.name;
    text += '(';
    for (int i = 0; i < spec.parameters; ++i) {
        if (i > 0)
            text += ", ";
        if (spec.kinds[i] == Kind::Int) {
            appendNumber(text, in.value<int32_t>());
        } else if ((s.nulls >> i) & 1U) {
            text += "null";
        } else if (spec.kinds[i] == Kind::Bytes) {
            const auto shown = in.value<uint8_t>();
            const size_t count = shown & 0x7F;
            appendHex(text, in.bytes(count), count, (shown & 0x80) != 0);
        } else if (spec.kinds[i] == Kind::Text) {
            const auto length = in.value<uint16_t>();
            appendQuoted(text, reinterpret_cast<const char*>(in.bytes(length)), length);
        } else {
            text += '&';
        }
    }
    text += ')';
    if ((s.flags & Slot::Finished) == 0) {
        text += " = ?";  // still running: a dialog of the library is open
        return text;
    }
    text += " = ";
    appendNumber(text, s.result);
    if ((s.flags & Slot::HasOutputs) != 0) {
        const auto count = in.value<uint16_t>();
        text += " -> ";
        if (spec.writesBytes) {
            appendHex(text, in.bytes(count), count, false);
        } else {
            for (uint16_t i = 0; i < count; ++i) {
                if (i > 0)
                    text += ' ';
                appendNumber(text, in.value<int32_t>());
            }
        }
    }
    return text;
}

void CallJournal::clear()
{
    cleared_ = next_;
}

QString CallJournal::openFile(const QString& path)
{
    closeFile();
    fileError_.clear();
    filePath_ = path;
    file_ = std::fopen(QFile::encodeName(path).constData(), "a");
    if (file_ == nullptr)
        return QStringLiteral("journal: cannot open %1: %2").arg(path, systemReason(errno));
    nextToFile_ = first();
    writeFinishedToFile();
    return {};
}

void CallJournal::closeFile()
{
    if (file_ != nullptr && std::fclose(file_) != 0 && fileError_.isEmpty())
        failFile(errno);
    file_ = nullptr;
}

// The file is given up at its first failure: the lines after a gap would
// read as a complete record of the calls.
void CallJournal::failFile(int error)
{
    fileError_ = QStringLiteral("journal: cannot write %1: %2").arg(filePath_, systemReason(error));
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
}

// Lines go out in call order; one behind a call still running waits for it.
void CallJournal::writeFinishedToFile()
{
    for (; nextToFile_ < next_; ++nextToFile_) {
        if (!holds(nextToFile_))
            continue;
        if (!isFinished(nextToFile_))
            break;
        std::string text = line(nextToFile_);
        text += '\n';
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
            failFile(errno);
            return;
        }
    }
}

QString CallJournal::save(const QString& path) const
{
    std::FILE* out = std::fopen(QFile::encodeName(path).constData(), "w");
    if (out == nullptr)
        return systemReason(errno);
    for (uint64_t call = first(); call < next_; ++call) {
        std::string text = line(call);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), out);
    }
    const bool failed = std::ferror(out) != 0;
    const int error = errno;
    if (std::fclose(out) != 0 || failed)
        return systemReason(failed ? error : errno);
    return {};
}

} // namespace board
