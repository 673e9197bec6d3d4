/*
 * Defines each entry-point pointer, null at start, and the one lock that every driver call shares.
 */
#include "entry_points.h"

#define ORBA2_DEFINE_POINTER(name, group, params) int32_t(*name) params = nullptr;
ORBA2_ENTRY_POINTS(ORBA2_DEFINE_POINTER)
#undef ORBA2_DEFINE_POINTER

namespace board {

std::recursive_timed_mutex& driverCallLock()
{
    static std::recursive_timed_mutex lock;
    return lock;
}

bool driverCallUnderWay()
{
    // This fails only while another thread holds the lock.
    if (!driverCallLock().try_lock())
        return true;
    driverCallLock().unlock();
    return false;
}

} // namespace board
