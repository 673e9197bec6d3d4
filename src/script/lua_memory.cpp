#include "lua_memory.h"

#include "lua_api.h"

#include <cstdlib>

namespace script {

namespace {

// A bench script needs a few hundred kilobytes; the ceiling turns a script
// that piles up data into a Lua error instead of exhausting the machine.
constexpr std::size_t kMemoryCeiling = 128u * 1024u * 1024u;

} // namespace

lua_State* LuaMemory::newState()
{
    return lua_newstate(&LuaMemory::allocate, this);
}

void* LuaMemory::ownerOf(lua_State* L)
{
    void* memory = nullptr;
    if (L == nullptr || lua_getallocf(L, &memory) != &LuaMemory::allocate)
        return nullptr;
    return static_cast<LuaMemory*>(memory)->owner_;
}

void* LuaMemory::allocate(void* memory, void* block, std::size_t oldSize, std::size_t newSize)
{
    auto* self = static_cast<LuaMemory*>(memory);
    if (newSize == 0) {
        std::free(block);
        self->bytes_ -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && self->bytes_ - oldSize + newSize > kMemoryCeiling)
        return nullptr;
    void* resized = std::realloc(block, newSize);
    if (resized == nullptr)
        return nullptr;
    self->bytes_ = self->bytes_ - oldSize + newSize;
    ++self->allocations_;
    return resized;
}

} // namespace script
