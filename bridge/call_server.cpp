#include "call_server.h"

#if defined(__i386__)
#include "call_i386.h"
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <utility>

namespace orba2_bridge {

namespace {

using board::Entry;
using board::bridge::Request;

// Each buffer the library gets has room behind it, the start of which holds
// a pattern: a library that writes past what it was given lands there, and
// the pattern shows it. Only that start is written and checked, and the
// room is never cleared: a call must stay cheap, even emulated.
constexpr size_t kSlackBytes = 4096;
constexpr size_t kCheckedBytes = 64;
constexpr uint8_t kPattern = 0xA5;

// The library's copies of a request's blocks, in one piece of memory.
class Buffers {
public:
    Buffers(const Request& request, const board::EntryShape& shape)
    {
        size_t total = 0;
        std::array<size_t, board::kMaxParameters> at{};
        for (int i = 0; i < shape.parameters; ++i) {
            if (!request.blocks[i].present)
                continue;
            at[i] = total;
            total += roundUp(request.blocks[i].size + 1 + kSlackBytes);
        }
        memory_.reset(new uint8_t[total]);
        for (int i = 0; i < shape.parameters; ++i) {
            const Request::Block& block = request.blocks[i];
            if (!block.present)
                continue;
            uint8_t* copy = memory_.get() + at[i];
            std::copy_n(block.bytes, block.size, copy);
            // A text always ends, whatever came down the pipe.
            copy[block.size] = '\0';
            std::fill_n(copy + block.size + 1, kCheckedBytes, kPattern);
            copies_[i] = copy;
        }
    }

    // Parameter `index` as the library gets it: the integer, or the copy.
    uintptr_t word(const Request& request, const board::EntryShape& shape, int index) const
    {
        if (shape.kinds[index] == board::Kind::Int)
            return static_cast<uint32_t>(request.integers[index]);
        return reinterpret_cast<uintptr_t>(copies_[index]);
    }

    // True when the library wrote past a buffer it was given (the byte past
    // each block, a text's end, is room too).
    bool overrun(const Request& request) const
    {
        for (size_t i = 0; i < copies_.size(); ++i) {
            if (copies_[i] == nullptr)
                continue;
            const uint8_t* slack = copies_[i] + request.blocks[i].size + 1;
            if (std::any_of(slack, slack + kCheckedBytes, [](uint8_t b) { return b != kPattern; }))
                return true;
        }
        return false;
    }

    // Where each block is now.
    std::array<const uint8_t*, board::kMaxParameters> contents() const
    {
        std::array<const uint8_t*, board::kMaxParameters> now{};
        std::copy(copies_.begin(), copies_.end(), now.begin());
        return now;
    }

private:
    // Keeps every copy aligned for the integers it may hold.
    static size_t roundUp(size_t size) { return (size + 15) & ~size_t{15}; }

    std::unique_ptr<uint8_t[]> memory_;
    std::array<uint8_t*, board::kMaxParameters> copies_{};
};

using Words = std::array<uintptr_t, board::kMaxParameters>;

#if defined(__i386__)
// A 32-bit library may have been built for either convention: one call fits both.
int32_t invoke(Entry entry, void* function, const Words& words)
{
    return callEitherConvention(function, words.data(), board::shapeOf(entry).parameters);
}
#else
template <typename T>
T as(uintptr_t word)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(word);
    else
        return static_cast<T>(word);
}

template <typename... P, size_t... I>
int32_t invokeWith(void* function, const Words& words, std::index_sequence<I...>)
{
    return reinterpret_cast<int32_t (*)(P...)>(function)(as<P>(words[I])...);
}

// Calls `function` with the prototype of `shape`.
template <typename... P>
int32_t invokeAs(int32_t (*)(P...), void* function, const Words& words)
{
    return invokeWith<P...>(function, words, std::index_sequence_for<P...>{});
}

using Invoker = int32_t (*)(void*, const Words&);
#define ORBA2_INVOKER(name, group, params)                                         \
    [](void* function, const Words& words) {                                       \
        return invokeAs(static_cast<int32_t(*) params>(nullptr), function, words); \
    },
constexpr Invoker kInvokers[] = {ORBA2_ENTRY_POINTS(ORBA2_INVOKER)};
#undef ORBA2_INVOKER
static_assert(std::size(kInvokers) == board::kEntryCount);

int32_t invoke(Entry entry, void* function, const Words& words)
{
    return kInvokers[static_cast<size_t>(entry)](function, words);
}
#endif

} // namespace

CallServer::CallServer(const DriverLibrary& library)
{
    for (int i = 0; i < board::kEntryCount; ++i) {
        functions_[i] = library.resolve(board::entryName(static_cast<Entry>(i)));
        found_[i] = functions_[i] != nullptr;
    }
}

bool CallServer::serve(const std::vector<uint8_t>& body, std::vector<uint8_t>& reply)
{
    Request request;
    if (!board::bridge::parseRequest(body, request))
        return false;
    const auto entry = static_cast<size_t>(request.entry);
    const board::EntryShape& shape = board::shapeOf(request.entry);
    if (functions_[entry] == nullptr) {
        std::array<const uint8_t*, board::kMaxParameters> unchanged{};
        for (size_t i = 0; i < unchanged.size(); ++i)
            unchanged[i] = request.blocks[i].bytes;
        reply = board::bridge::replyFrame(request, 0, unchanged);
        return true;
    }
    const Buffers buffers(request, shape);
    Words words{};
    for (int i = 0; i < shape.parameters; ++i)
        words[i] = buffers.word(request, shape, i);
    const int32_t result = invoke(request.entry, functions_[entry], words);
    if (buffers.overrun(request) && !overrunTold_[entry]) {
        overrunTold_[entry] = true;
        std::fprintf(stderr,
                     "orba2-bridge: %s wrote past the buffer the program gave it; the program got "
                     "only what fits in its buffer\n",
                     shape.name);
        std::fflush(stderr);
    }
    reply = board::bridge::replyFrame(request, result, buffers.contents());
    return true;
}

} // namespace orba2_bridge
