#pragma once
// A stand-in in one entry point of the driver's table, for a test's scope.

namespace testing_common {

// Puts a stand-in in an entry point of the table for the length of a scope;
// `real` receives what the table held, for the stand-in to hand calls on.
template <typename Entry>
class EntrySwap {
public:
    EntrySwap(Entry& slot, Entry replacement, Entry& real) : slot_(slot), saved_(slot)
    {
        real = slot;
        slot = replacement;
    }
    ~EntrySwap() { slot_ = saved_; }
    EntrySwap(const EntrySwap&) = delete;
    EntrySwap& operator=(const EntrySwap&) = delete;

private:
    Entry& slot_;
    Entry saved_;
};

} // namespace testing_common
