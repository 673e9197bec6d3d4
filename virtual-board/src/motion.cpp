// One millisecond of motion: the independent axes, then the buffer's record.
#include "context.h"
#include "pulse_math.h"

namespace vb {

// Percent override as a speed factor: an override value of 150 gives 1.5, and with the override
// off the factor is 1 whatever the value.
double Context::overrideScale() const
{
    return overrideOn ? overrideValue / 100.0 : 1.0;
}

// Motion during the millisecond that ends at simMs.
void Context::stepMs()
{
    // Independent axes step before the buffered record, so a record that finishes here can hand
    // over to the next one in the same millisecond; direction bits are refreshed from velocities
    // afterwards, so a stopped axis keeps its last direction.
    const uint64_t now = simMs;
    for (Axis& a : axes)
        stepAxis(a, now);
    if (run.active)
        stepRunning(now);

    for (Axis& a : axes)
        if (a.vel != 0)
            a.dirPlus = a.vel > 0;

    // Records started here take their start positions now but first move on the next step.
    if (!run.active)
        startNextRecords();
}

// Advances one axis by its own profile; only Async motion follows the override, while homing and
// probing always run at scale 1. Positions are origin plus dir times distance, saturated to 32
// bits.
void Context::stepAxis(Axis& a, uint64_t now)
{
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
            // A homed axis holds still for kHomingSettleMs and only then reads zero.
            a.settleUntil = now + kHomingSettleMs;
            a.vel = 0;
        }
        break;
    case AxisMode::HomingSettle:
        if (now >= a.settleUntil) {
            a.pos = 0;
            a.mode = AxisMode::Idle;
        }
        break;
    case AxisMode::Probe: {
        a.prof.stepMs(1.0);
        const double travelled = a.prof.s;
        // A negative probeContactAfter never makes contact, so the probe runs to the end of its
        // profile and flags probeError. Example: origin 1000, dir -1, contact after 20000 latches
        // -19000.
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

// A Move or Arc that ends after a stop request is finished as not having reached its end.
void Context::stepRunning(uint64_t now)
{
    const Record& rec = run.rec;
    switch (rec.kind) {
    case RecKind::Move:
    case RecKind::Arc:
        run.prof.stepMs(overrideScale());
        applyMovePositions();
        if (run.prof.done)
            finishRunning(!run.prof.stopping);
        break;
    case RecKind::Wait:
        if (now >= run.until)
            finishRunning(true);
        break;
    case RecKind::WaitInput: {
        // Input numbers in the record are 1-based, so input 1 is bit 0 of the reported inputs.
        const bool level = (reportedInputs() >> (rec.v[0] - 1)) & 1U;
        if (level == (rec.v[1] != 0)) {
            finishRunning(true);
        } else if (run.hasDeadline && now >= run.until) {
            inputTimeout = true;
            if (rec.v[3] != 0)
                queue.clear(); // flag 1: a timeout abandons the rest of the buffer
            finishRunning(true);
        }
        break;
    }
    case RecKind::Pulses:
        stepPulses();
        break;
    default:
        finishRunning(true);
        break;
    }
}

// One byte of a pulse record per millisecond: a pulse on each axis of its
// low bits, towards minus when its high bit is set.
void Context::stepPulses()
{
    // run.index is the next byte to play; the record ends after its last byte.
    const uint8_t b = run.rec.bytes[run.index++];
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
    if (run.index >= run.rec.bytes.size())
        finishRunning(true);
}

// One fraction of the path drives every axis, so positions stay on the line or arc however the
// speed changes.
void Context::applyMovePositions()
{
    const Profile& p = run.prof;
    const double fraction = p.length > 0 ? p.s / p.length : 1.0;
    if (run.rec.kind == RecKind::Arc) {
        const double angle = run.angle0 + run.sweep * fraction;
        // The path length is radius times the absolute sweep, so omega works out to plus or minus
        // v over radius; the velocities below are the derivatives of the positions.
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
        // The length is the largest axis delta, so the longest axis moves at profile speed.
        // Example: deltas 3000 and 1000 at 1500 pulses/s give velocities 1500 and 500.
        axes[i].pos = clampToI32(run.start[i] + static_cast<double>(run.delta[i]) * fraction);
        axes[i].vel = p.length > 0 ? static_cast<double>(run.delta[i]) / p.length * p.v : 0;
    }
}

// Counts the record in recordsDone whether it completed or was stopped.
void Context::finishRunning(bool reachedEnd)
{
    if (run.rec.kind == RecKind::Move || run.rec.kind == RecKind::Arc) {
        // Only a completed arc snaps to its exact end point; a stopped one keeps the position it
        // reached.
        if (reachedEnd && run.rec.kind == RecKind::Arc) {
            axes[0].pos = run.rec.v[2];
            axes[1].pos = run.rec.v[3];
        }
        for (int i = 0; i < kAxes; ++i)
            if (run.involved[i] || (run.rec.kind == RecKind::Arc && i < 2))
                axes[i].vel = 0;
    }
    if (run.rec.kind == RecKind::Pulses)
        for (Axis& a : axes)
            a.vel = 0;
    if (run.rec.kind == RecKind::WaitInput)
        waitingInput = false;
    run.active = false;
    ++recordsDone;
}

} // namespace vb
