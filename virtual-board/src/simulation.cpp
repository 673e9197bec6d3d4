// Time, motion, the command buffer and the status words.
#include "context.h"

#include <algorithm>
#include <cmath>

namespace vb {

namespace {

// One simulated step in seconds; a profile advances v * kDt pulses per millisecond.
constexpr double kDt = 0.001;
constexpr double kPi = 3.14159265358979323846;

// True when bit axis of mask is set; axis 0 is bit 0.
bool inMask(uint32_t mask, int axis)
{
    return (mask >> axis) & 1U;
}

// Saturates before rounding, so the value handed to llround lies within the int32 range; halves
// round away from zero.
int32_t clampToI32(double v)
{
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(std::llround(v));
}

// Triangle wave 0..1023 with the given period and phase (ms): deterministic,
// integer, slow enough to watch.
int32_t triangle(uint64_t t, uint64_t period, uint64_t phase)
{
    // Example: period 8000, phase 0 gives half 4000; t=2000 yields 2000*1023/4000 = 511, t=4000
    // peaks at 1023, and t=6000 falls back to 511.
    const uint64_t u = (t + phase) % period;
    const uint64_t half = period / 2;
    const uint64_t rising = u < half ? u : period - u;
    return static_cast<int32_t>(rising * 1023 / half);
}

} // namespace

// ---------------------------------------------------------------- Profile

void Profile::start(double len, double speed, double limit, bool ramp, double initialSpeed)
{
    *this = Profile{};
    // Resetting to a default Profile clears s, stopping and linear from any earlier path. With
    // ramp, reaching vmax takes kRampSeconds, and initialSpeed lets a path begin part way up the
    // ramp.
    length = len;
    vLimit = limit;
    vmax = std::min(speed, limit);
    accel = ramp ? vmax / kRampSeconds : 0.0;
    v = ramp ? std::clamp(initialSpeed, 0.0, vmax) : 0.0;
    done = length <= 0;
}

void Profile::requestStop()
{
    if (stopping)
        return;
    stopping = true;
    // Only the first request sets the rate; the 1000 pulses/s² floor bounds how long a slow axis
    // takes to stop.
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
        // Targets are held to at least 1 pulse/s, so a path never stalls at zero speed, and vLimit
        // caps the override too.
        target = std::clamp(target, 1.0, vLimit);
        if (accel <= 0) {
            v = target;
        } else {
            const double remaining = length - s;
            const double stopDistance = v * v / (2 * accel);
            // Braking begins when the distance left is within v²/(2·accel); the floor of one
            // step's speed change keeps it creeping to the end instead of stopping short.
            if (remaining <= stopDistance)
                v = std::max(v - accel * kDt, accel * kDt);
            else if (v < target)
                v = std::min(v + accel * kDt, target);
            else if (v > target)
                v = std::max(v - accel * kDt, target);
        }
    }
    s += v * kDt;
    // The last step may overshoot; s is pinned to length so the end position comes out exact.
    if (s >= length) {
        s = length;
        done = true;
    }
}

// ---------------------------------------------------------------- clock

uint64_t Context::clockNow() const
{
    // In manual mode time moves only when manualMs is set; otherwise it is baseMs plus the real
    // time since realStart.
    if (manualClock)
        return manualMs;
    const auto elapsed = std::chrono::steady_clock::now() - realStart;
    return baseMs + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Switching keeps the clock continuous and never behind simMs: turning manual on freezes it at
// that value, turning it off rebases the real clock there.
void Context::setManualClock(bool on)
{
    if (on == manualClock)
        return;
    const uint64_t now = std::max(clockNow(), simMs);
    if (on) {
        manualMs = now;
    } else {
        baseMs = now;
        realStart = std::chrono::steady_clock::now();
    }
    manualClock = on;
}

// A frozen queue holding records does not count as busy, so advanceTo may jump over time while
// those records wait.
bool Context::busy() const
{
    if (run.active || (!queue.empty() && !frozen))
        return true;
    for (const Axis& a : axes)
        if (a.mode != AxisMode::Idle)
            return true;
    return false;
}

// Earliest pending unplug or replug strictly after t, or UINT64_MAX when none remains.
uint64_t Context::nextEventAfter(uint64_t t) const
{
    uint64_t next = UINT64_MAX;
    if (scenario.unplugAtMs >= 0 && !unplugDone && static_cast<uint64_t>(scenario.unplugAtMs) > t)
        next = std::min<uint64_t>(next, scenario.unplugAtMs);
    if (scenario.replugAtMs >= 0 && !replugDone && static_cast<uint64_t>(scenario.replugAtMs) > t)
        next = std::min<uint64_t>(next, scenario.replugAtMs);
    return next;
}

void Context::processEvents()
{
    // Unplugging also drops the connection; each event fires once, even when time jumps past it.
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

// drainAccumulator carries byte-milliseconds between calls so slow rates still drain. Example: 300
// bytes/s adds 300 per ms; after 4 ms it holds 1200, drains 1 byte and keeps 200.
void Context::drainConsole(uint64_t ms)
{
    if (consoleUsed <= 0 || consoleDrainPerS <= 0) {
        drainAccumulator = 0;
        return;
    }
    // Capping ms at 2^30 keeps the product far from int64 overflow for every console_drain_per_s
    // the scenario accepts.
    drainAccumulator += static_cast<int64_t>(std::min<uint64_t>(ms, 1u << 30)) * consoleDrainPerS;
    const int64_t bytes = drainAccumulator / 1000;
    drainAccumulator %= 1000;
    consoleUsed = static_cast<int>(std::max<int64_t>(0, consoleUsed - bytes));
    if (consoleUsed == 0)
        drainAccumulator = 0;
}

// Idle stretches are crossed in one jump to the next event or the target; while anything moves,
// time advances a millisecond at a time, each step followed by console drain and event checks.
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
        ++simMs;
        stepMs();
        drainConsole(1);
        processEvents();
    }
}

// Percent override as a factor: 150 gives 1.5; with the override off it is 1 whatever the value.
double Context::overrideScale() const
{
    return overrideOn ? overrideValue / 100.0 : 1.0;
}

// ---------------------------------------------------------------- one step

// Motion during the millisecond that ends at simMs.
void Context::stepMs()
{
    // Order within one step: independent axes, then the buffered record, then direction bits from
    // velocities, then starting queued records if the run ended. A stopped axis keeps its last
    // direction bit.
    const uint64_t next = simMs;

    for (int i = 0; i < kAxes; ++i) {
        Axis& a = axes[i];
        switch (a.mode) {
        case AxisMode::Idle:
            break;
        case AxisMode::Async:
            a.prof.stepMs(overrideScale());
            a.pos = clampToI32(a.origin + a.dir * a.prof.s);
            a.vel = a.dir * a.prof.v;
            if (a.prof.done) {
                a.mode = AxisMode::Idle;
                a.vel = 0;
            }
            break;
        case AxisMode::Homing:
            a.prof.stepMs(1.0);
            a.pos = clampToI32(a.origin + a.dir * a.prof.s);
            a.vel = a.dir * a.prof.v;
            if (a.prof.done) {
                a.mode = AxisMode::HomingSettle;
                // A homed axis holds for kHomingSettleMs before it reads zero.
                a.settleUntil = next + kHomingSettleMs;
                a.vel = 0;
            }
            break;
        case AxisMode::HomingSettle:
            if (next >= a.settleUntil) {
                a.pos = 0;
                a.mode = AxisMode::Idle;
            }
            break;
        case AxisMode::Probe: {
            a.prof.stepMs(1.0);
            const double travelled = a.prof.s;
            // A negative probeContactAfter never touches, so the probe runs its full profile and
            // flags probeError. Example: origin 1000, dir -1, contact after 20000 latches -19000.
            if (probeContactAfter >= 0 && travelled >= static_cast<double>(probeContactAfter)) {
                // The contact latches the position and stops the axis at once.
                a.pos = clampToI32(a.origin + a.dir * static_cast<double>(probeContactAfter));
                probeResult = a.pos;
                probing = false;
                a.mode = AxisMode::Idle;
                a.vel = 0;
                break;
            }
            a.pos = clampToI32(a.origin + a.dir * travelled);
            a.vel = a.dir * a.prof.v;
            if (a.prof.done) {
                probing = false;
                probeError = true;
                a.mode = AxisMode::Idle;
                a.vel = 0;
            }
            break;
        }
        }
    }

    if (run.active) {
        Record& rec = run.rec;
        switch (rec.kind) {
        case RecKind::Move:
        case RecKind::Arc:
            run.prof.stepMs(overrideScale());
            applyMovePositions();
            // A Move or Arc that ended after a stop request is finished as not reaching its end.
            if (run.prof.done)
                finishRunning(!run.prof.stopping);
            break;
        case RecKind::Wait:
            if (next >= run.until)
                finishRunning(true);
            break;
        case RecKind::WaitInput: {
            // Input numbers in the record are 1-based: input 1 is bit 0.
            const bool level = (reportedInputs() >> (rec.v[0] - 1)) & 1U;
            if (level == (rec.v[1] != 0)) {
                finishRunning(true);
            } else if (run.hasDeadline && next >= run.until) {
                inputTimeout = true;
                if (rec.v[3] != 0)
                    queue.clear(); // flag 1: a timeout abandons the rest of the buffer
                finishRunning(true);
            }
            break;
        }
        case RecKind::Pulses: {
            // run.index is the next byte to play; one byte per millisecond, each set low bit
            // moving that axis one pulse.
            const uint8_t b = rec.bytes[run.index++];
            const int dir = (b & 0x80) ? -1 : 1;
            for (int i = 0; i < kAxes; ++i) {
                if (b & (1U << i)) {
                    axes[i].pos = clampToI32(static_cast<double>(axes[i].pos) + dir);
                    axes[i].vel = dir * 1000.0;
                    axes[i].dirPlus = dir > 0;
                } else {
                    axes[i].vel = 0;
                }
            }
            if (run.index >= rec.bytes.size())
                finishRunning(true);
            break;
        }
        default:
            finishRunning(true);
            break;
        }
    }

    for (Axis& a : axes)
        if (a.vel != 0)
            a.dirPlus = a.vel > 0;

    // Records started here take their start positions now and begin moving on the next step.
    if (!run.active)
        startNextRecords();
}

void Context::applyMovePositions()
{
    const Profile& p = run.prof;
    // One fraction drives all axes, so the position stays on the line or arc as the speed changes.
    const double fraction = p.length > 0 ? p.s / p.length : 1.0;
    if (run.rec.kind == RecKind::Arc) {
        const double angle = run.angle0 + run.sweep * fraction;
        // The length is radius times the absolute sweep, so omega equals plus or minus v over
        // radius; the velocities are the derivatives of the positions.
        const double omega = p.length > 0 ? run.sweep * p.v / p.length : 0; // rad/s
        axes[0].pos = clampToI32(run.cx + run.radius * std::cos(angle));
        axes[1].pos = clampToI32(run.cy + run.radius * std::sin(angle));
        axes[0].vel = -run.radius * omega * std::sin(angle);
        axes[1].vel = run.radius * omega * std::cos(angle);
        return;
    }
    for (int i = 0; i < kAxes; ++i) {
        if (!run.involved[i])
            continue;
        axes[i].pos = clampToI32(run.start[i] + static_cast<double>(run.delta[i]) * fraction);
        // The longest axis moves at profile speed. Example: deltas 3000 and 1000 give length 3000,
        // and at v=1500 velocities of 1500 and 500 pulses/s.
        axes[i].vel = p.length > 0 ? static_cast<double>(run.delta[i]) / p.length * p.v : 0;
    }
}

// Counts the record in recordsDone whether it completed or was stopped.
void Context::finishRunning(bool reachedEnd)
{
    if (run.rec.kind == RecKind::Move || run.rec.kind == RecKind::Arc) {
        // Only a completed arc snaps to its exact end point; a stopped arc keeps the position it
        // reached.
        if (reachedEnd && run.rec.kind == RecKind::Arc) {
            axes[0].pos = run.rec.v[2];
            axes[1].pos = run.rec.v[3];
        }
        for (int i = 0; i < kAxes; ++i)
            if (run.involved[i] || (run.rec.kind == RecKind::Arc && i < 2))
                axes[i].vel = 0;
    }
    // A pulse record may move any axis, so every velocity is cleared.
    if (run.rec.kind == RecKind::Pulses)
        for (Axis& a : axes)
            a.vel = 0;
    if (run.rec.kind == RecKind::WaitInput)
        waitingInput = false;
    run.active = false;
    ++recordsDone;
}

// ---------------------------------------------------------------- buffer

int Context::freeRecords() const
{
    // The running record takes a slot too. Example: bufferSize 1000 with 998 queued and one
    // running leaves 1.
    const int64_t used = static_cast<int64_t>(queue.size()) + (run.active ? 1 : 0);
    return static_cast<int>(std::max<int64_t>(0, scenario.bufferSize - used));
}

bool Context::enqueue(Record rec)
{
    if (freeRecords() <= 0)
        return false;
    queue.push_back(std::move(rec));
    // Records that take no time execute here, during enqueue, and never wait in the queue.
    if (!run.active)
        startNextRecords(); // an idle buffer takes the record at once
    return true;
}

bool Context::axisBusy(int axis) const
{
    if (axes[axis].mode != AxisMode::Idle)
        return true;
    if (!run.active)
        return false;
    // An Arc holds axes 0 and 1, a Pulses record holds every axis, and a Move only the axes it
    // changes.
    if (run.rec.kind == RecKind::Arc)
        return axis < 2;
    if (run.rec.kind == RecKind::Pulses)
        return true;
    return run.rec.kind == RecKind::Move && run.involved[axis];
}

void Context::startNextRecords()
{
    // Loops so a run of zero-time records executes in one call; it stops at the first record that
    // occupies run or cannot start.
    while (!run.active && !frozen && !queue.empty()) {
        if (!startRecord(queue.front()))
            return; // its axes are still busy on their own: try again next step
        queue.pop_front();
    }
}

// Starts rec, or executes it at once when it takes no time. Returns false
// when it cannot start yet.
bool Context::startRecord(const Record& rec)
{
    // Records that take no time bump recordsDone here and leave run inactive; timed records
    // replace run entirely.
    switch (rec.kind) {
    case RecKind::Move: {
        int32_t start[kAxes];
        int64_t delta[kAxes];
        bool involved[kAxes];
        double length = 0;
        for (int i = 0; i < kAxes; ++i) {
            start[i] = axes[i].pos;
            const bool on = inMask(rec.mask, i);
            // Targets and deltas are computed in int64 so a relative move near the int32 ends does
            // not overflow.
            const int64_t target = !on ? start[i] : rec.relative ? int64_t{start[i]} + rec.v[i] : int64_t{rec.v[i]};
            delta[i] = target - start[i];
            involved[i] = delta[i] != 0;
            // Only the axes this move changes must be idle; an axis with zero delta may keep its
            // own motion.
            if (involved[i] && axes[i].mode != AxisMode::Idle)
                return false;
            // The path length is the largest absolute delta; a record that changes nothing counts
            // as done at once.
            length = std::max(length, static_cast<double>(std::llabs(delta[i])));
        }
        if (length <= 0) {
            ++recordsDone;
            return true;
        }
        run = Running{};
        run.active = true;
        run.rec = rec;
        std::copy(start, start + kAxes, run.start);
        std::copy(delta, delta + kAxes, run.delta);
        std::copy(involved, involved + kAxes, run.involved);
        const double limit = static_cast<double>(scenario.maxFrequency);
        if (rec.move == MoveKind::Ramp) {
            // A Ramp changes speed linearly from speed to endSpeed along the path, with no
            // acceleration limit between steps.
            run.prof.start(length, std::max(rec.speed, rec.endSpeed), limit, false);
            run.prof.linear = true;
            run.prof.vStart = rec.speed;
            run.prof.vEnd = rec.endSpeed;
        } else {
            // Only MoveKind::Profile ramps up and down; other kinds run at constant speed.
            run.prof.start(length, rec.speed, limit, rec.move == MoveKind::Profile);
        }
        return true;
    }
    case RecKind::Arc: {
        if (axes[0].mode != AxisMode::Idle || axes[1].mode != AxisMode::Idle)
            return false;
        const double sx = axes[0].pos, sy = axes[1].pos;
        const double cx = rec.v[0], cy = rec.v[1], ex = rec.v[2], ey = rec.v[3];
        // The radius comes from the start point; the end point fixes only the end angle, and
        // finishRunning snaps to it.
        const double radius = std::hypot(sx - cx, sy - cy);
        const double a0 = std::atan2(sy - cy, sx - cx);
        const double a1 = std::atan2(ey - cy, ex - cx);
        double sweep = a1 - a0;
        const bool clockwise = rec.v[4] != 0;
        // Clockwise sweeps fall in [-2π, 0) and counter-clockwise in (0, 2π], so equal start and
        // end angles give a full circle. Example: start (10,0), centre (0,0), end (0,10):
        // counter-clockwise sweep π/2 and length about 15.7; clockwise -3π/2.
        if (clockwise) {
            while (sweep >= 0)
                sweep -= 2 * kPi;
        } else {
            while (sweep <= 0)
                sweep += 2 * kPi;
        }
        run = Running{};
        run.active = true;
        run.rec = rec;
        run.cx = cx;
        run.cy = cy;
        run.radius = radius;
        run.angle0 = a0;
        run.sweep = sweep;
        run.prof.start(radius * std::fabs(sweep), rec.speed, static_cast<double>(scenario.maxFrequency), true);
        // A zero radius gives a zero-length path that completes at once.
        if (run.prof.done)
            finishRunning(true);
        return true;
    }
    case RecKind::Output:
        // Output numbers are 1-based: output 1 is bit 0.
        if (rec.v[1] != 0)
            outputs |= 1U << (rec.v[0] - 1);
        else
            outputs &= ~(1U << (rec.v[0] - 1));
        ++recordsDone;
        return true;
    case RecKind::OutputAll:
        outputs = static_cast<uint32_t>(rec.v[0]);
        ++recordsDone;
        return true;
    case RecKind::Analog:
        analogOut[rec.v[0] - 1] = rec.v[1];
        ++recordsDone;
        return true;
    case RecKind::UserMem:
        // An index outside user memory is ignored, but the record still marks the store dirty and
        // counts as done.
        if (rec.v[0] >= 0 && static_cast<size_t>(rec.v[0]) < userMemory.size())
            userMemory[rec.v[0]] = rec.v[1];
        markStoreDirty();
        ++recordsDone;
        return true;
    case RecKind::OverrideState:
        overrideOn = rec.v[0] != 0;
        ++recordsDone;
        return true;
    case RecKind::ThcState:
        thcOn = rec.v[0] != 0;
        ++recordsDone;
        return true;
    case RecKind::Wait:
        run = Running{};
        run.active = true;
        run.rec = rec;
        run.until = simMs + static_cast<uint64_t>(rec.v[0]);
        // A zero or negative wait completes at once.
        if (rec.v[0] <= 0)
            finishRunning(true);
        return true;
    case RecKind::WaitInput: {
        run = Running{};
        run.rec = rec;
        inputTimeout = false;
        // A level that already matches completes the wait at once, without setting waitingInput.
        const bool level = (reportedInputs() >> (rec.v[0] - 1)) & 1U;
        if (level == (rec.v[1] != 0)) {
            ++recordsDone;
            return true;
        }
        run.active = true;
        waitingInput = true;
        // A timeout of zero or less means the wait has no deadline.
        run.hasDeadline = rec.v[2] > 0;
        run.until = simMs + static_cast<uint64_t>(std::max(rec.v[2], 0));
        return true;
    }
    case RecKind::Pulses:
        // A pulse record may move every axis, so all must be idle before it starts.
        for (int i = 0; i < kAxes; ++i)
            if (axes[i].mode != AxisMode::Idle)
                return false;
        run = Running{};
        run.active = true;
        run.rec = rec;
        return true;
    }
    return true;
}

// ---------------------------------------------------------------- stops

void Context::abortIndependent(int axis)
{
    // Aborting homing marks the axis as not homed; aborting a probe marks the probe as failed.
    Axis& a = axes[axis];
    if (a.mode == AxisMode::Homing || a.mode == AxisMode::HomingSettle)
        a.homeError = true; // the axis is not homed
    if (a.mode == AxisMode::Probe) {
        probing = false;
        probeError = true; // no contact was made
    }
    a.mode = AxisMode::Idle;
    a.vel = 0;
}

void Context::slowStop(uint32_t mask)
{
    for (int i = 0; i < kAxes; ++i) {
        if (!inMask(mask, i))
            continue;
        Axis& a = axes[i];
        // Async axes decelerate; homing and probing axes end at once.
        if (a.mode == AxisMode::Async)
            a.prof.requestStop();
        else if (a.mode != AxisMode::Idle)
            abortIndependent(i);
    }
    if (!run.active)
        return;
    bool hit = false;
    for (int i = 0; i < kAxes; ++i)
        hit = hit || (inMask(mask, i) && axisBusy(i) && axes[i].mode == AxisMode::Idle);
    if (!hit)
        return;
    // An interpolated move stops as a whole, so that the path stays a line.
    if (run.rec.kind == RecKind::Move || run.rec.kind == RecKind::Arc)
        run.prof.requestStop();
    else
        finishRunning(false);
}

void Context::slowStopAllAndClear()
{
    // With the queue cleared, a decelerating move is the last thing the buffer does.
    queue.clear();
    local.clear();
    waitingInput = false;
    if (run.active) {
        if (run.rec.kind == RecKind::Move || run.rec.kind == RecKind::Arc)
            run.prof.requestStop();
        else
            finishRunning(false);
    }
    for (int i = 0; i < kAxes; ++i) {
        if (axes[i].mode == AxisMode::Async)
            axes[i].prof.requestStop();
        else if (axes[i].mode != AxisMode::Idle)
            abortIndependent(i);
    }
}

// Immediate stop without deceleration; axis positions stay where they are and frozen is cleared as
// well.
void Context::stopAllAndLock()
{
    queue.clear();
    local.clear();
    run = Running{};
    frozen = false;
    waitingInput = false;
    probing = false;
    for (Axis& a : axes) {
        a.mode = AxisMode::Idle;
        a.vel = 0;
    }
    locked = true;
}

// What the board does when it restarts (after the boot loader): motion and
// buffer gone, outputs off, locked; the stores survive.
void Context::reboot()
{
    // registers is zeroed, which also clears the input force masks read by reportedInputs; user
    // memory is not touched.
    stopAllAndLock();
    outputs = 0;
    analogOut[0] = analogOut[1] = 0;
    overrideOn = false;
    thcOn = false;
    probeError = false;
    inputTimeout = false;
    for (Axis& a : axes)
        a.homeError = false;
    for (int32_t& r : registers)
        r = 0;
    consoleUsed = 0;
    basicRunning = false;
    connected = false;
}

// ---------------------------------------------------------------- read out

uint32_t Context::rawInputs() const
{
    // Precedence: a fixed raw value replaces everything; otherwise the scenario inputs, the
    // walking pattern and loopback are OR'd together.
    if (rawFixed)
        return rawFixedValue;
    uint32_t value = static_cast<uint32_t>(scenario.inputs);
    if (livePatterns) {
        // A lit input walks across inputs 1..8 and back, one step per 500 ms.
        const uint64_t step = (simMs / 500) % 14;
        // Steps 0..13 light bits 0..7 and then 6..1. Example: simMs 4500 gives step 9 and lights
        // bit 5.
        value |= 1U << (step < 8 ? step : 14 - step);
    }
    if (scenario.loopback)
        value |= (outputs & 0xFFFFU) << 16;
    return value;
}

uint32_t Context::reportedInputs() const
{
    // registers[40] masks inputs to zero and registers[41] forces them to one; where both are set
    // the input reads one.
    const uint32_t force0 = static_cast<uint32_t>(registers[40]);
    const uint32_t force1 = static_cast<uint32_t>(registers[41]);
    return (rawInputs() & ~force0) | force1;
}

// Precedence: a fixed value, then the scenario's reading when not negative, then the triangle wave
// when live patterns are on, else 0. Each input has its own period and phase, so the waves drift
// apart.
int32_t Context::analogInput(int n) const
{
    static const uint64_t kPeriods[4] = {8000, 11000, 13000, 17000};
    static const uint64_t kPhases[4] = {0, 2750, 6500, 12750};
    if (analogFixed[n])
        return analogFixedValue[n];
    if (scenario.analogIn[n] >= 0)
        return static_cast<int32_t>(scenario.analogIn[n]);
    return livePatterns ? triangle(simMs, kPeriods[n], kPhases[n]) : 0;
}

// Reports the profile speed only for interpolated records; waits, pulses and independent axes
// report 0.
int32_t Context::pathSpeed() const
{
    if (!run.active || (run.rec.kind != RecKind::Move && run.rec.kind != RecKind::Arc))
        return 0;
    return static_cast<int32_t>(std::llround(run.prof.v));
}

uint32_t Context::statusWord() const
{
    uint32_t s = 0;
    // An Arc marks axes 0 and 1 as interpolating, a Move only the axes it changes.
    const bool interpolating = run.active && (run.rec.kind == RecKind::Move || run.rec.kind == RecKind::Arc);
    bool homing = false;
    bool homingError = false;
    for (int i = 0; i < kAxes; ++i) {
        const Axis& a = axes[i];
        if (interpolating && (run.rec.kind == RecKind::Arc ? i < 2 : run.involved[i]))
            s |= 1U << (S_INTERPOLATION_X + i);
        if (a.vel != 0)
            s |= 1U << (S_MOVING_X + i);
        homing = homing || a.mode == AxisMode::Homing || a.mode == AxisMode::HomingSettle;
        homingError = homingError || a.homeError;
    }
    if (queue.empty() && !run.active)
        s |= 1U << S_BUFFER_EMPTY;
    if (frozen)
        s |= 1U << S_BUFFER_FROZEN;
    if (enabled)
        s |= 1U << S_ENABLE;
    if (locked)
        s |= 1U << S_LOCKED;
    if (homing)
        s |= 1U << S_HOMING;
    if (homingError)
        s |= 1U << S_HOMING_ERROR;
    if (probing)
        s |= 1U << S_PROBING;
    if (probeError)
        s |= 1U << S_PROBE_ERROR;
    if (simMs < eepromBusyUntil)
        s |= 1U << S_EEPROM_WRITING;
    if (eepromError)
        s |= 1U << S_EEPROM_ERROR;
    if (overrideOn)
        s |= 1U << S_OVERRIDE_ON;
    if (waitingInput)
        s |= 1U << S_WAITING_INPUT;
    if (inputTimeout)
        s |= 1U << S_INPUT_TIMEOUT;
    if (thcOn)
        s |= 1U << S_THC_ACTIVE;
    // overlayStatus is OR'd last, so it can set bits but never clear them.
    return s | overlayStatus;
}

uint32_t Context::extStatusWord() const
{
    uint32_t e = 0;
    for (int i = 0; i < kAxes; ++i) {
        const Axis& a = axes[i];
        if (a.dirPlus)
            e |= 1U << (E_DIRECTION_X + i);
        if (a.mode == AxisMode::Homing || a.mode == AxisMode::HomingSettle)
            e |= 1U << (E_HOMING_X + 2 * i);
        if (a.homeError)
            e |= 1U << (E_HOMING_X + 2 * i + 1);
    }
    if (txOverrun)
        e |= 1U << E_BASIC_TX_OVERRUN;
    if (rxOverrun)
        e |= 1U << E_BASIC_RX_OVERRUN;
    if (basicRunning)
        e |= 1U << E_BASIC_RUNNING;
    if (recipeChanged)
        e |= 1U << E_RECIPE_CHANGED;
    if (modbusReceived)
        e |= 1U << E_MODBUS_RECEIVED;
    if (userPrmChanged)
        e |= 1U << E_USER_PRM_CHANGED;
    // As with the status word, the overlay can only add bits.
    return e | overlayExtStatus;
}

} // namespace vb
