#pragma once
// The allocator of the program's Lua states: a ceiling on the memory a
// script may hold, a count of what it took, and the way back from any
// thread of a state to whoever made it (the allocator's user data is the
// one pointer Lua keeps for us on every thread).

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace script {

class LuaMemory {
public:
    explicit LuaMemory(void* owner) : owner_(owner) {}
    LuaMemory(const LuaMemory&) = delete;
    LuaMemory& operator=(const LuaMemory&) = delete;

    // A state that allocates from here; nullptr when not even that fits.
    lua_State* newState();
    // The owner of L's memory, when L allocates from a LuaMemory.
    static void* ownerOf(lua_State* L);

    // Memory held by the state and allocator calls that obtained memory
    // since creation.
    std::size_t bytesInUse() const { return bytes_; }
    uint64_t allocations() const { return allocations_; }

private:
    static void* allocate(void* memory, void* block, std::size_t oldSize, std::size_t newSize);

    void* owner_;
    std::size_t bytes_ = 0;
    uint64_t allocations_ = 0;
};

} // namespace script
