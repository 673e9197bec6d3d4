#include "tick_timer.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace ui {

namespace {

// The timers whose tick is in progress, outermost first; a timer nests in
// its own tick once released, so it may appear more than once.
std::vector<QPointer<QTimer>>& ticksInProgress()
{
    static std::vector<QPointer<QTimer>> list;
    return list;
}

} // namespace

TickScope::TickScope(QTimer* timer) : timer_(timer)
{
    ticksInProgress().emplace_back(timer);
}

TickScope::~TickScope()
{
    auto& list = ticksInProgress();
    const auto last = std::find(list.rbegin(), list.rend(), timer_);
    if (last != list.rend())
        list.erase(std::next(last).base());
}

void releaseTicksForNestedLoop()
{
    for (const QPointer<QTimer>& timer : ticksInProgress()) {
        // A restart drops the timer Qt is delivering and starts a new one,
        // which the nested loop is free to fire.
        if (timer != nullptr && timer->isActive())
            timer->start();
    }
}

} // namespace ui
