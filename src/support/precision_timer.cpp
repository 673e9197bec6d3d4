#include "precision_timer.h"

#include <chrono>

namespace {

int64_t counterNow()
{
    return static_cast<int64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

constexpr int64_t counterFrequency()
{
    using Period = std::chrono::steady_clock::period;
    return static_cast<int64_t>(Period::den / Period::num);
}

} // namespace

CKETimer aTimer;

bool CKETimer::InitTimer(bool start)
{
    frequency_ = counterFrequency();
    if (frequency_ <= 0)
        return false;
    if (start)
        startCount_ = counterNow();
    return true;
}

int64_t CKETimer::ElapsedMs() const
{
    if (frequency_ <= 0)
        return 0;
    return (counterNow() - startCount_) * 1000 / frequency_;
}
