// All state of the virtual board in one context, advanced lazily: every call
// brings the simulation up to the board clock in 1 ms steps while something
// moves, and in one jump while the board is idle. No thread ever runs here.
#ifndef VB_CONTEXT_H
#define VB_CONTEXT_H

#include "entry_names.h"
#include "scenario.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vb {

constexpr int kAxes = 5;
constexpr int kRegisters = 256;
constexpr int kMbBytes = 12;
constexpr int kSerialParameter = 402;
constexpr int kMaxReadEeprom = 62;
constexpr int kMaxWriteEeprom = 57;
constexpr int kConsolePacket = 59;
constexpr int kLocalBufferSize = 16;
constexpr int kMaxPulseBytes = 64;
constexpr double kRampSeconds = 0.05; // every ramp reaches full speed in 50 ms
constexpr uint64_t kHomingSettleMs = 100;
constexpr size_t kTraceMemoryLines = 20000;
constexpr size_t kConsoleLogBytes = 4096;

// Status word bits (lamp table of the status view).
enum StatusBit : uint32_t {
    S_INTERPOLATION_X = 0,
    S_BUFFER_EMPTY = 5,
    S_BUFFER_FROZEN = 6,
    S_ENABLE = 7,
    S_LOCKED = 8,
    S_HOMING = 10,
    S_HOMING_ERROR = 11,
    S_PROBING = 12,
    S_PROBE_ERROR = 13,
    S_EEPROM_WRITING = 14,
    S_EEPROM_ERROR = 15,
    S_OVERRIDE_ON = 17,
    S_WAITING_INPUT = 19,
    S_INPUT_TIMEOUT = 20,
    S_THC_ACTIVE = 21,
    S_MOVING_X = 22,
    S_LIMIT_X = 27,
};

// Extended status word bits.
enum ExtStatusBit : uint32_t {
    E_DIRECTION_X = 0,
    E_BASIC_TX_OVERRUN = 5,
    E_BASIC_RX_OVERRUN = 6,
    E_BASIC_RUNNING = 7,
    E_RECIPE_CHANGED = 9,
    E_MODBUS_RECEIVED = 16,
    E_USER_PRM_CHANGED = 17,
    E_HOMING_X = 18, // homing axis i: 18 + 2i, its error: 19 + 2i
};

// Progress along a path of `length` pulses, 1 ms at a time, with a fixed
// ramp time so that every speed is reached (and left) in kRampSeconds.
struct Profile {
    double length = 0;
    double s = 0;
    double v = 0;
    double vmax = 0;      // commanded speed, before the override
    double vLimit = 0;    // the board's maximum frequency
    double accel = 0;     // 0: the speed is taken at once (constant-speed moves)
    double stopAccel = 0; // set by requestStop: the current speed is left in kRampSeconds
    double vStart = 0;    // linear ramps: speed goes from vStart to vEnd along the path
    double vEnd = 0;
    bool linear = false;
    bool stopping = false;
    bool done = false;

    void start(double len, double speed, double limit, bool ramp, double initialSpeed = 0);
    void requestStop();
    void stepMs(double scale);
};

enum class RecKind : uint8_t {
    Move,
    Arc,
    Output,
    OutputAll,
    Analog,
    Wait,
    WaitInput,
    UserMem,
    OverrideState,
    ThcState,
    Pulses
};
enum class MoveKind : uint8_t { Profile, ConstSpeed, Ramp };

// One record of the board's command buffer.
struct Record {
    RecKind kind = RecKind::Move;
    MoveKind move = MoveKind::Profile;
    bool relative = false;
    int32_t mask = 0;
    int32_t speed = 0;
    int32_t endSpeed = 0;
    int32_t v[kAxes] = {}; // targets or distances; generic arguments for the others
    std::vector<uint8_t> bytes;
};

// The record the buffer is executing.
struct Running {
    bool active = false;
    Record rec;
    int32_t start[kAxes] = {};
    int64_t delta[kAxes] = {};
    bool involved[kAxes] = {};
    Profile prof;
    double cx = 0, cy = 0, radius = 0, angle0 = 0, sweep = 0;
    uint64_t until = 0;
    bool hasDeadline = false;
    size_t index = 0;
};

enum class AxisMode : uint8_t { Idle, Async, Homing, HomingSettle, Probe };

struct Axis {
    int32_t pos = 0;
    double vel = 0;      // signed pulses per second, 0 at rest
    bool dirPlus = true; // the direction output keeps its last state
    AxisMode mode = AxisMode::Idle;
    Profile prof; // independent motion (async, homing, probe)
    int32_t origin = 0;
    int dir = 1;
    uint64_t settleUntil = 0;
    bool homeError = false;
};

struct Context {
    std::mutex mutex;
    Scenario scenario;

    // Clock: board time in ms since load or reset.
    bool manualClock = false;
    uint64_t manualMs = 0;
    uint64_t baseMs = 0;
    std::chrono::steady_clock::time_point realStart;
    uint64_t simMs = 0;

    // Link.
    bool plugged = true;
    bool connected = false;
    uint64_t silentUntil = 0;
    bool unplugDone = false;
    bool replugDone = false;
    int32_t simulationMode = 0;
    int32_t verboseMode = 0;
    int32_t applicationId = 0;

    // Faults and statistics.
    bool fail[kEntryCount] = {};
    uint32_t calls[kEntryCount] = {};

    // Motion.
    Axis axes[kAxes];
    std::deque<Record> queue;
    Running run;
    std::vector<Record> local;
    bool frozen = false;
    bool locked = true;
    bool enabled = true;
    bool probing = false;
    bool probeError = false;
    int64_t probeContactAfter = 0;
    int32_t probeResult = 0;
    bool waitingInput = false;
    bool inputTimeout = false;
    uint32_t recordsDone = 0;

    // Flags of the status words.
    bool eepromError = false;
    uint64_t eepromBusyUntil = 0;
    bool overrideOn = false;
    int32_t overrideValue = 100;
    bool thcOn = false;
    int32_t thcTarget = 0;
    bool txOverrun = false;
    bool rxOverrun = false;
    bool recipeChanged = false;
    bool modbusReceived = false;
    bool userPrmChanged = false;
    uint32_t overlayStatus = 0;
    uint32_t overlayExtStatus = 0;

    // I/O.
    uint32_t outputs = 0;
    int32_t analogOut[2] = {};
    int32_t keyboard = 0;
    int32_t encoder = 0;
    bool livePatterns = true;
    bool rawFixed = false;
    uint32_t rawFixedValue = 0;
    bool analogFixed[4] = {};
    int32_t analogFixedValue[4] = {};

    // Stores.
    std::vector<int32_t> parameters;
    std::vector<uint8_t> eeprom;
    std::vector<int32_t> userMemory;
    int32_t registers[kRegisters] = {};
    uint8_t mb[kMbBytes] = {};
    bool storeDirty = false;
    std::chrono::steady_clock::time_point storeDirtySince;

    // Basic console.
    int consoleSize = 256;
    int consoleUsed = 0;
    int64_t consoleDrainPerS = 1000;
    int64_t drainAccumulator = 0;
    bool basicRunning = false;
    std::string consoleLine;
    std::deque<char> consoleLog;

    // Driver chip: latched DRVCTRL, CHOPCONF, SMARTEN, SGCSCONF, DRVCONF.
    uint32_t chip[5] = {};
    uint32_t chipFlags = 0;

    // Trace.
    std::FILE* traceFile = nullptr;
    std::string tracePath;
    bool traceMemory = false;
    std::deque<std::string> traceLines;

    // --- clock (clock.cpp) ---
    uint64_t clockNow() const;
    void setManualClock(bool on);
    void sync() { advanceTo(clockNow()); }
    void advanceTo(uint64_t target);
    bool busy() const;
    void processEvents();
    uint64_t nextEventAfter(uint64_t t) const;
    void drainConsole(uint64_t ms);

    // --- one millisecond of motion (motion.cpp) ---
    void stepMs();
    void stepAxis(Axis& a, uint64_t now);
    void stepRunning(uint64_t now);
    void stepPulses();
    void finishRunning(bool reachedEnd);
    void applyMovePositions();
    double overrideScale() const;

    // --- command buffer (command_buffer.cpp) ---
    bool motionAllowed() const { return !locked && enabled; }
    int freeRecords() const;
    bool enqueue(Record rec);
    bool axisBusy(int axis) const;
    void startNextRecords();
    bool startRecord(const Record& rec);
    Running& beginRunning(const Record& rec);
    bool startMove(const Record& rec);
    bool startArc(const Record& rec);
    bool startWait(const Record& rec);
    bool startWaitInput(const Record& rec);
    bool startPulses(const Record& rec);
    void applySetting(const Record& rec);

    // --- stops (stops.cpp) ---
    void slowStop(uint32_t mask);
    void slowStopAllAndClear();
    void stopAllAndLock();
    void abortIndependent(int axis);
    void reboot();

    // --- status words and inputs (status_words.cpp) ---
    uint32_t statusWord() const;
    uint32_t extStatusWord() const;
    uint32_t rawInputs() const;
    uint32_t reportedInputs() const;
    int32_t analogInput(int n) const; // n 0..3
    int32_t pathSpeed() const;

    // --- stores, reset (state.cpp) ---
    void reset(const Scenario& s);
    void markStoreDirty();
    void flushStore();
    void flushStoreIfDue();
    void loadStore();
    bool parameterExists(int number) const;
    int32_t readParameter(int number) const;

    // --- console and driver chip (devices.cpp) ---
    int consoleFree() const { return consoleSize - consoleUsed; }
    void consoleReceive(const uint8_t* bytes, int count);
    uint32_t chipExchange(uint32_t word);
    int32_t stallGuard() const;

    // --- trace ---
    bool tracing() const { return traceFile != nullptr || traceMemory || verboseMode != 0; }
    void openTraceFromEnvironment();
    void emitTrace(const std::string& line);
};

// The one board of the process; created when the library is loaded.
Context& board();

} // namespace vb

#endif
