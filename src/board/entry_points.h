#pragma once
// The process-wide entry-point table: one function pointer per driver entry
// point, named exactly as the exported symbol. Null until bound, null again
// after release; never call one directly, use driverCall().

#include "api/orba2_api.h"
#include "call_journal.h"

#include <cstdint>
#include <mutex>
#include <utility>

// The pointers keep the exported names in the code, but link under their
// own symbol names: a test that links the virtual board directly must never
// have a pointer resolved to the library's function of the same name.
#define ORBA2_DECLARE_POINTER(name, group, params) extern int32_t(*name) params __asm__("otc_entry" #name);
ORBA2_ENTRY_POINTS(ORBA2_DECLARE_POINTER)
#undef ORBA2_DECLARE_POINTER

namespace board {

// Held by every driver call. The calls are made from the GUI thread (the
// bench's main thread); the one other thread that may call is the watcher
// that stops a board whose program is held outside the driver (a script in
// a library function, a signal nobody can handle): it takes this first, so
// its calls never run alongside another. Recursive: a library dialog runs
// the window's loop, whose stop calls again from inside the call.
std::recursive_timed_mutex& driverCallLock();
// For those other threads: whether a driver call is under way (and may yet
// return), on whichever thread.
bool driverCallUnderWay();

// Calls an entry point if the library provides it; an absent entry point
// counts as a failed call (0), so no caller can jump through null. The
// pointer is taken by reference: its place in the table tells the journal
// which entry point is called.
template <typename Result, typename... Params, typename... Args>
Result driverCall(Result (*const& entry)(Params...), Args&&... args)
{
    static_assert(sizeof...(Params) == sizeof...(Args), "one argument per parameter");
    if (entry == nullptr)
        return Result{0};
    const std::lock_guard<std::recursive_timed_mutex> serialised(driverCallLock());
    const CallArg recorded[sizeof...(Params) + 1] = {CallArg(static_cast<Params>(args))...};
    const uint64_t call = journalBegin(&entry, recorded);
    const Result result = entry(std::forward<Args>(args)...);
    journalFinish(call, static_cast<int32_t>(result), recorded);
    return result;
}

template <typename Result, typename... Params>
bool isPresent(Result (*entry)(Params...))
{
    return entry != nullptr;
}

} // namespace board
