// The entry points as data: an index per name, generated from the shared
// list so that the names can never drift from the prototypes.
#ifndef VB_ENTRY_NAMES_H
#define VB_ENTRY_NAMES_H

#include "orba2_api.h"

#include <cstring>

namespace vb {

enum class Ep : int {
#define VB_ENUM(name, group, params) k##name,
    ORBA2_ENTRY_POINTS(VB_ENUM)
#undef VB_ENUM
        Count
};

constexpr int kEntryCount = static_cast<int>(Ep::Count);
static_assert(kEntryCount == 69, "the driver has 69 entry points");

inline constexpr const char* kEntryNames[kEntryCount] = {
#define VB_NAME(name, group, params) #name,
    ORBA2_ENTRY_POINTS(VB_NAME)
#undef VB_NAME
};

// -1 when the name is not an entry point.
inline int entryIndex(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int i = 0; i < kEntryCount; ++i)
        if (std::strcmp(kEntryNames[i], name) == 0)
            return i;
    return -1;
}

} // namespace vb

#endif
