// The status words and the inputs as the board reports them.
#include "context.h"

#include <cmath>

namespace vb {

namespace {

// Triangle wave 0..1023 with the given period and phase (ms): deterministic,
// integer, slow enough to watch.
int32_t triangle(uint64_t t, uint64_t period, uint64_t phase)
{
    // Folds the shifted time into one period and scales the distance from the nearest end. With
    // period 8000 and phase 0, t = 2000 and t = 6000 both give 2000 * 1023 / 4000 = 511, and t =
    // 4000 peaks at 1023.
    const uint64_t u = (t + phase) % period;
    const uint64_t half = period / 2;
    const uint64_t rising = u < half ? u : period - u;
    return static_cast<int32_t>(rising * 1023 / half);
}

} // namespace

uint32_t Context::rawInputs() const
{
    // A fixed raw value replaces everything, including the scenario inputs, the pattern and
    // loopback.
    if (rawFixed)
        return rawFixedValue;
    uint32_t value = static_cast<uint32_t>(scenario.inputs);
    // The 14 steps light bits 0..7 going up and then bits 6..1 coming back. At simMs = 4500 the
    // step is 9, which lights bit 5.
    if (livePatterns) {
        // A lit input walks across inputs 1..8 and back, one step per 500 ms.
        const uint64_t step = (simMs / 500) % 14;
        value |= 1U << (step < 8 ? step : 14 - step);
    }
    // Loopback mirrors outputs 0..15 onto input bits 16..31.
    if (scenario.loopback)
        value |= (outputs & 0xFFFFU) << 16;
    return value;
}

uint32_t Context::reportedInputs() const
{
    // Register 40 clears input bits and register 41 sets them. A bit in both masks reads as set,
    // because the OR comes last.
    const uint32_t force0 = static_cast<uint32_t>(registers[40]);
    const uint32_t force1 = static_cast<uint32_t>(registers[41]);
    return (rawInputs() & ~force0) | force1;
}

int32_t Context::analogInput(int n) const
{
    static const uint64_t kPeriods[4] = {8000, 11000, 13000, 17000};
    static const uint64_t kPhases[4] = {0, 2750, 6500, 12750};
    // The sources are checked in order: a fixed value, then a non-negative scenario value, then
    // the live triangle wave, and otherwise 0.
    if (analogFixed[n])
        return analogFixedValue[n];
    if (scenario.analogIn[n] >= 0)
        return static_cast<int32_t>(scenario.analogIn[n]);
    return livePatterns ? triangle(simMs, kPeriods[n], kPhases[n]) : 0;
}

int32_t Context::pathSpeed() const
{
    // Only an active line or arc has a path speed. The profile velocity is rounded to the nearest
    // integer.
    if (!run.active || (run.rec.kind != RecKind::Move && run.rec.kind != RecKind::Arc))
        return 0;
    return static_cast<int32_t>(std::llround(run.prof.v));
}

uint32_t Context::statusWord() const
{
    uint32_t s = 0;
    const bool interpolating = run.active && (run.rec.kind == RecKind::Move || run.rec.kind == RecKind::Arc);
    bool homing = false;
    bool homingError = false;
    // An arc flags the first two axes as interpolating, while a line flags the axes it involves.
    // The moving bit follows each axis's own velocity.
    for (int i = 0; i < kAxes; ++i) {
        const Axis& a = axes[i];
        if (interpolating && (run.rec.kind == RecKind::Arc ? i < 2 : run.involved[i]))
            s |= 1U << (S_INTERPOLATION_X + i);
        if (a.vel != 0)
            s |= 1U << (S_MOVING_X + i);
        homing = homing || a.mode == AxisMode::Homing || a.mode == AxisMode::HomingSettle;
        homingError = homingError || a.homeError;
    }
    // The buffer counts as empty only when nothing is queued and no record is running.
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
    // EEPROM writing is reported until the simulated clock reaches eepromBusyUntil.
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
    // Overlay bits can only add to the computed word; they never clear a bit.
    return s | overlayStatus;
}

uint32_t Context::extStatusWord() const
{
    uint32_t e = 0;
    for (int i = 0; i < kAxes; ++i) {
        const Axis& a = axes[i];
        if (a.dirPlus)
            e |= 1U << (E_DIRECTION_X + i);
        // Each axis has two homing bits: E_HOMING_X + 2i while homing, and the next bit for a
        // homing error. Axis 2 uses offsets 4 and 5.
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
    return e | overlayExtStatus;
}

} // namespace vb
