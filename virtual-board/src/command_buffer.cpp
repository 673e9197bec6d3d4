// The board's command buffer: records queue up, and each starts when the
// one before has finished and its axes are free.
#include "context.h"
#include "pulse_math.h"

#include <algorithm>

namespace vb {

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

int Context::freeRecords() const
{
    const int64_t used = static_cast<int64_t>(queue.size()) + (run.active ? 1 : 0);
    return static_cast<int>(std::max<int64_t>(0, scenario.bufferSize - used));
}

bool Context::enqueue(Record rec)
{
    if (freeRecords() <= 0)
        return false;
    queue.push_back(std::move(rec));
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
    if (run.rec.kind == RecKind::Arc)
        return axis < 2;
    if (run.rec.kind == RecKind::Pulses)
        return true;
    return run.rec.kind == RecKind::Move && run.involved[axis];
}

void Context::startNextRecords()
{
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
    switch (rec.kind) {
    case RecKind::Move:
        return startMove(rec);
    case RecKind::Arc:
        return startArc(rec);
    case RecKind::Wait:
        return startWait(rec);
    case RecKind::WaitInput:
        return startWaitInput(rec);
    case RecKind::Pulses:
        return startPulses(rec);
    case RecKind::Output:
    case RecKind::OutputAll:
    case RecKind::Analog:
    case RecKind::UserMem:
    case RecKind::OverrideState:
    case RecKind::ThcState:
        applySetting(rec);
        ++recordsDone;
        return true;
    }
    return true;
}

Running& Context::beginRunning(const Record& rec)
{
    run = Running{};
    run.active = true;
    run.rec = rec;
    return run;
}

bool Context::startMove(const Record& rec)
{
    int32_t start[kAxes];
    int64_t delta[kAxes];
    bool involved[kAxes];
    double length = 0;
    for (int i = 0; i < kAxes; ++i) {
        start[i] = axes[i].pos;
        const bool on = inMask(rec.mask, i);
        const int64_t target = !on ? start[i] : rec.relative ? int64_t{start[i]} + rec.v[i] : int64_t{rec.v[i]};
        delta[i] = target - start[i];
        involved[i] = delta[i] != 0;
        if (involved[i] && axes[i].mode != AxisMode::Idle)
            return false;
        length = std::max(length, static_cast<double>(std::llabs(delta[i])));
    }
    if (length <= 0) {
        ++recordsDone;
        return true;
    }
    beginRunning(rec);
    std::copy(start, start + kAxes, run.start);
    std::copy(delta, delta + kAxes, run.delta);
    std::copy(involved, involved + kAxes, run.involved);
    const double limit = static_cast<double>(scenario.maxFrequency);
    if (rec.move == MoveKind::Ramp) {
        run.prof.start(length, std::max(rec.speed, rec.endSpeed), limit, false);
        run.prof.linear = true;
        run.prof.vStart = rec.speed;
        run.prof.vEnd = rec.endSpeed;
    } else {
        run.prof.start(length, rec.speed, limit, rec.move == MoveKind::Profile);
    }
    return true;
}

// A circle arc on X and Y from where they stand, around (v[0], v[1]) to
// (v[2], v[3]); v[4] set: clockwise.
bool Context::startArc(const Record& rec)
{
    if (axes[0].mode != AxisMode::Idle || axes[1].mode != AxisMode::Idle)
        return false;
    const double sx = axes[0].pos, sy = axes[1].pos;
    const double cx = rec.v[0], cy = rec.v[1], ex = rec.v[2], ey = rec.v[3];
    const double radius = std::hypot(sx - cx, sy - cy);
    const double a0 = std::atan2(sy - cy, sx - cx);
    const double a1 = std::atan2(ey - cy, ex - cx);
    double sweep = a1 - a0;
    const bool clockwise = rec.v[4] != 0;
    if (clockwise) {
        while (sweep >= 0)
            sweep -= 2 * kPi;
    } else {
        while (sweep <= 0)
            sweep += 2 * kPi;
    }
    beginRunning(rec);
    run.cx = cx;
    run.cy = cy;
    run.radius = radius;
    run.angle0 = a0;
    run.sweep = sweep;
    run.prof.start(radius * std::fabs(sweep), rec.speed, static_cast<double>(scenario.maxFrequency), true);
    if (run.prof.done)
        finishRunning(true);
    return true;
}

bool Context::startWait(const Record& rec)
{
    beginRunning(rec);
    run.until = simMs + static_cast<uint64_t>(rec.v[0]);
    if (rec.v[0] <= 0)
        finishRunning(true);
    return true;
}

// Input v[0] at level v[1], for at most v[2] ms (none when 0).
bool Context::startWaitInput(const Record& rec)
{
    run = Running{};
    run.rec = rec;
    inputTimeout = false;
    const bool level = (reportedInputs() >> (rec.v[0] - 1)) & 1U;
    if (level == (rec.v[1] != 0)) {
        ++recordsDone;
        return true;
    }
    run.active = true;
    waitingInput = true;
    run.hasDeadline = rec.v[2] > 0;
    run.until = simMs + static_cast<uint64_t>(std::max(rec.v[2], 0));
    return true;
}

bool Context::startPulses(const Record& rec)
{
    for (int i = 0; i < kAxes; ++i)
        if (axes[i].mode != AxisMode::Idle)
            return false;
    beginRunning(rec);
    return true;
}

// The records that take no time: an output, the outputs, an analog output,
// a user memory cell, the override or the height control turned on or off.
void Context::applySetting(const Record& rec)
{
    switch (rec.kind) {
    case RecKind::Output:
        if (rec.v[1] != 0)
            outputs |= 1U << (rec.v[0] - 1);
        else
            outputs &= ~(1U << (rec.v[0] - 1));
        break;
    case RecKind::OutputAll:
        outputs = static_cast<uint32_t>(rec.v[0]);
        break;
    case RecKind::Analog:
        analogOut[rec.v[0] - 1] = rec.v[1];
        break;
    case RecKind::UserMem:
        if (rec.v[0] >= 0 && static_cast<size_t>(rec.v[0]) < userMemory.size())
            userMemory[rec.v[0]] = rec.v[1];
        markStoreDirty();
        break;
    case RecKind::OverrideState:
        overrideOn = rec.v[0] != 0;
        break;
    case RecKind::ThcState:
        thcOn = rec.v[0] != 0;
        break;
    default:
        break;
    }
}

} // namespace vb
