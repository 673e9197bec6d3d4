// The board's life: creation at load, reset to a scenario, the store file
// that keeps parameters, EEPROM, cells and MB bits across runs, and the trace
// sinks.
#include "context.h"

#include "ini.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vb {

// Latency applied to each call, copied from the scenario on every reset.
std::atomic<int64_t> g_callLatencyUs{0};
// One hang flag per entry. Reset clears every flag, then sets those named in the scenario's hang
// list.
std::atomic<bool> g_hangs[kEntryCount] = {};

namespace {

// Puts the new file in place of the old one in one step.
bool replaceFile(const std::string& from, const std::string& to)
{
#if defined(_WIN32)
    // rename() refuses an existing target there.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    // On POSIX, rename replaces an existing target in one step, so the store path always names
    // either the old file or the new one.
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Values a fresh board holds in the parameters of its stepper driver chip
// (134..138: DRVCTRL 1/16 step with interpolation, CHOPCONF standard mode,
// SMARTEN, SGCSCONF with filter, DRVCONF read-out of StallGuard) and in 139,
// the minimum speed for stall detection.
struct DefaultParameter {
    int number;
    int32_t value;
};
// Each default is applied only when its number is below the scenario's parameter count. Scenario
// values and the store file may then overwrite it.
constexpr DefaultParameter kDefaultParameters[] = {
    {134, 0x00204}, {135, 0x901B4}, {136, 0xA8202}, {137, 0xD0505}, {138, 0xEF010}, {139, 1000},
};

// toHex writes lowercase digits, and fromHex reads pairs in either case through strtol.
constexpr const char* kHex = "0123456789abcdef";

// Writes two characters per byte, high nibble first: the bytes 0x3A 0x05 become "3a05".
std::string toHex(const uint8_t* p, size_t n)
{
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += kHex[p[i] >> 4];
        s += kHex[p[i] & 15];
    }
    return s;
}

// Parses the text two characters at a time and requires both to be consumed. "zz" fails because
// strtol stops at the first character. On failure, out may hold the bytes parsed so far.
bool fromHex(const std::string& text, std::vector<uint8_t>& out)
{
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2)
            return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// Base 0 accepts decimal, "0x" hex and leading-zero octal. "0x10" gives 16, while "12a" and ""
// fail because the whole text must be consumed.
bool toInt(const char* text, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, 0);
    return end != text && *end == '\0';
}

Context* createBoard()
{
    auto* ctx = new Context; // never destroyed: a late call from a host's exit path must not crash
    Scenario scenario;
    scenarioFromEnvironment(scenario);
    ctx->reset(scenario);
    return ctx;
}

// Creates the board when the library is loaded (the trace's time origin) and
// saves the stores when it is unloaded.
struct LoadHook {
    // Static initialisation of loadHook runs this constructor, so the board is built and its clock
    // starts as the library loads.
    LoadHook() { board(); }
    ~LoadHook()
    {
        // The lock waits out any call in progress, so the store is not written halfway through a
        // change.
        Context& ctx = board();
        std::lock_guard<std::mutex> lock(ctx.mutex);
        ctx.flushStore();
        if (ctx.traceFile != nullptr)
            std::fclose(ctx.traceFile);
        ctx.traceFile = nullptr;
    }
};
LoadHook loadHook;

} // namespace

Context& board()
{
    // Built once, on the first call; C++ makes that initialisation run exactly once even with
    // concurrent callers.
    static Context* ctx = createBoard();
    return *ctx;
}

void Context::reset(const Scenario& s)
{
    // Flushes before the scenario is replaced, so pending changes go to the store file that was in
    // use, not to the new scenario's file.
    flushStore();
    scenario = s;
    g_callLatencyUs = s.callLatencyUs;

    manualMs = 0;
    baseMs = 0;
    realStart = std::chrono::steady_clock::now();
    simMs = 0;

    plugged = s.plugged != 0;
    connected = false;
    silentUntil = 0;
    unplugDone = false;
    replugDone = false;
    simulationMode = 0;
    verboseMode = 0;
    applicationId = 0;

    for (int i = 0; i < kEntryCount; ++i) {
        fail[i] = false;
        calls[i] = 0;
    }
    // Each name is turned into its entry's index, so the failures and hangs named in the scenario
    // take effect from the first call.
    for (const std::string& name : s.fail)
        fail[entryIndex(name.c_str())] = true;
    for (std::atomic<bool>& hangs : g_hangs)
        hangs = false;
    for (const std::string& name : s.hang)
        g_hangs[entryIndex(name.c_str())] = true;

    for (Axis& a : axes)
        a = Axis{};
    queue.clear();
    run = Running{};
    local.clear();
    frozen = false;
    locked = s.locked != 0;
    enabled = s.enabled != 0;
    probing = false;
    probeError = false;
    probeContactAfter = 0;
    probeResult = 0;
    waitingInput = false;
    inputTimeout = false;
    recordsDone = 0;

    eepromError = false;
    eepromBusyUntil = 0;
    overrideOn = false;
    overrideValue = static_cast<int32_t>(s.overrideValue);
    thcOn = false;
    thcTarget = static_cast<int32_t>(s.thcTarget);
    txOverrun = rxOverrun = recipeChanged = modbusReceived = userPrmChanged = false;
    overlayStatus = overlayExtStatus = 0;

    outputs = static_cast<uint32_t>(s.outputs);
    analogOut[0] = static_cast<int32_t>(s.analogOut1);
    analogOut[1] = static_cast<int32_t>(s.analogOut2);
    keyboard = static_cast<int32_t>(s.keyboard);
    encoder = static_cast<int32_t>(s.encoder);
    livePatterns = s.livePatterns != 0;
    rawFixed = false;
    rawFixedValue = 0;
    for (int n = 0; n < 4; ++n) {
        analogFixed[n] = false;
        analogFixedValue[n] = 0;
    }

    // Parameters are built in layers: zero, then the built-in defaults, then the scenario's
    // values, and finally the store file's values.
    parameters.assign(static_cast<size_t>(s.parameterCount), 0);
    for (const DefaultParameter& p : kDefaultParameters)
        if (p.number < s.parameterCount)
            parameters[p.number] = p.value;
    for (const auto& [number, value] : s.parameters)
        parameters[number] = value;
    eeprom.assign(static_cast<size_t>(s.eepromSize), 0xFF); // an erased EEPROM
    userMemory.assign(static_cast<size_t>(s.userMemoryCells), 0);
    for (int32_t& r : registers)
        r = 0;
    for (uint8_t& b : mb)
        b = 0;
    // Cleared before loading, so values read from the store do not count as a change, and no write
    // follows unless something really changes.
    storeDirty = false;
    loadStore();

    consoleSize = static_cast<int>(s.consoleSize);
    consoleUsed = 0;
    consoleDrainPerS = s.consoleDrainPerS;
    drainAccumulator = 0;
    basicRunning = s.basicRunning != 0;
    consoleLine.clear();
    consoleLog.clear();

    // The firmware configures the chip from its parameters at power-up.
    for (int i = 0; i < 5; ++i)
        chip[i] = static_cast<uint32_t>(readParameter(134 + i)) & 0xFFFFF;
    chipFlags = static_cast<uint32_t>(s.chipFlags);

    traceLines.clear();
    // The environment is read again on every reset. If the path is unchanged, the open trace file
    // is kept.
    openTraceFromEnvironment();
}

bool Context::parameterExists(int number) const
{
    // The serial-number parameter exists whatever the parameter count.
    return number == kSerialParameter || (number >= 0 && static_cast<size_t>(number) < parameters.size());
}

int32_t Context::readParameter(int number) const
{
    // Comes from the scenario, not from the parameter array, so flushStore never saves it.
    if (number == kSerialParameter)
        return static_cast<int32_t>(scenario.serialNumber);
    if (number >= 0 && static_cast<size_t>(number) < parameters.size())
        return parameters[number];
    return 0;
}

// ---------------------------------------------------------------- store file

void Context::markStoreDirty()
{
    // Without a store file there is nothing to persist. If the store is already dirty, the first
    // change's time is kept, so later changes do not postpone the write.
    if (scenario.storeFile.empty() || storeDirty)
        return;
    storeDirty = true;
    storeDirtySince = std::chrono::steady_clock::now();
}

void Context::flushStoreIfDue()
{
    // For example, with changes at 0 s and 0.6 s, the first call at or after 1 s writes both.
    if (storeDirty && std::chrono::steady_clock::now() - storeDirtySince >= std::chrono::seconds(1))
        flushStore();
}

void Context::flushStore()
{
    if (!storeDirty || scenario.storeFile.empty())
        return;
    // Cleared before writing. A failed write is only warned about and is retried only after the
    // next change.
    storeDirty = false;
    CSimpleIniA ini;
    ini.SetSpaces(false);
    for (size_t i = 0; i < parameters.size(); ++i)
        ini.SetLongValue("parameters", std::to_string(i).c_str(), parameters[i]);
    // EEPROM is saved in rows of 32 bytes keyed by their start offset. With 100 bytes, the keys
    // are 0, 32, 64 and 96, and the last row holds 4 bytes as 8 hex characters.
    for (size_t i = 0; i < eeprom.size(); i += 32)
        ini.SetValue("eeprom", std::to_string(i).c_str(),
                     toHex(eeprom.data() + i, std::min<size_t>(32, eeprom.size() - i)).c_str());
    for (size_t i = 0; i < userMemory.size(); ++i)
        ini.SetLongValue("user_memory", std::to_string(i).c_str(), userMemory[i]);
    ini.SetValue("mb_bits", "block", toHex(mb, kMbBytes).c_str());
    const std::string temporary = scenario.storeFile + ".tmp";
    // The store is first saved to a temporary file and then moved into place, so an interrupted
    // save leaves the previous store intact.
    if (ini.SaveFile(temporary.c_str()) < 0 || !replaceFile(temporary, scenario.storeFile))
        warn("store file " + scenario.storeFile + ": cannot be written");
}

void Context::loadStore()
{
    if (scenario.storeFile.empty())
        return;
    std::string text;
    if (!readFile(scenario.storeFile.c_str(), text))
        return; // no file yet: the first change creates it
    CSimpleIniA ini;
    // On a parse failure, every store keeps the values reset gave it.
    if (ini.LoadData(text.data(), text.size()) < 0) {
        warn("store file " + scenario.storeFile + ": cannot be parsed; starting empty");
        return;
    }
    bool bad = false;
    // Visits every key of a section. A key that is not a non-negative integer, or whose value
    // apply rejects, marks the file bad, and the remaining keys are still applied.
    const auto each = [&](const char* section, auto&& apply) {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(section, keys);
        for (const auto& key : keys) {
            long long index = 0;
            if (!toInt(key.pItem, index) || index < 0) {
                bad = true;
                continue;
            }
            if (!apply(static_cast<size_t>(index), std::string(ini.GetValue(section, key.pItem, ""))))
                bad = true;
        }
    };
    each("parameters", [&](size_t i, const std::string& v) {
        long long value = 0;
        if (i >= parameters.size() || !toInt(v.c_str(), value))
            return false;
        parameters[i] = static_cast<int32_t>(value);
        return true;
    });
    each("user_memory", [&](size_t i, const std::string& v) {
        long long value = 0;
        if (i >= userMemory.size() || !toInt(v.c_str(), value))
            return false;
        userMemory[i] = static_cast<int32_t>(value);
        return true;
    });
    each("eeprom", [&](size_t i, const std::string& v) {
        std::vector<uint8_t> bytes;
        // A row at an offset equal to the size copies nothing and is rejected unless empty. A row
        // running past the end is copied in part and rejected.
        if (!fromHex(v, bytes) || i > eeprom.size())
            return false;
        const size_t n = std::min(bytes.size(), eeprom.size() - i);
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n),
                  eeprom.begin() + static_cast<std::ptrdiff_t>(i));
        return n == bytes.size();
    });
    std::vector<uint8_t> block;
    // The MB bits are restored only from a block of exactly kMbBytes. Any other block leaves them
    // zero without a warning.
    if (fromHex(ini.GetValue("mb_bits", "block", ""), block) && block.size() == kMbBytes)
        std::copy(block.begin(), block.end(), mb);
    if (bad)
        warn("store file " + scenario.storeFile + ": entries outside this board's sizes were ignored");
}

// ---------------------------------------------------------------- trace

void Context::openTraceFromEnvironment()
{
    const char* env = std::getenv("ORBA2_SIM_TRACE");
    const std::string path = env != nullptr ? env : "";
    // The file is kept when the path is unchanged and the file is open, or when the path is still
    // empty. If an earlier open failed, the same path is tried again.
    if (path == tracePath && (traceFile != nullptr || path.empty()))
        return;
    if (traceFile != nullptr)
        std::fclose(traceFile);
    traceFile = nullptr;
    tracePath = path;
    if (path.empty())
        return;
    // Append mode keeps the lines of earlier runs in the same file.
    traceFile = std::fopen(path.c_str(), "ab"); // binary: lines end in LF on every system
    if (traceFile == nullptr)
        warn("trace file " + path + ": cannot be opened; no trace is written");
}

void Context::emitTrace(const std::string& line)
{
    if (traceFile != nullptr) {
        std::fwrite(line.data(), 1, line.size(), traceFile);
        std::fputc('\n', traceFile);
        // Flushed after every line, so the file holds every line written so far even if the
        // process ends abruptly.
        std::fflush(traceFile);
    }
    if (traceMemory) {
        traceLines.push_back(line);
        // Kept as a bounded ring: past kTraceMemoryLines, the oldest line is dropped.
        if (traceLines.size() > kTraceMemoryLines)
            traceLines.pop_front();
    }
    if (verboseMode != 0)
        std::fprintf(stderr, "ORBA2 (virtual board): %s\n", line.c_str());
}

} // namespace vb
