#include "tuning_monitor.h"

#include "chip/coil_current.h"
#include "chip/register_codec.h"
#include "support/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace chip {

namespace {

// Y's speed is measured over at least this long, so that a 1 ms tick count
// does not make a 5 ms period's speed jump by a fifth.
constexpr uint32_t kSpeedSpanMs = 25;
// "Vitesse" is plotted in hundreds of pulses per second on the StallGuard axis.
constexpr double kSpeedScale = 100.0;
constexpr double kLeftAxisTop = 1024.0;

} // namespace

void TuningMonitor::tick(std::optional<uint32_t> reply, int readOut, uint32_t drvConfWord, PositionReader readY,
                         bool sampling)
{
    const uint32_t now = support::tickCount();
    double speed = 0.0;
    if (readY != nullptr) {
        const std::optional<int32_t> position = readY();
        speed = position ? speedOfY(now, *position) : lastSpeed_;
    } else {
        forgetSpeed();
    }

    if (reply && (*reply & kFlagSG) != 0) {
        stallHoldUntil_ = now + kStallHoldMs;
        stallHeld_ = true;
    }
    // Wrap-safe: the tick count restarts from 0 every 49.7 days.
    if (stallHeld_ && static_cast<int32_t>(stallHoldUntil_ - now) <= 0)
        stallHeld_ = false;
    if (!reply || !sampling)
        return; // nothing is known of the chip: no sample rather than a false stall
    const ReplyReading reading = decodeReply(*reply, readOut);
    const float current = rmsCurrent(reading.smartEnergy, uses165mVScale(drvConfWord));
    addSamples(reading.stallGuard, current, speed);
}

double TuningMonitor::speedOfY(uint32_t now, int32_t position)
{
    positions_.push_back({now, position});
    // Measured from the newest reading at least the span old.
    while (positions_.size() > 2 && now - positions_[1].ms >= kSpeedSpanMs)
        positions_.pop_front();
    const PositionReading& from = positions_.front();
    const uint32_t elapsed = now - from.ms;
    if (elapsed == 0)
        return lastSpeed_; // no time has passed: nothing new to tell
    const double pulsesPerSecond =
        static_cast<double>(int64_t{position} - int64_t{from.position}) * 1000.0 / static_cast<double>(elapsed);
    lastSpeed_ = std::min(std::abs(pulsesPerSecond) / kSpeedScale, kLeftAxisTop);
    return lastSpeed_;
}

void TuningMonitor::forgetSpeed()
{
    positions_.clear();
    lastSpeed_ = 0.0;
}

void TuningMonitor::addSamples(int stallGuard, float current, double speed)
{
    strips_[kStallGuard].push_back(stallGuard);
    strips_[kCurrent].push_back(current);
    strips_[kSpeed].push_back(speed);
    for (std::deque<double>& samples : strips_)
        while (samples.size() > kStripSamples)
            samples.pop_front();
    stripChanged_ = true;
}

bool TuningMonitor::takeStripChange()
{
    return std::exchange(stripChanged_, false);
}

void TuningMonitor::clear()
{
    for (std::deque<double>& samples : strips_)
        samples.clear();
    forgetSpeed();
    stripChanged_ = true;
}

} // namespace chip
