// The motion profile: speed and distance along one path, 1 ms at a time.
#include "context.h"

#include <algorithm>

namespace vb {

namespace {

constexpr double kDt = 0.001;

} // namespace

// Resetting to a default Profile clears s, stopping and linear from any earlier path. With ramp,
// accel makes 0 to vmax take kRampSeconds; without it the speed jumps straight to its target on
// the first step.
void Profile::start(double len, double speed, double limit, bool ramp, double initialSpeed)
{
    *this = Profile{};
    length = len;
    vLimit = limit;
    vmax = std::min(speed, limit);
    accel = ramp ? vmax / kRampSeconds : 0.0;
    v = ramp ? std::clamp(initialSpeed, 0.0, vmax) : 0.0;
    done = length <= 0;
}

// Repeated requests keep the first deceleration; the 1000 pulses/s² floor bounds how long a slow
// axis takes to stop.
void Profile::requestStop()
{
    if (stopping)
        return;
    stopping = true;
    stopAccel = std::max(v / kRampSeconds, 1000.0);
}

void Profile::stepMs(double scale)
{
    if (done)
        return;
    if (stopping) {
        v -= stopAccel * kDt;
        if (v <= 0) {
            v = 0;
            done = true;
            return;
        }
    } else {
        double target = linear ? vStart + (vEnd - vStart) * (s / length) : vmax * scale;
        // The floor of 1 pulse/s keeps a zero or tiny target from stalling the path short of its
        // end.
        target = std::clamp(target, 1.0, vLimit);
        if (accel <= 0) {
            v = target;
        } else {
            const double remaining = length - s;
            const double stopDistance = v * v / (2 * accel);
            // Braking starts once the remaining distance fits within v²/(2·accel); the floor of
            // one step's speed change keeps it creeping to the end.
            if (remaining <= stopDistance)
                v = std::max(v - accel * kDt, accel * kDt);
            else if (v < target)
                v = std::min(v + accel * kDt, target);
            else if (v > target)
                v = std::max(v - accel * kDt, target);
        }
    }
    s += v * kDt;
    if (s >= length) {
        s = length;
        done = true;
    }
}

} // namespace vb
