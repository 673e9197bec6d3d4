// The board clock and the lazy advance: 1 ms steps while something moves,
// one jump to the next scheduled event while the board is idle.
#include "context.h"

#include <algorithm>

namespace vb {

// Manual mode returns manualMs as it was set; otherwise board time is baseMs plus the whole
// milliseconds of steady time since realStart.
uint64_t Context::clockNow() const
{
    if (manualClock)
        return manualMs;
    const auto elapsed = std::chrono::steady_clock::now() - realStart;
    return baseMs + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void Context::setManualClock(bool on)
{
    if (on == manualClock)
        return;
    // Taking the larger of the clock and simMs keeps board time from going back when the mode
    // flips, and the new mode starts from that value.
    const uint64_t now = std::max(clockNow(), simMs);
    if (on) {
        manualMs = now;
    } else {
        baseMs = now;
        realStart = std::chrono::steady_clock::now();
    }
    manualClock = on;
}

bool Context::busy() const
{
    if (run.active || (!queue.empty() && !frozen))
        return true;
    for (const Axis& a : axes)
        if (a.mode != AxisMode::Idle)
            return true;
    return false;
}

uint64_t Context::nextEventAfter(uint64_t t) const
{
    // UINT64_MAX means no event is pending; the unplug and replug times each count only until
    // their done flag is set.
    uint64_t next = UINT64_MAX;
    if (scenario.unplugAtMs >= 0 && !unplugDone && static_cast<uint64_t>(scenario.unplugAtMs) > t)
        next = std::min<uint64_t>(next, scenario.unplugAtMs);
    if (scenario.replugAtMs >= 0 && !replugDone && static_cast<uint64_t>(scenario.replugAtMs) > t)
        next = std::min<uint64_t>(next, scenario.replugAtMs);
    return next;
}

void Context::processEvents()
{
    // An event fires once simMs reaches or passes its time, so an idle jump that lands exactly on
    // it still triggers it.
    if (scenario.unplugAtMs >= 0 && !unplugDone && simMs >= static_cast<uint64_t>(scenario.unplugAtMs)) {
        unplugDone = true;
        plugged = false;
        connected = false;
    }
    if (scenario.replugAtMs >= 0 && !replugDone && simMs >= static_cast<uint64_t>(scenario.replugAtMs)) {
        replugDone = true;
        plugged = true; // a replugged board waits for _ORBA_Connect
    }
}

void Context::drainConsole(uint64_t ms)
{
    if (consoleUsed <= 0 || consoleDrainPerS <= 0) {
        drainAccumulator = 0;
        return;
    }
    // Milliseconds are capped at 2^30 so the product cannot overflow, and the accumulator carries
    // the remainder: at 300 bytes/s, 1 ms adds 300 and drains nothing, and after 4 ms the 1200
    // drains 1 byte and leaves 200.
    drainAccumulator += static_cast<int64_t>(std::min<uint64_t>(ms, 1u << 30)) * consoleDrainPerS;
    const int64_t bytes = drainAccumulator / 1000;
    drainAccumulator %= 1000;
    consoleUsed = static_cast<int>(std::max<int64_t>(0, consoleUsed - bytes));
    if (consoleUsed == 0)
        drainAccumulator = 0;
}

void Context::advanceTo(uint64_t target)
{
    while (simMs < target) {
        if (!busy()) {
            // Nothing moves: jump to the target or the next scheduled event.
            const uint64_t next = std::min(target, nextEventAfter(simMs));
            drainConsole(next - simMs);
            simMs = next;
            processEvents();
            continue;
        }
        // While busy, time moves 1 ms at a time so that stepMs, the console drain and the events
        // see every millisecond.
        ++simMs;
        stepMs();
        drainConsole(1);
        processEvents();
    }
}

} // namespace vb
