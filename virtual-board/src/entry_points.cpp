// The 69 driver entry points. Each one is declared from the shared list (so
// a prototype that drifts from the header does not compile) and written by
// hand. They never call one another: shared work lives in Context.
#include "call.h"
#include "dialog_notice.h"

#include <algorithm>
#include <cstdlib>

// Windows builds export the entry points through their .def file.
#if defined(_WIN32)
#define VB_EXPORT
#else
// Default visibility keeps the entry points exported when the rest of the library is built with
// hidden symbols.
#define VB_EXPORT __attribute__((visibility("default")))
#endif
// The platform's calling convention, unless the build names one (a 32-bit
// build whose entry points pop their own arguments, as a Windows library's may).
#ifndef ORBA2_CALLING_CONVENTION
#define ORBA2_CALLING_CONVENTION
#endif
#define VB_DECLARE(name, group, params) extern "C" VB_EXPORT orba_i32 ORBA2_CALLING_CONVENTION name params;
ORBA2_ENTRY_POINTS(VB_DECLARE)
#undef VB_DECLARE

#define VB_ENTRY(name) extern "C" VB_EXPORT orba_i32 ORBA2_CALLING_CONVENTION name
#define VB_EP(name) vb::Ep::k##name

using vb::Bytes;
using vb::Call;
using vb::Context;
using vb::MoveKind;
using vb::Needs;
using vb::RecKind;
using vb::Record;

namespace {

// Five bits, X to B, one for each of the kAxes axes; higher bits of any caller's mask are dropped.
constexpr uint32_t kAxisMask = 0x1F;

// Both bounds are inclusive and the comparison is done in 64 bits, so bounds derived from a store
// size cannot overflow. With an empty store the upper bound is -1, and no cell passes.
bool inRange(int64_t v, int64_t lo, int64_t hi)
{
    return v >= lo && v <= hi;
}

// The library's dialogs do not exist here: say so on stderr, and in a box
// once the board is unlocked again (the box runs a nested event loop whose
// ticks call back into the board).
template <class... Args>
orba_i32 dialog(vb::Ep ep, const char* name, const Args&... args)
{
    bool available = false;
    orba_i32 result = 0;
    int64_t closeAfterMs = 0;
    bool ignoreQuit = false;
    {
        Call c(ep, args...);
        available = c.gate(Needs::Library);
        closeAfterMs = c.ctx().scenario.dialogMs;
        ignoreQuit = c.ctx().scenario.dialogsIgnoreQuit != 0;
        if (available)
            vb::warn(std::string(name) + " is not available on the virtual board");
        // Dialog entry points return finish(0) whether or not the notice is shown.
        result = c.finish(0);
    }
    if (available)
        vb::noticeMissingDialog(name, closeAfterMs, ignoreQuit);
    return result;
}

// Buffered move of the given kind. relative: v holds distances.
orba_i32 bufferedMove(Call& c, MoveKind kind, bool relative, uint32_t mask, orba_i32 speed, orba_i32 endSpeed,
                      const orba_i32 (&v)[5])
{
    Context& ctx = c.ctx();
    // Refused when the gate fails, when motion is not allowed (locked or disabled), or when either
    // speed is 0 or less. Profile and constant-speed moves pass the same speed twice, so only
    // ramps can carry two different speeds.
    if (!c.gate(Needs::Board) || !ctx.motionAllowed() || speed <= 0 || endSpeed <= 0)
        return c.finish(0);
    Record rec;
    rec.kind = RecKind::Move;
    rec.move = kind;
    rec.relative = relative;
    rec.mask = static_cast<int32_t>(mask & kAxisMask);
    rec.speed = speed;
    rec.endSpeed = endSpeed;
    // All five values are copied, including those of axes outside the mask.
    std::copy(v, v + 5, rec.v);
    return c.finish(ctx.enqueue(std::move(rec)) ? 1 : 0);
}

// Used for non-motion records, so unlike bufferedMove it does not check motionAllowed: these
// records queue even while the board is locked. The arguments fill v[0..4] in order, and callers
// run the gate before calling it.
orba_i32 enqueueSimple(Call& c, RecKind kind, orba_i32 a, orba_i32 b = 0, orba_i32 d = 0, orba_i32 e = 0,
                       orba_i32 f = 0)
{
    Record rec;
    rec.kind = kind;
    rec.v[0] = a;
    rec.v[1] = b;
    rec.v[2] = d;
    rec.v[3] = e;
    rec.v[4] = f;
    return c.finish(c.ctx().enqueue(std::move(rec)) ? 1 : 0);
}

bool flushLocal(Context& ctx)
{
    if (ctx.local.empty())
        return true;
    // All or nothing: with 16 moves gathered and only 10 free records, nothing is sent and all 16
    // stay local. An empty local buffer succeeds even while motion is not allowed.
    if (!ctx.motionAllowed() || static_cast<size_t>(ctx.freeRecords()) < ctx.local.size())
        return false;
    for (Record& r : ctx.local)
        ctx.enqueue(std::move(r));
    ctx.local.clear();
    return true;
}

orba_i32 localMove(Call& c, bool relative, uint32_t mask, orba_i32 speed, const orba_i32 (&v)[5], orba_i32* localCount)
{
    Context& ctx = c.ctx();
    if (!c.gate(Needs::Board) || !ctx.motionAllowed() || speed <= 0)
        return c.finish(0);
    // The library gathers moves and sends them in one exchange when its local
    // buffer is full or on _ORBA_FlushLocalBuf.
    if (ctx.local.size() >= static_cast<size_t>(vb::kLocalBufferSize) && !flushLocal(ctx))
        return c.finish(0);
    Record rec;
    rec.kind = RecKind::Move;
    // Local moves are always constant-speed, with the end speed equal to the speed.
    rec.move = MoveKind::ConstSpeed;
    rec.relative = relative;
    rec.mask = static_cast<int32_t>(mask & kAxisMask);
    rec.speed = speed;
    rec.endSpeed = speed;
    std::copy(v, v + 5, rec.v);
    ctx.local.push_back(std::move(rec));
    // The count is taken after the push, so it runs from 1 to 16; when a full buffer was flushed
    // first, the 17th move reports 1.
    if (localCount != nullptr) {
        *localCount = static_cast<orba_i32>(ctx.local.size());
        c.out(*localCount);
    }
    return c.finish(1);
}

orba_i32 asyncMove(Call& c, bool relative, uint32_t mask, orba_i32 startSpeed, orba_i32 speed, orba_i32 value)
{
    Context& ctx = c.ctx();
    mask &= kAxisMask;
    if (!c.gate(Needs::Board) || !ctx.motionAllowed() || mask == 0 || speed <= 0)
        return c.finish(0);
    // Every masked axis is checked before any of them starts, so a busy axis refuses the whole
    // call and nothing moves.
    for (int i = 0; i < vb::kAxes; ++i)
        if ((mask >> i) & 1U && ctx.axisBusy(i))
            return c.finish(0);
    for (int i = 0; i < vb::kAxes; ++i) {
        if (!((mask >> i) & 1U))
            continue;
        vb::Axis& a = ctx.axes[i];
        // The target is formed in 64 bits: at position 100, a relative value of -300 gives target
        // -200, distance -300, direction -1 and a 300-pulse profile. An axis with distance 0 stays
        // idle and the call still succeeds.
        const int64_t target = relative ? int64_t{a.pos} + value : int64_t{value};
        const int64_t distance = target - a.pos;
        if (distance == 0)
            continue;
        a.origin = a.pos;
        a.dir = distance > 0 ? 1 : -1;
        a.prof.start(static_cast<double>(std::llabs(distance)), speed, static_cast<double>(ctx.scenario.maxFrequency),
                     true, std::max(startSpeed, 0));
        a.mode = vb::AxisMode::Async;
    }
    return c.finish(1);
}

bool startProbe(Context& ctx, orba_i32 axisMask, orba_i32 direction, orba_i32 input, orba_i32 contactType,
                orba_i32 maxTravel, orba_i32 speed)
{
    const uint32_t mask = static_cast<uint32_t>(axisMask) & kAxisMask;
    if (!ctx.motionAllowed() || mask == 0 || (direction != 1 && direction != -1) || !inRange(input, 1, 32) ||
        !inRange(contactType, 0, 1) || maxTravel <= 0 || speed <= 0)
        return false;
    // Only the lowest axis in the mask probes: mask 0b00110 selects axis 1 (Y). The loop always
    // stops because the mask was checked non-zero above.
    int axis = 0;
    while (!((mask >> axis) & 1U))
        ++axis;
    if (ctx.axisBusy(axis))
        return false;
    vb::Axis& a = ctx.axes[axis];
    a.origin = a.pos;
    a.dir = direction;
    a.prof.start(maxTravel, speed, static_cast<double>(ctx.scenario.maxFrequency), true);
    a.mode = vb::AxisMode::Probe;
    ctx.probing = true;
    ctx.probeError = false;
    // The contact distance is copied from the scenario for this run; probeResult is not cleared
    // here.
    ctx.probeContactAfter = ctx.scenario.probeContactAfter;
    return true;
}

} // namespace

// ---------------------------------------------------------------- library

VB_ENTRY(_ORBA_GetDLLVersion)(orba_i32* version)
{
    Call c(VB_EP(_ORBA_GetDLLVersion), version);
    if (!c.gate(Needs::Library) || version == nullptr)
        return c.finish(0);
    return c.answer(version, static_cast<orba_i32>(c.ctx().scenario.dllVersion));
}

VB_ENTRY(_ORBA_SetVerboseMode)(orba_i32 mode)
{
    Call c(VB_EP(_ORBA_SetVerboseMode), mode);
    if (!c.gate(Needs::Library))
        return c.finish(0);
    c.ctx().verboseMode = mode; // non-zero: every call is also printed on stderr
    return c.finish(1);
}

VB_ENTRY(_ORBA_SetSimulationMode)(orba_i32 mode)
{
    Call c(VB_EP(_ORBA_SetSimulationMode), mode);
    if (!c.gate(Needs::Library))
        return c.finish(0);
    c.ctx().simulationMode = mode; // remembered only: this board is always simulated
    return c.finish(1);
}

VB_ENTRY(_ORBA_Connect)(orba_i32 boardIndex)
{
    Call c(VB_EP(_ORBA_Connect), boardIndex);
    Context& ctx = c.ctx();
    // Only board index 0 exists.
    if (!c.gate(Needs::Library) || boardIndex != 0)
        return c.finish(0);
    // An unplugged board, or one still inside its silent time after a switch to the boot loader,
    // refuses the connection and also clears any previous one.
    if (!ctx.plugged || ctx.simMs < ctx.silentUntil) {
        ctx.connected = false;
        return c.finish(0);
    }
    ctx.connected = true;
    return c.finish(1);
}

VB_ENTRY(_ORBA_Disconnect)(void)
{
    Call c(VB_EP(_ORBA_Disconnect));
    if (!c.gate(Needs::Library))
        return c.finish(0);
    c.ctx().connected = false;
    // The store is written out at once, without waiting for flushStoreIfDue.
    c.ctx().flushStore();
    return c.finish(1);
}

VB_ENTRY(_ORBA_SetUserApplicationID)(orba_i32 applicationId)
{
    Call c(VB_EP(_ORBA_SetUserApplicationID), applicationId);
    if (!c.gate(Needs::Library))
        return c.finish(0);
    c.ctx().applicationId = applicationId;
    return c.finish(1);
}

VB_ENTRY(_ORBA_ConfigPrompt)(orba_i32 mode)
{
    Call c(VB_EP(_ORBA_ConfigPrompt), mode);
    // The virtual board has nothing to configure: the prompt succeeds at once.
    return c.finish(c.gate(Needs::Library) ? 1 : 0);
}

// ---------------------------------------------------------------- status

VB_ENTRY(_ORBA_ErrorReset)(orba_i32 mask)
{
    Call c(VB_EP(_ORBA_ErrorReset), mask);
    Context& ctx = c.ctx();
    if (!c.gate(Needs::Board))
        return c.finish(0);
    // Mask bits name status word bits; bit 9 (no lamp) clears the notifications.
    const uint32_t m = static_cast<uint32_t>(mask);
    // Mask 0x900 (bits 8 and 11) unlocks the board and clears every axis's homing error; bits not
    // tested here have no effect, and any mask, 0 included, returns 1.
    if (m & (1U << vb::S_LOCKED))
        ctx.locked = false;
    if (m & (1U << 9))
        ctx.txOverrun = ctx.rxOverrun = ctx.recipeChanged = ctx.modbusReceived = ctx.userPrmChanged = false;
    if (m & (1U << vb::S_HOMING_ERROR))
        for (vb::Axis& a : ctx.axes)
            a.homeError = false;
    if (m & (1U << vb::S_PROBE_ERROR))
        ctx.probeError = false;
    if (m & (1U << vb::S_EEPROM_ERROR))
        ctx.eepromError = false;
    if (m & (1U << vb::S_INPUT_TIMEOUT))
        ctx.inputTimeout = false;
    return c.finish(1);
}

VB_ENTRY(_ORBA_GetBoardStatus)(orba_i32 selector, orba_i32* values)
{
    Call c(VB_EP(_ORBA_GetBoardStatus), selector, values);
    Context& ctx = c.ctx();
    // values may be null only when no answered bit is selected.
    const uint32_t sel = static_cast<uint32_t>(selector) & SEL_ALL_ANSWERED;
    if (!c.gate(Needs::Board) || (sel != 0 && values == nullptr))
        return c.finish(0);
    int n = 0;
    for (int bit = 0; bit < 23; ++bit) {
        if (!((sel >> bit) & 1U))
            continue;
        orba_i32 v = 0;
        // A selected bit with no case here still takes a slot and receives 0.
        switch (bit) {
        case 0:
            v = static_cast<orba_i32>(ctx.statusWord());
            break;
        case 1:
            v = ctx.freeRecords();
            break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            v = ctx.axes[bit - 2].pos;
            break;
        case 7:
            v = static_cast<orba_i32>(ctx.reportedInputs());
            break;
        case 8:
            v = ctx.probeResult;
            break;
        case 9:
        case 10:
        case 11:
        case 12:
            v = ctx.analogInput(bit - 9);
            break;
        case 13:
            v = ctx.thcTarget;
            break;
        case 14:
            v = ctx.keyboard;
            break;
        case 15:
            v = ctx.encoder;
            break;
        case 16:
            v = ctx.pathSpeed();
            break; // speed of the running buffered move, pulses/s
        case 17:
            v = static_cast<orba_i32>(ctx.recordsDone);
            break; // records executed since power-up
        case 20:
        case 21:
            v = ctx.analogOut[bit - 20];
            break;
        case 22:
            v = static_cast<orba_i32>(ctx.extStatusWord());
            break;
        default:
            break;
        }
        // Answers are packed in ascending bit order with no gaps: bits 0, 2 and 7 fill values[0]
        // with the status word, values[1] with X's position and values[2] with the inputs.
        values[n++] = v;
        c.out(v);
    }
    return c.finish(1);
}

VB_ENTRY(_ORBA_GetSysInfo)(orba_i32 fieldMask, orba_i32* values)
{
    Call c(VB_EP(_ORBA_GetSysInfo), fieldMask, values);
    const vb::Scenario& s = c.ctx().scenario;
    const uint32_t mask = static_cast<uint32_t>(fieldMask) & SYSINFO_ALL_FIELDS;
    if (!c.gate(Needs::Board) || (mask != 0 && values == nullptr))
        return c.finish(0);
    // Array index equals field bit; the answers are packed in ascending bit order as in
    // _ORBA_GetBoardStatus.
    const int64_t fields[15] = {s.bufferSize,      s.maxFrequency,    s.firmwareMajor, s.firmwareMinor,
                                s.bootloaderMajor, s.bootloaderMinor, s.boardVersion,  s.eepromSize,
                                s.userMemoryCells, s.analogOutputs,   s.analogInputs,  s.dacResolution,
                                s.adcResolution,   s.digitalOutputs,  s.digitalInputs};
    int n = 0;
    for (int bit = 0; bit < 15; ++bit) {
        if ((mask >> bit) & 1U) {
            values[n] = static_cast<orba_i32>(fields[bit]);
            c.out(values[n++]);
        }
    }
    return c.finish(1);
}

VB_ENTRY(_ORBA_GetExecTime)(orba_i32* microseconds)
{
    Call c(VB_EP(_ORBA_GetExecTime), microseconds);
    if (!c.gate(Needs::Board) || microseconds == nullptr)
        return c.finish(0);
    return c.answer(microseconds, static_cast<orba_i32>(c.ctx().scenario.callLatencyUs)); // the simulated link
}

VB_ENTRY(_ORBA_GetBufferStatus)(orba_i32* freeRecords)
{
    Call c(VB_EP(_ORBA_GetBufferStatus), freeRecords);
    if (!c.gate(Needs::Board) || freeRecords == nullptr)
        return c.finish(0);
    return c.answer(freeRecords, c.ctx().freeRecords());
}

// ---------------------------------------------------------------- outputs, inputs, analog

VB_ENTRY(_ORBA_SetOutputAll)(orba_i32 outputMask)
{
    Call c(VB_EP(_ORBA_SetOutputAll), outputMask);
    if (!c.gate(Needs::Board))
        return c.finish(0);
    // Applied at once, unlike _ORBA_SetOutputAllBuf, which queues a record.
    c.ctx().outputs = static_cast<uint32_t>(outputMask);
    return c.finish(1);
}

VB_ENTRY(_ORBA_SetOutput)(orba_i32 output, orba_i32 state)
{
    Call c(VB_EP(_ORBA_SetOutput), output, state);
    if (!c.gate(Needs::Board) || !inRange(output, 1, 32))
        return c.finish(0);
    // Outputs are numbered from 1: output 3 is bit 2 (0x4).
    const uint32_t bit = 1U << (output - 1);
    uint32_t& outputs = c.ctx().outputs;
    outputs = state != 0 ? outputs | bit : outputs & ~bit;
    return c.finish(1);
}

VB_ENTRY(_ORBA_GetOutputAll)(orba_i32* outputMask)
{
    Call c(VB_EP(_ORBA_GetOutputAll), outputMask);
    if (!c.gate(Needs::Board) || outputMask == nullptr)
        return c.finish(0);
    return c.answer(outputMask, static_cast<orba_i32>(c.ctx().outputs));
}

VB_ENTRY(_ORBA_GetInput)(orba_i32 input, orba_i32* state)
{
    Call c(VB_EP(_ORBA_GetInput), input, state);
    if (!c.gate(Needs::Board) || !inRange(input, 1, 32) || state == nullptr)
        return c.finish(0);
    // Input n is bit n - 1 of the reported inputs, the same word _ORBA_GetInputAll returns.
    return c.answer(state, static_cast<orba_i32>((c.ctx().reportedInputs() >> (input - 1)) & 1U));
}

VB_ENTRY(_ORBA_GetInputAll)(orba_i32* inputMask)
{
    Call c(VB_EP(_ORBA_GetInputAll), inputMask);
    if (!c.gate(Needs::Board) || inputMask == nullptr)
        return c.finish(0);
    return c.answer(inputMask, static_cast<orba_i32>(c.ctx().reportedInputs()));
}

VB_ENTRY(_ORBA_GetAnalog)(orba_i32 input, orba_i32* value)
{
    Call c(VB_EP(_ORBA_GetAnalog), input, value);
    // The range comes from the scenario's count of analog inputs, and analogInput takes the
    // 0-based index.
    if (!c.gate(Needs::Board) || !inRange(input, 1, c.ctx().scenario.analogInputs) || value == nullptr)
        return c.finish(0);
    return c.answer(value, c.ctx().analogInput(input - 1));
}

VB_ENTRY(_ORBA_SetAnalog)(orba_i32 output, orba_i32 value)
{
    Call c(VB_EP(_ORBA_SetAnalog), output, value);
    if (!c.gate(Needs::Board) || !inRange(output, 1, c.ctx().scenario.analogOutputs) || !inRange(value, 0, 1023))
        return c.finish(0);
    c.ctx().analogOut[output - 1] = value;
    return c.finish(1);
}

VB_ENTRY(_ORBA_SetOverrideValue)(orba_i32 percent)
{
    Call c(VB_EP(_ORBA_SetOverrideValue), percent);
    // 1 to 1000 percent; 0 is refused.
    if (!c.gate(Needs::Board) || !inRange(percent, 1, 1000))
        return c.finish(0);
    c.ctx().overrideValue = percent;
    return c.finish(1);
}

VB_ENTRY(_ORBA_GetOverrideValue)(orba_i32* percent)
{
    Call c(VB_EP(_ORBA_GetOverrideValue), percent);
    if (!c.gate(Needs::Board) || percent == nullptr)
        return c.finish(0);
    return c.answer(percent, c.ctx().overrideValue);
}

VB_ENTRY(_ORBA_SetTHCTarget)(orba_i32 target)
{
    Call c(VB_EP(_ORBA_SetTHCTarget), target);
    if (!c.gate(Needs::Board) || !inRange(target, 0, 1023))
        return c.finish(0);
    c.ctx().thcTarget = target;
    return c.finish(1);
}

// ---------------------------------------------------------------- buffered non-motion records

VB_ENTRY(_ORBA_SetOverrideStateBuf)(orba_i32 state)
{
    Call c(VB_EP(_ORBA_SetOverrideStateBuf), state);
    if (!c.gate(Needs::Board))
        return c.finish(0);
    // Queued as a record rather than applied now; the state is stored as 0 or 1 in v[0].
    return enqueueSimple(c, RecKind::OverrideState, state != 0);
}

VB_ENTRY(_ORBA_SetOutputBuf)(orba_i32 output, orba_i32 state)
{
    Call c(VB_EP(_ORBA_SetOutputBuf), output, state);
    if (!c.gate(Needs::Board) || !inRange(output, 1, 32))
        return c.finish(0);
    return enqueueSimple(c, RecKind::Output, output, state != 0);
}

VB_ENTRY(_ORBA_SetOutputAllBuf)(orba_i32 outputMask)
{
    Call c(VB_EP(_ORBA_SetOutputAllBuf), outputMask);
    if (!c.gate(Needs::Board))
        return c.finish(0);
    return enqueueSimple(c, RecKind::OutputAll, outputMask);
}

VB_ENTRY(_ORBA_SetAnalogBuf)(orba_i32 output, orba_i32 value)
{
    Call c(VB_EP(_ORBA_SetAnalogBuf), output, value);
    if (!c.gate(Needs::Board) || !inRange(output, 1, c.ctx().scenario.analogOutputs) || !inRange(value, 0, 1023))
        return c.finish(0);
    return enqueueSimple(c, RecKind::Analog, output, value);
}

VB_ENTRY(_ORBA_WaitBuf)(orba_i32 value)
{
    Call c(VB_EP(_ORBA_WaitBuf), value);
    // Negative times are refused, and 0 is accepted.
    if (!c.gate(Needs::Board) || value < 0)
        return c.finish(0);
    return enqueueSimple(c, RecKind::Wait, value); // milliseconds
}

VB_ENTRY(_ORBA_WaitInputStateBuf)(orba_i32 input, orba_i32 state, orba_i32 timeout, orba_i32 flag1, orba_i32 flag2)
{
    Call c(VB_EP(_ORBA_WaitInputStateBuf), input, state, timeout, flag1, flag2);
    if (!c.gate(Needs::Board) || !inRange(input, 1, 32))
        return c.finish(0);
    // timeout in ms, 0 or less waits for ever; flag1: a timeout also clears
    // the rest of the buffer; flag2 is accepted and has no effect here.
    return enqueueSimple(c, RecKind::WaitInput, input, state != 0, timeout, flag1, flag2);
}

VB_ENTRY(_ORBA_WriteUserMemBuf)(orba_i32 cell, orba_i32 value)
{
    Call c(VB_EP(_ORBA_WriteUserMemBuf), cell, value);
    // Bounded by the scenario's cell count, while _ORBA_WriteUserMem is bounded by the size of the
    // store itself.
    if (!c.gate(Needs::Board) || !inRange(cell, 0, c.ctx().scenario.userMemoryCells - 1))
        return c.finish(0);
    return enqueueSimple(c, RecKind::UserMem, cell, value);
}

VB_ENTRY(_ORBA_SetTHCStateBuf)(orba_i32 state, orba_i32 flag)
{
    Call c(VB_EP(_ORBA_SetTHCStateBuf), state, flag);
    if (!c.gate(Needs::Board))
        return c.finish(0);
    return enqueueSimple(c, RecKind::ThcState, state != 0, flag);
}

VB_ENTRY(_ORBA_FreezeBuf)(void)
{
    Call c(VB_EP(_ORBA_FreezeBuf));
    if (!c.gate(Needs::Board))
        return c.finish(0);
    c.ctx().frozen = true; // the running record ends, no new one starts
    return c.finish(1);
}

VB_ENTRY(_ORBA_Unfreeze)(void)
{
    Call c(VB_EP(_ORBA_Unfreeze));
    if (!c.gate(Needs::Board))
        return c.finish(0);
    c.ctx().frozen = false;
    // While a record is still active, nothing is started here.
    if (!c.ctx().run.active)
        c.ctx().startNextRecords();
    return c.finish(1);
}

// ---------------------------------------------------------------- motion

VB_ENTRY(_ORBA_MoveProfileRelBuf)
(orba_i32 speed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b, orba_i32 reserved)
{
    Call c(VB_EP(_ORBA_MoveProfileRelBuf), speed, x, y, z, a, b, reserved);
    const orba_i32 v[5] = {x, y, z, a, b};
    // This call takes no axis mask: it is built from the non-zero distances, so x 0, y 5, z -3
    // gives 0b110 (Y and Z).
    uint32_t mask = 0;
    for (int i = 0; i < 5; ++i)
        if (v[i] != 0)
            mask |= 1U << i;
    return bufferedMove(c, MoveKind::Profile, true, mask, speed, speed, v);
}

VB_ENTRY(_ORBA_MoveProfileAbsBuf)
(orba_i32 axisMask, orba_i32 speed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b, orba_i32 reserved)
{
    Call c(VB_EP(_ORBA_MoveProfileAbsBuf), axisMask, speed, x, y, z, a, b, reserved);
    return bufferedMove(c, MoveKind::Profile, false, static_cast<uint32_t>(axisMask), speed, speed, {x, y, z, a, b});
}

VB_ENTRY(_ORBA_MoveSpeedRelBuf)
(orba_i32 axisMask, orba_i32 speed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b, orba_i32 reserved)
{
    Call c(VB_EP(_ORBA_MoveSpeedRelBuf), axisMask, speed, x, y, z, a, b, reserved);
    return bufferedMove(c, MoveKind::ConstSpeed, true, static_cast<uint32_t>(axisMask), speed, speed, {x, y, z, a, b});
}

VB_ENTRY(_ORBA_MoveSpeedAbsBuf)
(orba_i32 axisMask, orba_i32 speed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b, orba_i32 reserved)
{
    Call c(VB_EP(_ORBA_MoveSpeedAbsBuf), axisMask, speed, x, y, z, a, b, reserved);
    return bufferedMove(c, MoveKind::ConstSpeed, false, static_cast<uint32_t>(axisMask), speed, speed, {x, y, z, a, b});
}

VB_ENTRY(_ORBA_MoveSpeedRelLocalBuf)
(orba_i32 axisMask, orba_i32 speed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b, orba_i32* localCount)
{
    Call c(VB_EP(_ORBA_MoveSpeedRelLocalBuf), axisMask, speed, x, y, z, a, b, localCount);
    return localMove(c, true, static_cast<uint32_t>(axisMask), speed, {x, y, z, a, b}, localCount);
}

VB_ENTRY(_ORBA_MoveSpeedAbsLocalBuf)
(orba_i32 axisMask, orba_i32 speed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b, orba_i32* localCount)
{
    Call c(VB_EP(_ORBA_MoveSpeedAbsLocalBuf), axisMask, speed, x, y, z, a, b, localCount);
    return localMove(c, false, static_cast<uint32_t>(axisMask), speed, {x, y, z, a, b}, localCount);
}

VB_ENTRY(_ORBA_FlushLocalBuf)(void)
{
    Call c(VB_EP(_ORBA_FlushLocalBuf));
    if (!c.gate(Needs::Board))
        return c.finish(0);
    return c.finish(flushLocal(c.ctx()) ? 1 : 0);
}

VB_ENTRY(_ORBA_RampUpAbsBuf)
(orba_i32 axisMask, orba_i32 startSpeed, orba_i32 endSpeed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b)
{
    Call c(VB_EP(_ORBA_RampUpAbsBuf), axisMask, startSpeed, endSpeed, x, y, z, a, b);
    // Ramp up and ramp down build the same record; only the two speeds given set which way the
    // speed changes, for example 1000 to 4000 rises.
    return bufferedMove(c, MoveKind::Ramp, false, static_cast<uint32_t>(axisMask), startSpeed, endSpeed,
                        {x, y, z, a, b});
}

VB_ENTRY(_ORBA_RampDownAbsBuf)
(orba_i32 axisMask, orba_i32 startSpeed, orba_i32 endSpeed, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b)
{
    Call c(VB_EP(_ORBA_RampDownAbsBuf), axisMask, startSpeed, endSpeed, x, y, z, a, b);
    return bufferedMove(c, MoveKind::Ramp, false, static_cast<uint32_t>(axisMask), startSpeed, endSpeed,
                        {x, y, z, a, b});
}

VB_ENTRY(_ORBA_MoveArcXYBuf)
(orba_i32 speed, orba_i32 centreX, orba_i32 centreY, orba_i32 endX, orba_i32 endY, orba_i32 clockwise)
{
    Call c(VB_EP(_ORBA_MoveArcXYBuf), speed, centreX, centreY, endX, endY, clockwise);
    if (!c.gate(Needs::Board) || !c.ctx().motionAllowed() || speed <= 0)
        return c.finish(0);
    // The arc uses X and Y only, so the record's mask stays 0; clockwise is stored as 0 or 1 in
    // v[4].
    Record rec;
    rec.kind = RecKind::Arc;
    rec.speed = speed;
    rec.v[0] = centreX;
    rec.v[1] = centreY;
    rec.v[2] = endX;
    rec.v[3] = endY;
    rec.v[4] = clockwise != 0;
    return c.finish(c.ctx().enqueue(std::move(rec)) ? 1 : 0);
}

VB_ENTRY(_ORBA_PushPulsesData)(orba_i32 count, const orba_u8* data)
{
    Call c(VB_EP(_ORBA_PushPulsesData), count, Bytes{data, count, vb::kMaxPulseBytes});
    if (!c.gate(Needs::Board) || !c.ctx().motionAllowed() || data == nullptr || !inRange(count, 1, vb::kMaxPulseBytes))
        return c.finish(0);
    // One byte per millisecond: bits 0..4 step X..B, bit 7 set steps backwards.
    Record rec;
    rec.kind = RecKind::Pulses;
    // Up to 64 bytes per call, so one record covers at most 64 ms of steps.
    rec.bytes.assign(data, data + count);
    return c.finish(c.ctx().enqueue(std::move(rec)) ? 1 : 0);
}

VB_ENTRY(_ORBA_UpdateSpeed)(orba_i32 speed)
{
    Call c(VB_EP(_ORBA_UpdateSpeed), speed);
    Context& ctx = c.ctx();
    if (!c.gate(Needs::Board) || !ctx.motionAllowed() || speed <= 0)
        return c.finish(0);
    // Changes the cruise speed of the buffered move that is running.
    if (ctx.run.active && !ctx.run.prof.linear &&
        (ctx.run.rec.kind == RecKind::Move || ctx.run.rec.kind == RecKind::Arc))
        ctx.run.prof.vmax = std::min<double>(speed, ctx.run.prof.vLimit);
    return c.finish(1);
}

VB_ENTRY(_ORBA_MoveProfileAbsAsync)
(orba_i32 axisMask, orba_i32 startSpeed, orba_i32 acceleration, orba_i32 speed, orba_i32 deceleration, orba_i32 target)
{
    Call c(VB_EP(_ORBA_MoveProfileAbsAsync), axisMask, startSpeed, acceleration, speed, deceleration, target);
    return asyncMove(c, false, static_cast<uint32_t>(axisMask), startSpeed, speed, target);
}

VB_ENTRY(_ORBA_MoveProfileRelAsync)
(orba_i32 axisMask, orba_i32 startSpeed, orba_i32 acceleration, orba_i32 speed, orba_i32 deceleration,
 orba_i32 distance)
{
    Call c(VB_EP(_ORBA_MoveProfileRelAsync), axisMask, startSpeed, acceleration, speed, deceleration, distance);
    return asyncMove(c, true, static_cast<uint32_t>(axisMask), startSpeed, speed, distance);
}

VB_ENTRY(_ORBA_SlowStopMotors)(orba_i32 axisMask)
{
    Call c(VB_EP(_ORBA_SlowStopMotors), axisMask);
    if (!c.gate(Needs::Board))
        return c.finish(0);
    c.ctx().slowStop(static_cast<uint32_t>(axisMask) & kAxisMask);
    return c.finish(1);
}

VB_ENTRY(_ORBA_SlowStopAllAndClear)(void)
{
    Call c(VB_EP(_ORBA_SlowStopAllAndClear));
    if (!c.gate(Needs::Board))
        return c.finish(0);
    c.ctx().slowStopAllAndClear();
    return c.finish(1);
}

VB_ENTRY(_ORBA_StopMotorsAllAndClear)(void)
{
    Call c(VB_EP(_ORBA_StopMotorsAllAndClear));
    if (!c.gate(Needs::Board))
        return c.finish(0);
    c.ctx().stopAllAndLock();
    return c.finish(1);
}

VB_ENTRY(_ORBA_WritePosition)(orba_i32 axisMask, orba_i32 x, orba_i32 y, orba_i32 z, orba_i32 a, orba_i32 b)
{
    Call c(VB_EP(_ORBA_WritePosition), axisMask, x, y, z, a, b);
    Context& ctx = c.ctx();
    const uint32_t mask = static_cast<uint32_t>(axisMask) & kAxisMask;
    if (!c.gate(Needs::Board))
        return c.finish(0);
    // Refused when any masked axis is busy, but not when motion is disallowed, so positions can be
    // written while the board is locked; mask 0 succeeds and writes nothing.
    for (int i = 0; i < vb::kAxes; ++i)
        if ((mask >> i) & 1U && ctx.axisBusy(i))
            return c.finish(0);
    const orba_i32 v[5] = {x, y, z, a, b};
    for (int i = 0; i < vb::kAxes; ++i)
        if ((mask >> i) & 1U)
            ctx.axes[i].pos = v[i];
    return c.finish(1);
}

VB_ENTRY(_ORBA_MachineHome)
(orba_i32 axisMask, orba_i32 speed, orba_i32 maxTravel, orba_i32 backoffSpeed, orba_i32 backoffTravel, orba_i32 offset)
{
    Call c(VB_EP(_ORBA_MachineHome), axisMask, speed, maxTravel, backoffSpeed, backoffTravel, offset);
    Context& ctx = c.ctx();
    const uint32_t mask = static_cast<uint32_t>(axisMask) & kAxisMask;
    if (!c.gate(Needs::Board) || !ctx.motionAllowed())
        return c.finish(0);
    // An empty mask succeeds before the speed and travel are checked.
    if (mask == 0)
        return c.finish(1);
    if (speed <= 0 || maxTravel <= 0)
        return c.finish(0);
    for (int i = 0; i < vb::kAxes; ++i)
        if ((mask >> i) & 1U && ctx.axisBusy(i))
            return c.finish(0);
    // Each axis runs to its home switch at position 0, then holds the homing
    // bit while the switch settles and takes 0 as its position.
    for (int i = 0; i < vb::kAxes; ++i) {
        if (!((mask >> i) & 1U))
            continue;
        vb::Axis& a = ctx.axes[i];
        a.homeError = false;
        // Home is position 0: at -1500 with a maximum travel of 2000 the axis runs 1500 pulses
        // with direction +1. An axis out of reach gets its error flag while the others still home,
        // and the call still returns 1.
        const int64_t distance = std::llabs(int64_t{a.pos});
        if (distance > maxTravel) {
            a.homeError = true; // the switch is out of reach
            continue;
        }
        a.origin = a.pos;
        a.dir = a.pos > 0 ? -1 : 1;
        a.prof.start(static_cast<double>(distance), speed, static_cast<double>(ctx.scenario.maxFrequency), true);
        a.mode = vb::AxisMode::Homing;
        // When start leaves nothing to travel, the axis skips Homing and settles for
        // kHomingSettleMs (100 ms) from now.
        if (a.prof.done) {
            a.mode = vb::AxisMode::HomingSettle;
            a.settleUntil = ctx.simMs + vb::kHomingSettleMs;
        }
    }
    return c.finish(1);
}

VB_ENTRY(_ORBA_Probe)
(orba_i32 axisMask, orba_i32 direction, orba_i32 input, orba_i32 contactType, orba_i32 maxTravel, orba_i32 speed,
 orba_i32 startFrequency, orba_i32 acceleration, orba_i32 deceleration)
{
    Call c(VB_EP(_ORBA_Probe), axisMask, direction, input, contactType, maxTravel, speed, startFrequency, acceleration,
           deceleration);
    if (!c.gate(Needs::Board))
        return c.finish(0);
    return c.finish(startProbe(c.ctx(), axisMask, direction, input, contactType, maxTravel, speed) ? 1 : 0);
}

VB_ENTRY(_ORBA_ProbeAndReadBack)
(orba_i32 axisMask, orba_i32 direction, orba_i32 input, orba_i32 contactType, orba_i32 maxTravel, orba_i32 speed,
 orba_i32 startFrequency, orba_i32 acceleration, orba_i32 deceleration, orba_i32* result)
{
    Call c(VB_EP(_ORBA_ProbeAndReadBack), axisMask, direction, input, contactType, maxTravel, speed, startFrequency,
           acceleration, deceleration, result);
    Context& ctx = c.ctx();
    if (!c.gate(Needs::Board) || result == nullptr ||
        !startProbe(ctx, axisMask, direction, input, contactType, maxTravel, speed))
        return c.finish(0);
    // The call returns when the probe ends (at most one minute of board time):
    // the simulation runs ahead and the clock is brought along.
    const uint64_t limit = ctx.simMs + 60000;
    // Each pass steps the simulation by 1 ms until the probe ends or 60000 ms of board time have
    // run.
    while (ctx.probing && ctx.simMs < limit)
        ctx.advanceTo(ctx.simMs + 1);
    // The simulation has run ahead of the clock. A manual clock is raised to simMs; with the real
    // clock the call sleeps until real time catches up, so a probe of 800 ms of board time takes
    // about 800 ms for the caller as well.
    if (ctx.manualClock) {
        ctx.manualMs = std::max(ctx.manualMs, ctx.simMs);
    } else {
        const uint64_t now = ctx.clockNow();
        if (now < ctx.simMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(ctx.simMs - now));
    }
    // A probe still running at the limit, or one that ended in error, returns 0 and leaves result
    // unwritten.
    if (ctx.probing || ctx.probeError)
        return c.finish(0);
    return c.answer(result, ctx.probeResult);
}

// ---------------------------------------------------------------- stores

VB_ENTRY(_ORBA_WriteUserMem)(orba_i32 cell, orba_i32 value)
{
    Call c(VB_EP(_ORBA_WriteUserMem), cell, value);
    Context& ctx = c.ctx();
    // Bounded by the store's actual size; with an empty store the upper bound is -1, so every cell
    // is refused.
    if (!c.gate(Needs::Board) || !inRange(cell, 0, static_cast<int64_t>(ctx.userMemory.size()) - 1))
        return c.finish(0);
    ctx.userMemory[cell] = value;
    ctx.markStoreDirty();
    return c.finish(1);
}

VB_ENTRY(_ORBA_ReadUserMem)(orba_i32 cell, orba_i32* value)
{
    Call c(VB_EP(_ORBA_ReadUserMem), cell, value);
    Context& ctx = c.ctx();
    if (!c.gate(Needs::Board) || value == nullptr || !inRange(cell, 0, static_cast<int64_t>(ctx.userMemory.size()) - 1))
        return c.finish(0);
    return c.answer(value, ctx.userMemory[cell]);
}

VB_ENTRY(_ORBA_ReadEEPROM)(orba_i32 address, orba_i32 count, orba_u8* bytes)
{
    Call c(VB_EP(_ORBA_ReadEEPROM), address, count, bytes);
    Context& ctx = c.ctx();
    // At most kMaxReadEeprom (62) bytes per call; the end is checked in 64 bits against the EEPROM
    // size.
    if (!c.gate(Needs::Board) || bytes == nullptr || !inRange(count, 1, vb::kMaxReadEeprom) || address < 0 ||
        int64_t{address} + count > static_cast<int64_t>(ctx.eeprom.size()))
        return c.finish(0);
    std::copy_n(ctx.eeprom.begin() + address, count, bytes);
    c.outBytes(bytes, count);
    return c.finish(1);
}

VB_ENTRY(_ORBA_WriteEEPROM)(orba_i32 address, orba_i32 count, const orba_u8* bytes, orba_i32 verify, orba_i32 timeoutMs)
{
    Call c(VB_EP(_ORBA_WriteEEPROM), address, count, Bytes{bytes, count, vb::kMaxWriteEeprom}, verify, timeoutMs);
    Context& ctx = c.ctx();
    // Writes are limited to kMaxWriteEeprom (57) bytes, fewer than a read allows.
    if (!c.gate(Needs::Board) || bytes == nullptr || !inRange(count, 1, vb::kMaxWriteEeprom) || address < 0 ||
        int64_t{address} + count > static_cast<int64_t>(ctx.eeprom.size()))
        return c.finish(0);
    std::copy_n(bytes, count, ctx.eeprom.begin() + address);
    ctx.eepromBusyUntil = ctx.simMs + 5; // "Ecriture EEPROM" lights for 5 ms
    ctx.recipeChanged = true;            // recipes live in the EEPROM
    ctx.markStoreDirty();
    return c.finish(1);
}

VB_ENTRY(_ORBA_ReadParameter)(orba_i32 number, orba_i32* value)
{
    Call c(VB_EP(_ORBA_ReadParameter), number, value);
    Context& ctx = c.ctx();
    if (!c.gate(Needs::Board) || value == nullptr || !ctx.parameterExists(number))
        return c.finish(0);
    return c.answer(value, ctx.readParameter(number));
}

VB_ENTRY(_ORBA_WriteParameter)(orba_i32 number, orba_i32 value, orba_i32 verify, orba_i32 timeoutMs)
{
    Call c(VB_EP(_ORBA_WriteParameter), number, value, verify, timeoutMs);
    Context& ctx = c.ctx();
    // The serial number (402) is part of the board's identity: read only.
    if (!c.gate(Needs::Board) || number < 0 || number == vb::kSerialParameter ||
        static_cast<size_t>(number) >= ctx.parameters.size())
        return c.finish(0);
    ctx.parameters[number] = value;
    // Raises the user-parameter flag of the extended status word, which _ORBA_ErrorReset clears
    // with mask bit 9.
    ctx.userPrmChanged = true;
    ctx.markStoreDirty();
    return c.finish(1);
}

VB_ENTRY(_ORBA_MBControl)(orba_i32 command, orba_u8* block)
{
    Call c(VB_EP(_ORBA_MBControl), command, block);
    Context& ctx = c.ctx();
    if (!c.gate(Needs::Board) || block == nullptr)
        return c.finish(0);
    if (command == 1) { // read bits 320..415
        std::copy_n(ctx.mb, vb::kMbBytes, block);
        // Reading clears the received flag that orba2sim_set_trigger_bit and
        // orba2sim_set_trigger_bits raise; writing leaves that flag alone and marks the store
        // dirty instead. Any other command is refused.
        ctx.modbusReceived = false;
        c.outBytes(block, vb::kMbBytes);
        return c.finish(1);
    }
    if (command == 0) { // write them
        std::copy_n(block, vb::kMbBytes, ctx.mb);
        ctx.markStoreDirty();
        return c.finish(1);
    }
    return c.finish(0);
}

VB_ENTRY(_ORBA_CustomCommand)(orba_i32 direction, orba_i32 firstRegister, orba_i32 count, orba_i32* values)
{
    Call c(VB_EP(_ORBA_CustomCommand), direction, firstRegister, count, values);
    Context& ctx = c.ctx();
    // The block must lie within the 256 registers: first 250 with count 6 passes, count 7 fails.
    // Direction 2 reads and 0 writes; register writes do not mark the store dirty.
    if (!c.gate(Needs::Board) || values == nullptr || count < 1 || firstRegister < 0 ||
        int64_t{firstRegister} + count > vb::kRegisters)
        return c.finish(0);
    if (direction == 2) {
        for (int i = 0; i < count; ++i) {
            values[i] = ctx.registers[firstRegister + i];
            c.out(values[i]);
        }
        return c.finish(1);
    }
    if (direction == 0) {
        std::copy_n(values, count, ctx.registers + firstRegister);
        return c.finish(1);
    }
    return c.finish(0);
}

// ---------------------------------------------------------------- console, chip, boot loader

VB_ENTRY(_ORBA_BasicControl)(orba_i32 command, orba_u8* consoleBuffer)
{
    // The traced length is the length byte plus at most 63 payload bytes, 64 in all, and is worked
    // out before the gate so the trace never reads further.
    const int64_t sent = consoleBuffer != nullptr ? 1 + std::min<int>(consoleBuffer[0], 63) : 0;
    Call c(VB_EP(_ORBA_BasicControl), command, Bytes{consoleBuffer, sent, 64});
    Context& ctx = c.ctx();
    // Only command 1 with a payload length of at most kConsolePacket (59) bytes is accepted.
    if (!c.gate(Needs::Board) || command != 1 || consoleBuffer == nullptr || consoleBuffer[0] > vb::kConsolePacket)
        return c.finish(0);
    ctx.consoleReceive(consoleBuffer + 1, consoleBuffer[0]);
    const int free = ctx.consoleFree();
    // The free space replaces the length byte and the first payload byte, high byte first: 300
    // free gives 0x01, 0x2C.
    consoleBuffer[0] = static_cast<orba_u8>(free >> 8);
    consoleBuffer[1] = static_cast<orba_u8>(free & 0xFF);
    c.outBytes(consoleBuffer, 2);
    return c.finish(1);
}

VB_ENTRY(_ORBA_ExtSPIControl)(orba_i32 count, const orba_u8* sent, orba_u8* received)
{
    Call c(VB_EP(_ORBA_ExtSPIControl), count, Bytes{sent, count, 3}, received);
    if (!c.gate(Needs::Board) || count != 3 || sent == nullptr || received == nullptr)
        return c.finish(0);
    // The three bytes form a 24-bit word, high byte first; chipExchange keeps its low 20 bits, so
    // the top nibble of sent[0] is dropped.
    const uint32_t word = (uint32_t{sent[0]} << 16) | (uint32_t{sent[1]} << 8) | sent[2];
    // A reply of 0x00080 (standstill only) becomes 0x000800, which is sent as 00 08 00.
    const uint32_t reply = c.ctx().chipExchange(word) << 4; // the reply fills the upper 20 bits
    received[0] = static_cast<orba_u8>(reply >> 16);
    received[1] = static_cast<orba_u8>(reply >> 8);
    received[2] = static_cast<orba_u8>(reply);
    c.outBytes(received, 3);
    return c.finish(1);
}

VB_ENTRY(_ORBA_SwitchToBootLoaderMode)(orba_i32 confirmationCode)
{
    Call c(VB_EP(_ORBA_SwitchToBootLoaderMode), confirmationCode);
    Context& ctx = c.ctx();
    if (!c.gate(Needs::Board) || confirmationCode != ORBA2_BOOTLOADER_CODE)
        return c.finish(0);
    // The board restarts into its boot loader: silent for a while, then it
    // answers again as after power-up and waits for a new connection.
    ctx.reboot();
    // Until simMs reaches silentUntil, _ORBA_Connect refuses.
    ctx.silentUntil = ctx.simMs + static_cast<uint64_t>(ctx.scenario.bootloaderMs);
    return c.finish(1);
}

// ---------------------------------------------------------------- the library's own dialogs

VB_ENTRY(_ORBA_ParametersDlg)(orba_i32 mode, orba_i32 readOnBoard, orba_i32 showAll, const char* title)
{
    return dialog(VB_EP(_ORBA_ParametersDlg), "_ORBA_ParametersDlg", mode, readOnBoard, showAll, title);
}

VB_ENTRY(_ORBA_UserEEPROMDlg)(orba_i32 size)
{
    return dialog(VB_EP(_ORBA_UserEEPROMDlg), "_ORBA_UserEEPROMDlg", size);
}

VB_ENTRY(_ORBA_UserMBBitDlg)(void)
{
    return dialog(VB_EP(_ORBA_UserMBBitDlg), "_ORBA_UserMBBitDlg");
}

VB_ENTRY(_ORBA_BasicControlDlg)(void)
{
    return dialog(VB_EP(_ORBA_BasicControlDlg), "_ORBA_BasicControlDlg");
}

VB_ENTRY(_ORBA_ReceipeEditorDlg)(void)
{
    return dialog(VB_EP(_ORBA_ReceipeEditorDlg), "_ORBA_ReceipeEditorDlg");
}
