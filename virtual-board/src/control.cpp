// The control interface of orba2_sim_control.h: tests and benchmarks steer the
// board and read it back. Not traced, not counted, never failing.
#include "orba2_sim_control.h"

#include "call.h"

#include <algorithm>
#include <cstring>

// Gives the control functions default visibility, so they stay exported even when the library's
// other symbols are built hidden.
#define VB_EXPORT __attribute__((visibility("default")))

namespace {

// Locks the board and brings it up to now, like an entry point.
struct Locked {
    // ctx is declared before lock, so it is bound to the board before the lock_guard takes its
    // mutex; the sync in the constructor then runs under that lock, and the lock is released when
    // the Locked value leaves scope at the end of each function.
    vb::Context& ctx;
    std::lock_guard<std::mutex> lock;
    Locked() : ctx(vb::board()), lock(ctx.mutex) { ctx.sync(); }
};

// Copies at most size - 1 bytes and always terminates, but returns the full length so a caller can
// detect truncation: "abcdef" into 4 bytes stores "abc" and returns 6. A null buffer or size 0
// writes nothing, which lets a caller ask for the length first.
size_t copyOut(const std::string& text, char* buffer, size_t size)
{
    if (buffer != nullptr && size > 0) {
        const size_t n = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}

// Axes are numbered from 0 here, unlike the input, analog and output numbers below, which start at
// 1.
bool validAxis(int axis)
{
    return axis >= 0 && axis < vb::kAxes;
}

} // namespace

extern "C" {

VB_EXPORT void orba2sim_reset(void)
{
    // The scenario is read from the environment before the board lock is taken, so only reset
    // itself runs under the lock.
    vb::Scenario scenario;
    vb::scenarioFromEnvironment(scenario);
    Locked l;
    l.ctx.reset(scenario);
}

VB_EXPORT int orba2sim_load_scenario_text(const char* iniText)
{
    vb::Scenario scenario;
    std::string error;
    // Null text parses as an empty scenario; the board is reset even when parsing fails, and only
    // the return value of 0 tells the caller so.
    const bool ok = vb::parseScenario(iniText != nullptr ? iniText : "", scenario, error);
    if (!ok)
        vb::warn("scenario text: " + error + "; using the defaults");
    Locked l;
    l.ctx.reset(scenario);
    return ok ? 1 : 0;
}

VB_EXPORT void orba2sim_use_manual_clock(int on)
{
    Locked l;
    l.ctx.setManualClock(on != 0);
}

// With the manual clock the time is added to manualMs, otherwise to baseMs; in both cases the sync
// that follows runs the simulation up to clockNow().
VB_EXPORT void orba2sim_advance_ms(uint32_t ms)
{
    Locked l;
    if (l.ctx.manualClock)
        l.ctx.manualMs += ms;
    else
        l.ctx.baseMs += ms;
    l.ctx.sync();
}

VB_EXPORT uint32_t orba2sim_now_ms(void)
{
    Locked l;
    // simMs is truncated to 32 bits, so this reading wraps after 2^32 ms, about 49.7 days of board
    // time.
    return static_cast<uint32_t>(l.ctx.simMs);
}

VB_EXPORT void orba2sim_set_plugged(int plugged)
{
    Locked l;
    // Unplugging also drops the connection, but plugging back in does not restore it:
    // _ORBA_Connect has to be called again.
    l.ctx.plugged = plugged != 0;
    if (!l.ctx.plugged)
        l.ctx.connected = false;
}

VB_EXPORT int orba2sim_is_connected(void)
{
    Locked l;
    return l.ctx.connected ? 1 : 0;
}

VB_EXPORT int orba2sim_set_fail(const char* entryName, int fail)
{
    // An unknown or null name is refused before the board is locked; the same index addresses
    // fail[] and the call counters.
    const int index = vb::entryIndex(entryName);
    if (index < 0)
        return 0;
    Locked l;
    l.ctx.fail[index] = fail != 0;
    return 1;
}

VB_EXPORT size_t orba2sim_store_file(char* buffer, size_t size)
{
    Locked l;
    return copyOut(l.ctx.scenario.storeFile, buffer, size);
}

VB_EXPORT int orba2sim_call_count(const char* entryName)
{
    const int index = vb::entryIndex(entryName);
    // -1 rather than 0 for an unknown name, so a real count of zero stays distinguishable.
    if (index < 0)
        return -1;
    Locked l;
    return static_cast<int>(l.ctx.calls[index]);
}

VB_EXPORT void orba2sim_set_live_patterns(int on)
{
    Locked l;
    l.ctx.livePatterns = on != 0;
}

VB_EXPORT void orba2sim_set_raw_inputs(uint32_t mask)
{
    Locked l;
    // No function here sets rawFixed back to false.
    l.ctx.rawFixed = true;
    l.ctx.rawFixedValue = mask;
}

VB_EXPORT void orba2sim_set_analog_input(int n, int32_t value)
{
    if (n < 1 || n > 4)
        return;
    Locked l;
    // A negative value releases the fixed reading, and any value is capped at 1023 from above:
    // 2000 fixes 1023, -1 unfixes.
    l.ctx.analogFixed[n - 1] = value >= 0;
    l.ctx.analogFixedValue[n - 1] = std::min(value, 1023);
}

VB_EXPORT void orba2sim_set_keyboard(int32_t code)
{
    Locked l;
    l.ctx.keyboard = code;
}

VB_EXPORT void orba2sim_set_encoder(int32_t count)
{
    Locked l;
    l.ctx.encoder = count;
}

VB_EXPORT void orba2sim_set_status_overlay(uint32_t statusOr, uint32_t extStatusOr)
{
    Locked l;
    // Both masks replace the previous ones as given; this call does not combine them with earlier
    // values.
    l.ctx.overlayStatus = statusOr;
    l.ctx.overlayExtStatus = extStatusOr;
}

VB_EXPORT void orba2sim_set_enabled(int on)
{
    Locked l;
    l.ctx.enabled = on != 0;
}

VB_EXPORT int orba2sim_set_trigger_bit(int bit, int value)
{
    // Bits 320..415 map backwards onto the 12 bytes: offset = bit - 320, byte 11 - offset / 8, bit
    // offset % 8. Bit 320 is bit 0 of mb[11], and bit 415 (offset 95) is bit 7 of mb[0].
    if (bit < 320 || bit > 415)
        return 0;
    Locked l;
    const int offset = bit - 320;
    uint8_t& byte = l.ctx.mb[11 - offset / 8];
    const uint8_t mask = static_cast<uint8_t>(1U << (offset % 8));
    byte = value != 0 ? byte | mask : byte & ~mask;
    // The flag is set whatever the value, and _ORBA_MBControl's read (command 1) clears it again.
    l.ctx.modbusReceived = true;
    return 1;
}

VB_EXPORT void orba2sim_set_trigger_bits(const uint8_t block[12])
{
    if (block == nullptr)
        return;
    Locked l;
    std::copy_n(block, vb::kMbBytes, l.ctx.mb);
    l.ctx.modbusReceived = true;
}

VB_EXPORT void orba2sim_get_trigger_bits(uint8_t block[12])
{
    if (block == nullptr)
        return;
    Locked l;
    std::copy_n(l.ctx.mb, vb::kMbBytes, block);
}

VB_EXPORT void orba2sim_set_chip_flags(uint32_t flags)
{
    Locked l;
    // Only bits 1..6 can be forced; bit 0 (stall) and 0x80 (standstill) are always computed by
    // chipExchange from the Y axis.
    l.ctx.chipFlags = flags & 0x7E;
}

VB_EXPORT void orba2sim_set_console_free(int bytes)
{
    Locked l;
    // bytes is clamped to 0..consoleSize before consoleUsed is derived from it: with a size of
    // 256, 300 gives 0 used and -5 gives 256 used. drainAccumulator, which drainConsole works
    // with, starts again from 0.
    l.ctx.consoleUsed = l.ctx.consoleSize - std::clamp(bytes, 0, l.ctx.consoleSize);
    l.ctx.drainAccumulator = 0;
}

VB_EXPORT void orba2sim_set_console_drain(int bytesPerSecond)
{
    Locked l;
    // A negative rate is stored as 0.
    l.ctx.consoleDrainPerS = std::max(bytesPerSecond, 0);
}

VB_EXPORT size_t orba2sim_console_copy(char* buffer, size_t size)
{
    Locked l;
    // consoleLog keeps only the last kConsoleLogBytes (4096) bytes received, so older console
    // input is no longer in the copy.
    return copyOut(std::string(l.ctx.consoleLog.begin(), l.ctx.consoleLog.end()), buffer, size);
}

VB_EXPORT int orba2sim_basic_running(void)
{
    Locked l;
    return l.ctx.basicRunning ? 1 : 0;
}

VB_EXPORT uint32_t orba2sim_get_status(void)
{
    Locked l;
    return l.ctx.statusWord();
}

VB_EXPORT uint32_t orba2sim_get_ext_status(void)
{
    Locked l;
    return l.ctx.extStatusWord();
}

VB_EXPORT uint32_t orba2sim_get_inputs(void)
{
    Locked l;
    return l.ctx.reportedInputs();
}

VB_EXPORT uint32_t orba2sim_get_outputs(void)
{
    Locked l;
    return l.ctx.outputs;
}

VB_EXPORT int32_t orba2sim_get_analog_output(int n)
{
    if (n < 1 || n > 2)
        return 0;
    Locked l;
    return l.ctx.analogOut[n - 1];
}

VB_EXPORT int32_t orba2sim_get_register(int index)
{
    if (index < 0 || index >= vb::kRegisters)
        return 0;
    Locked l;
    return l.ctx.registers[index];
}

VB_EXPORT int32_t orba2sim_get_position(int axis)
{
    if (!validAxis(axis))
        return 0;
    Locked l;
    return l.ctx.axes[axis].pos;
}

VB_EXPORT int32_t orba2sim_get_parameter(int number)
{
    Locked l;
    return l.ctx.readParameter(number);
}

VB_EXPORT void orba2sim_set_parameter(int number, int32_t value)
{
    Locked l;
    // Unlike _ORBA_WriteParameter, this accepts the serial number 402 and does not raise
    // userPrmChanged; numbers outside the store are ignored silently.
    if (number >= 0 && static_cast<size_t>(number) < l.ctx.parameters.size()) {
        l.ctx.parameters[number] = value;
        l.ctx.markStoreDirty();
    }
}

VB_EXPORT int32_t orba2sim_get_user_memory(int cell)
{
    Locked l;
    // The bound is checked under the lock because the store's size comes from the context.
    if (cell < 0 || static_cast<size_t>(cell) >= l.ctx.userMemory.size())
        return 0;
    return l.ctx.userMemory[cell];
}

VB_EXPORT void orba2sim_set_user_memory(int cell, int32_t value)
{
    Locked l;
    if (cell >= 0 && static_cast<size_t>(cell) < l.ctx.userMemory.size()) {
        l.ctx.userMemory[cell] = value;
        l.ctx.markStoreDirty();
    }
}

VB_EXPORT int orba2sim_get_eeprom(int address, int count, uint8_t* out)
{
    Locked l;
    // The sum is formed in 64 bits, so address 2147483647 with count 1 is refused instead of
    // overflowing int.
    if (out == nullptr || address < 0 || count < 0 ||
        int64_t{address} + count > static_cast<int64_t>(l.ctx.eeprom.size()))
        return 0;
    std::copy_n(l.ctx.eeprom.begin() + address, count, out);
    return 1;
}

VB_EXPORT int orba2sim_set_eeprom(int address, int count, const uint8_t* bytes)
{
    Locked l;
    if (bytes == nullptr || address < 0 || count < 0 ||
        int64_t{address} + count > static_cast<int64_t>(l.ctx.eeprom.size()))
        return 0;
    std::copy_n(bytes, count, l.ctx.eeprom.begin() + address);
    l.ctx.markStoreDirty();
    return 1;
}

VB_EXPORT uint32_t orba2sim_get_chip_register(int index)
{
    // Indices follow the latch order DRVCTRL, CHOPCONF, SMARTEN, SGCSCONF, DRVCONF.
    if (index < 0 || index > 4)
        return 0;
    Locked l;
    return l.ctx.chip[index];
}

VB_EXPORT int32_t orba2sim_get_override(void)
{
    Locked l;
    return l.ctx.overrideValue;
}

VB_EXPORT int orba2sim_get_override_state(void)
{
    Locked l;
    return l.ctx.overrideOn ? 1 : 0;
}

VB_EXPORT int32_t orba2sim_get_thc_target(void)
{
    Locked l;
    return l.ctx.thcTarget;
}

VB_EXPORT int orba2sim_get_thc_state(void)
{
    Locked l;
    return l.ctx.thcOn ? 1 : 0;
}

VB_EXPORT int32_t orba2sim_get_buffer_free(void)
{
    Locked l;
    return l.ctx.freeRecords();
}

VB_EXPORT int32_t orba2sim_get_probe_result(void)
{
    Locked l;
    return l.ctx.probeResult;
}

VB_EXPORT int orba2sim_is_locked(void)
{
    Locked l;
    return l.ctx.locked ? 1 : 0;
}

VB_EXPORT void orba2sim_trace_to_memory(int on)
{
    Locked l;
    l.ctx.traceMemory = on != 0;
}

VB_EXPORT size_t orba2sim_trace_copy(char* buffer, size_t size)
{
    Locked l;
    std::string text;
    // Every line, the last one included, is followed by '\n'.
    for (const std::string& line : l.ctx.traceLines) {
        text += line;
        text += '\n';
    }
    return copyOut(text, buffer, size);
}

VB_EXPORT void orba2sim_trace_clear(void)
{
    Locked l;
    // Only the in-memory lines are dropped; a trace file, if one is open, is not touched.
    l.ctx.traceLines.clear();
}

} // extern "C"
