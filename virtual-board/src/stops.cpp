// Stopping: one axis, a slow stop by mask, everything at once, a reboot.
#include "context.h"
#include "pulse_math.h"

namespace vb {

void Context::abortIndependent(int axis)
{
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

} // namespace vb
