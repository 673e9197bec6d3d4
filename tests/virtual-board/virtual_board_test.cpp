// The virtual board, driven through its entry points on the manual clock.
#include "orba2_api.h"
#include "orba2_sim_control.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
// Expands the entry-point list into one C declaration per entry, so the tests call the board
// library's functions directly.
#define DECLARE_ENTRY(name, group, params) orba_i32 name params;
ORBA2_ENTRY_POINTS(DECLARE_ENTRY)
#undef DECLARE_ENTRY
}

namespace {

// `n` must be 0 to 31; shifting 1U further is undefined.
constexpr uint32_t bit(int n)
{
    return 1U << n;
}

// S_ masks test the word read with SEL_STATUS, and E_ masks test the word read with
// SEL_EXT_STATUS.
constexpr uint32_t S_INTERPOLATION_Y = bit(1);
constexpr uint32_t S_BUFFER_EMPTY = bit(5);
constexpr uint32_t S_ENABLE = bit(7);
constexpr uint32_t S_LOCKED = bit(8);
constexpr uint32_t S_HOMING = bit(10);
constexpr uint32_t S_PROBING = bit(12);
constexpr uint32_t S_PROBE_ERROR = bit(13);
constexpr uint32_t S_OVERRIDE_ON = bit(17);
constexpr uint32_t S_MOVING_X = bit(22);
constexpr uint32_t S_MOVING_Y = bit(23);
constexpr uint32_t E_DIRECTION_Y = bit(1);
constexpr uint32_t E_BASIC_RUNNING = bit(7);
constexpr uint32_t E_HOMING_X = bit(18);
constexpr uint32_t E_HOMING_Y = bit(20);
// Out-arguments are preset to this value, so a slot that still holds it afterwards was never
// written.
constexpr orba_i32 kSentinel = 0x5A5A5A5A;

std::string tempPath(const char* name)
{
    // The process id in the name keeps concurrent runs of the suite from sharing files.
    return ::testing::TempDir() + "vb_" + std::to_string(::getpid()) + "_" + name;
}

void writeFile(const std::string& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next call reads it.
    std::ofstream(path) << text;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string memoryTrace()
{
    // The first call, with no buffer, returns the length. The second copies with room for the
    // terminating NUL, which std::string keeps past its last character.
    std::string text(orba2sim_trace_copy(nullptr, 0), '\0');
    orba2sim_trace_copy(text.data(), text.size() + 1);
    return text;
}

// Every test starts on the manual clock with its fixture's scenario loaded and the board
// connected. TearDown stops memory tracing and loads the empty scenario, so the next test starts
// from the defaults.
class VirtualBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // On the manual clock time moves only through advance(), so every duration the tests check
        // is exact.
        orba2sim_use_manual_clock(1);
        ASSERT_EQ(orba2sim_load_scenario_text(scenario()), 1);
        ASSERT_EQ(_ORBA_Connect(0), 1);
    }
    void TearDown() override
    {
        orba2sim_trace_to_memory(0);
        orba2sim_load_scenario_text("");
    }
    // Fixtures override this to start from an INI scenario; the empty text gives the defaults.
    virtual const char* scenario() const { return ""; }

    static void advance(uint32_t ms) { orba2sim_advance_ms(ms); }
    // The board starts locked, and motion is refused until this reset.
    static void unlock() { ASSERT_EQ(_ORBA_ErrorReset(0x8380), 1); }
    // Uses EXPECT rather than ASSERT, since ASSERT_* can only be used in functions returning void.
    // A failed read returns the sentinel.
    static uint32_t read(orba_i32 selector)
    {
        orba_i32 value = kSentinel;
        EXPECT_EQ(_ORBA_GetBoardStatus(selector, &value), 1);
        return static_cast<uint32_t>(value);
    }
    static uint32_t status() { return read(SEL_STATUS); }
    static uint32_t extStatus() { return read(SEL_EXT_STATUS); }
};

// ------------------------------------------------------------------ motion

TEST_F(VirtualBoard, JogOf100000PulsesAt10000HzTakesAboutTenSeconds)
{
    unlock();
    // One buffered command takes one of the buffer's 1000 slots.
    ASSERT_EQ(_ORBA_MoveProfileRelBuf(10000, 0, 100000, 0, 0, 0, 0), 1);
    EXPECT_EQ(static_cast<int32_t>(read(SEL_BUFFER_FREE)), 999);

    advance(5000);
    // The 50 ms ramp averages half speed and so loses 25 ms × 10 = 250 pulses: 5000 × 10 − 250 =
    // 49750.
    EXPECT_NEAR(orba2sim_get_position(1), 49750, 100); // 50 ms ramp, then 10 pulses per ms
    const uint32_t moving = status();
    EXPECT_TRUE(moving & S_INTERPOLATION_Y);
    EXPECT_TRUE(moving & S_MOVING_Y);
    EXPECT_FALSE(moving & S_MOVING_X);
    EXPECT_FALSE(moving & S_BUFFER_EMPTY);
    EXPECT_TRUE(extStatus() & E_DIRECTION_Y);

    // With a ramp at each end the jog needs about 10.05 s, so it is not finished at 9.9 s and has
    // ended by 10.2 s.
    advance(4900);
    EXPECT_LT(orba2sim_get_position(1), 100000);
    advance(300);
    EXPECT_EQ(static_cast<int32_t>(read(SEL_POS_Y)), 100000);
    const uint32_t done = status();
    EXPECT_FALSE(done & (S_MOVING_Y | S_INTERPOLATION_Y));
    EXPECT_TRUE(done & S_BUFFER_EMPTY);
    // Once the command completes, its buffer slot is free again.
    EXPECT_EQ(static_cast<int32_t>(read(SEL_BUFFER_FREE)), 1000);
}

TEST_F(VirtualBoard, OverrideScalesSpeedAndSlowStopEndsTheJog)
{
    unlock();
    // At 10 pulses per ms a 100000-pulse move would take over 10 s. It completes within 5.2 s
    // below only because the override doubles the speed.
    ASSERT_EQ(_ORBA_SetOverrideValue(200), 1);
    ASSERT_EQ(_ORBA_SetOverrideStateBuf(1), 1);
    EXPECT_TRUE(status() & S_OVERRIDE_ON);
    ASSERT_EQ(_ORBA_MoveProfileAbsBuf(1, 10000, -100000, 0, 0, 0, 0, 0), 1);
    advance(5200);
    EXPECT_EQ(orba2sim_get_position(0), -100000);
    // Bit 0 of the extended status holds X's last direction, the counterpart of E_DIRECTION_Y.
    EXPECT_FALSE(extStatus() & bit(0)); // last direction of X was minus

    // The override is still on, so this jog runs near 20 pulses per ms. After one second it is
    // near 20000, and the slow stop adds only a little more while it ramps down.
    ASSERT_EQ(_ORBA_MoveProfileRelBuf(10000, 0, 0, 100000, 0, 0, 0), 1);
    advance(1000);
    ASSERT_EQ(_ORBA_SlowStopMotors(4), 1);
    advance(100);
    const int32_t stopped = orba2sim_get_position(2);
    EXPECT_GT(stopped, 19000);
    EXPECT_LT(stopped, 21000);
    advance(1000);
    // The stopped jog is dropped rather than resumed, which leaves the buffer empty.
    EXPECT_EQ(orba2sim_get_position(2), stopped);
    EXPECT_TRUE(status() & S_BUFFER_EMPTY);
}

TEST_F(VirtualBoard, AsyncMoveRunsOneAxisOnItsOwn)
{
    unlock();
    ASSERT_EQ(_ORBA_MoveProfileAbsAsync(4, 100, 50, 10000, 50, 5000), 1);
    // A second asynchronous move on an axis that is still moving is refused with 0.
    EXPECT_EQ(_ORBA_MoveProfileAbsAsync(4, 100, 50, 10000, 50, 0), 0); // axis busy
    advance(600);
    EXPECT_EQ(orba2sim_get_position(2), 5000);
    // Asynchronous moves bypass the command buffer, so all 1000 slots stay free.
    EXPECT_EQ(static_cast<int32_t>(read(SEL_BUFFER_FREE)), 1000);
}

// Y's 16000 pulses at 16000 per second take 1 s, while X's 30000 take about 1.9 s. At 1.3 s only Y
// is home, and by 2.3 s both are.
TEST_F(VirtualBoard, HomingRunsEachAxisOfTheMaskToZero)
{
    // Mask 3 writes the first two positions, X = 30000 and Y = −16000.
    ASSERT_EQ(_ORBA_WritePosition(3, 30000, -16000, 0, 0, 0), 1);
    unlock();
    ASSERT_EQ(_ORBA_MachineHome(0, 16000, 0x7FFFFFFF, 20000, 0x7FFFFFFF, 0x7FFFFFFF), 1);
    ASSERT_EQ(_ORBA_MachineHome(3, 16000, 0x7FFFFFFF, 20000, 0x7FFFFFFF, 0x7FFFFFFF), 1);
    EXPECT_TRUE(status() & S_HOMING);
    EXPECT_EQ(extStatus() & (E_HOMING_X | E_HOMING_Y), E_HOMING_X | E_HOMING_Y);

    advance(1300); // Y: 1 s of travel and the settle time
    EXPECT_EQ(orba2sim_get_position(1), 0);
    EXPECT_EQ(extStatus() & (E_HOMING_X | E_HOMING_Y), E_HOMING_X);
    advance(1000);
    EXPECT_EQ(orba2sim_get_position(0), 0);
    EXPECT_FALSE(status() & S_HOMING);
    EXPECT_FALSE(extStatus() & E_HOMING_X);
}

TEST_F(VirtualBoard, ProbeTouchesAfterTheScenarioDistanceOrReportsAnError)
{
    unlock();
    // At 10 pulses per ms the 20000-pulse touch takes about 2 s, so the probe has finished by 2.1
    // s.
    ASSERT_EQ(_ORBA_Probe(1, -1, 1, 0, 100000, 10000, 100, 100, 1000), 1);
    EXPECT_TRUE(status() & S_PROBING);
    advance(2100);
    EXPECT_FALSE(status() & (S_PROBING | S_PROBE_ERROR));
    EXPECT_EQ(static_cast<int32_t>(read(SEL_PROBE_RESULT)), -20000);

    // With 5000 where the first probe had 100000, this probe ends with only the error bit left.
    ASSERT_EQ(_ORBA_Probe(2, 1, 1, 1, 5000, 10000, 100, 100, 1000), 1);
    advance(600);
    EXPECT_EQ(status() & (S_PROBING | S_PROBE_ERROR), S_PROBE_ERROR);
}

// ------------------------------------------------------------------ lock

TEST_F(VirtualBoard, StartsLockedAndStopAndLockStopsAtOnce)
{
    // The board starts locked and enabled, and it refuses motion and homing while locked.
    EXPECT_EQ(status() & (S_LOCKED | S_ENABLE), S_LOCKED | S_ENABLE);
    EXPECT_EQ(_ORBA_MoveProfileRelBuf(10000, 1000, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(_ORBA_MachineHome(1, 16000, 0x7FFFFFFF, 20000, 0x7FFFFFFF, 0x7FFFFFFF), 0);
    EXPECT_EQ(_ORBA_SetOutputBuf(3, 1), 1); // not a motion command
    // Outputs are numbered from 1, so output 3 is bit 2.
    EXPECT_EQ(orba2sim_get_outputs(), bit(2));

    unlock();
    EXPECT_FALSE(status() & S_LOCKED);
    // Two moves are queued so that the stop also has a waiting command to clear.
    ASSERT_EQ(_ORBA_MoveProfileRelBuf(10000, 100000, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(_ORBA_MoveProfileRelBuf(10000, 100000, 0, 0, 0, 0, 0), 1);
    advance(1000);
    // Stops at once, locks the board and empties the buffer, so the position is frozen and all
    // 1000 slots are free.
    ASSERT_EQ(_ORBA_StopMotorsAllAndClear(), 1);
    const int32_t stopped = orba2sim_get_position(0);
    advance(1000);
    EXPECT_EQ(orba2sim_get_position(0), stopped);
    EXPECT_TRUE(status() & S_LOCKED);
    EXPECT_EQ(static_cast<int32_t>(read(SEL_BUFFER_FREE)), 1000);
}

// ------------------------------------------------------------------ inputs and packing

TEST_F(VirtualBoard, ForcingRegistersApplyToTheReportedInputs)
{
    // The raw inputs are bits 0 and 2. Register 40 clears bit 0 and register 41 sets bit 3: (0x5 &
    // ~0x1) | 0x8 = 0xC.
    orba2sim_set_raw_inputs(0x5);
    orba_i32 force0 = 0x1;
    orba_i32 force1 = 0x8;
    ASSERT_EQ(_ORBA_CustomCommand(0, 40, 1, &force0), 1);
    ASSERT_EQ(_ORBA_CustomCommand(0, 41, 1, &force1), 1);

    EXPECT_EQ(read(SEL_INPUTS), 0xCU);
    orba_i32 all = 0;
    orba_i32 one = -1;
    ASSERT_EQ(_ORBA_GetInputAll(&all), 1);
    EXPECT_EQ(all, 0xC);
    // Inputs are numbered from 1: input 1 is the forced-off bit 0, and input 4 is the forced-on
    // bit 3.
    ASSERT_EQ(_ORBA_GetInput(1, &one), 1);
    EXPECT_EQ(one, 0);
    ASSERT_EQ(_ORBA_GetInput(4, &one), 1);
    EXPECT_EQ(one, 1);

    orba_i32 masks[2] = {};
    // Command 2 reads both forcing registers back; register 255 is refused.
    ASSERT_EQ(_ORBA_CustomCommand(2, 40, 2, masks), 1);
    EXPECT_EQ(masks[0], 0x1);
    EXPECT_EQ(masks[1], 0x8);
    EXPECT_EQ(_ORBA_CustomCommand(2, 255, 2, masks), 0);
}

class Loopback : public VirtualBoard {
    // Live patterns are off so the inputs change only through the outputs.
    const char* scenario() const override { return "[io]\nloopback=1\nlive_patterns=0\n"; }
};

TEST_F(Loopback, OutputsOneToSixteenShowOnInputsSeventeenToThirtyTwo)
{
    ASSERT_EQ(_ORBA_SetOutput(1, 1), 1);
    ASSERT_EQ(_ORBA_SetOutput(16, 1), 1);
    ASSERT_EQ(_ORBA_SetOutput(17, 1), 1); // wired to nothing
    // Output 1 shows as input 17 (bit 16) and output 16 as input 32 (bit 31), giving 0x00010000 |
    // 0x80000000.
    EXPECT_EQ(read(SEL_INPUTS), 0x80010000U);
    orba_i32 state = -1;
    ASSERT_EQ(_ORBA_GetInput(17, &state), 1);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(_ORBA_SetOutput(1, 0), 1);
    ASSERT_EQ(_ORBA_GetInput(17, &state), 1);
    EXPECT_EQ(state, 0);
}

TEST_F(VirtualBoard, StatusSelectorsPackInAscendingOrderForAnyMask)
{
    // Every source is fixed first so that each selector bit returns the same value on every read
    // below.
    orba2sim_set_live_patterns(0);
    orba2sim_set_raw_inputs(0xA5);
    for (int n = 1; n <= 4; ++n)
        orba2sim_set_analog_input(n, 100 + n);
    orba2sim_set_keyboard(0xFF);
    orba2sim_set_encoder(-7);
    ASSERT_EQ(_ORBA_WritePosition(0x1F, 11, 22, 33, 44, 55), 1);
    ASSERT_EQ(_ORBA_SetTHCTarget(300), 1);
    ASSERT_EQ(_ORBA_SetAnalog(1, 1023), 1);
    ASSERT_EQ(_ORBA_SetAnalog(2, 17), 1);

    // Each bit alone: which bits give a value, and which value.
    std::vector<int> defined;
    orba_i32 single[32];
    for (int b = 0; b < 32; ++b) {
        orba_i32 values[2] = {kSentinel, kSentinel};
        ASSERT_EQ(_ORBA_GetBoardStatus(static_cast<orba_i32>(bit(b)), values), 1);
        // A single-bit selector writes at most one value, so the second slot must stay untouched.
        EXPECT_EQ(values[1], kSentinel);
        if (values[0] != kSentinel) {
            defined.push_back(b);
            single[b] = values[0];
        }
    }
    // Bits 18, 19 and 23 to 31 give no value at all.
    const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22};
    ASSERT_EQ(defined, expected);
    EXPECT_EQ(single[4], 33);
    EXPECT_EQ(single[7], 0xA5);
    EXPECT_EQ(single[12], 104);
    EXPECT_EQ(single[14], 0xFF);
    EXPECT_EQ(single[15], -7);
    EXPECT_EQ(single[20], 1023);
    EXPECT_EQ(single[21], 17);

    // The fixed seed makes any failing mask repeat on the next run.
    std::mt19937 random(42);
    for (int round = 0; round < 200; ++round) {
        const uint32_t mask = random();
        std::vector<orba_i32> want;
        for (int b : defined)
            if (mask & bit(b))
                want.push_back(single[b]);
        // 33 slots hold up to 32 values plus one sentinel that catches any write past the packed
        // values.
        std::vector<orba_i32> got(33, kSentinel);
        ASSERT_EQ(_ORBA_GetBoardStatus(static_cast<orba_i32>(mask), got.data()), 1);
        EXPECT_EQ(std::vector<orba_i32>(got.begin(), got.begin() + want.size()), want) << mask;
        EXPECT_EQ(got[want.size()], kSentinel) << mask;
    }
}

TEST_F(VirtualBoard, SystemInformationPacksItsFifteenFields)
{
    orba_i32 v[16];
    std::fill(v, v + 16, kSentinel);
    // 0x4C selects bits 2, 3 and 6, which are entries 2, 3 and 6 of the full 15-field list below
    // (2, 14, 201), packed in ascending order.
    ASSERT_EQ(_ORBA_GetSysInfo(0x4C, v), 1);
    EXPECT_EQ(std::vector<orba_i32>(v, v + 4), (std::vector<orba_i32>{2, 14, 201, kSentinel}));
    ASSERT_EQ(_ORBA_GetSysInfo(0x7FFF, v), 1);
    EXPECT_EQ(std::vector<orba_i32>(v, v + 16),
              (std::vector<orba_i32>{1000, 200000, 2, 14, 1, 3, 201, 1024, 64, 2, 4, 10, 10, 32, 32, kSentinel}));
}

// ------------------------------------------------------------------ stores

TEST_F(VirtualBoard, StoresRefuseWhatIsOutOfRange)
{
    uint8_t bytes[64] = {};
    // 962 + 62 reaches byte 1024 and is accepted, while 1000 + 25 needs byte 1025 and is refused.
    // One read takes at most 62 bytes and one write at most 57.
    EXPECT_EQ(_ORBA_ReadEEPROM(962, 62, bytes), 1);
    EXPECT_EQ(_ORBA_ReadEEPROM(0, 63, bytes), 0);
    EXPECT_EQ(_ORBA_ReadEEPROM(1000, 25, bytes), 0);
    EXPECT_EQ(_ORBA_WriteEEPROM(0, 57, bytes, 1, 1000), 1);
    EXPECT_EQ(_ORBA_WriteEEPROM(0, 58, bytes, 1, 1000), 0);

    orba_i32 value = 0;
    EXPECT_EQ(_ORBA_WriteParameter(399, 7, 1, 1000), 1);
    EXPECT_EQ(_ORBA_WriteParameter(400, 7, 1, 1000), 0);
    EXPECT_EQ(_ORBA_WriteParameter(402, 7, 1, 1000), 0);
    // 400 and 402 refuse writes, yet 402 can still be read.
    ASSERT_EQ(_ORBA_ReadParameter(402, &value), 1); // the serial number
    EXPECT_EQ(value, 20001);
    EXPECT_EQ(_ORBA_ReadUserMem(64, &value), 0);
}

TEST_F(VirtualBoard, StoreFileKeepsParametersEepromAndCellsAcrossRuns)
{
    const std::string store = tempPath("store.ini");
    // An earlier run's store file would otherwise leak its values into this one.
    std::remove(store.c_str());
    const std::string text = "[board]\nstore_file=" + store + "\n";
    ASSERT_EQ(orba2sim_load_scenario_text(text.c_str()), 1);
    ASSERT_EQ(_ORBA_Connect(0), 1);
    const uint8_t bytes[2] = {1, 2};
    ASSERT_EQ(_ORBA_WriteParameter(10, 77, 1, 1000), 1);
    ASSERT_EQ(_ORBA_WriteUserMem(3, -5), 1);
    ASSERT_EQ(_ORBA_WriteEEPROM(100, 2, bytes, 1, 1000), 1);
    // Disconnecting saves the store, and loading the same scenario again reads it back.
    ASSERT_EQ(_ORBA_Disconnect(), 1);

    ASSERT_EQ(orba2sim_load_scenario_text(text.c_str()), 1);
    EXPECT_EQ(orba2sim_get_parameter(10), 77);
    EXPECT_EQ(orba2sim_get_user_memory(3), -5);
    uint8_t back[3] = {};
    ASSERT_EQ(orba2sim_get_eeprom(100, 3, back), 1);
    // Byte 102 was never written and reads back 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), (std::vector<uint8_t>{1, 2, 0xFF}));
    std::remove(store.c_str());
}

// ------------------------------------------------------------------ console

// The program's SendToBasicConsole, on the board clock (1 ms per turn).
int sendToBasicConsole(const std::vector<uint8_t>& data, std::vector<int>* packets = nullptr)
{
    // The first call sends an empty packet (count 0) only to learn the free room, which the reply
    // gives high byte first.
    uint8_t buffer[64] = {};
    if (_ORBA_BasicControl(1, buffer) != 1)
        return 0;
    int free = buffer[0] * 256 + buffer[1];
    // The 500 ms limit runs from the last byte the console took, because every accepted byte moves
    // it forward again.
    uint32_t deadline = orba2sim_now_ms() + 500;
    size_t p = 0;
    while (p < data.size()) {
        int j = 1;
        // `j` runs from 1 to 59, so one packet carries at most 59 bytes: 130 bytes go as 59, 59
        // and 12 while the room lasts.
        while (free > 0 && j < 60 && p < data.size()) {
            buffer[j++] = data[p++];
            --free;
            deadline = orba2sim_now_ms() + 500;
        }
        buffer[0] = static_cast<uint8_t>(j - 1);
        // Turns that send nothing are not recorded.
        if (packets != nullptr && j > 1)
            packets->push_back(j - 1);
        if (_ORBA_BasicControl(1, buffer) != 1)
            return 0;
        free = buffer[0] * 256 + buffer[1];
        if (orba2sim_now_ms() >= deadline)
            return 0;
        // The wait only advances because this loop moves the manual clock by one millisecond per
        // turn.
        orba2sim_advance_ms(1);
    }
    return 1;
}

std::string consoleText()
{
    // Same two-call copy as memoryTrace.
    std::string text(orba2sim_console_copy(nullptr, 0), '\0');
    orba2sim_console_copy(text.data(), text.size() + 1);
    return text;
}

TEST_F(VirtualBoard, ConsoleTakes130BytesInPacketsOf59_59_12)
{
    std::vector<uint8_t> data(130);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>('A' + i % 26);
    std::vector<int> packets;
    ASSERT_EQ(sendToBasicConsole(data, &packets), 1);
    EXPECT_EQ(packets, (std::vector<int>{59, 59, 12}));
    EXPECT_EQ(consoleText(), std::string(data.begin(), data.end()));
}

class BasicRunning : public VirtualBoard {
    // A scenario in which the BASIC program is running from the start.
    const char* scenario() const override { return "[basic]\nrunning=1\n"; }
};

TEST_F(BasicRunning, FullConsoleDelaysTheStopByteOrRefusesItAfter500ms)
{
    EXPECT_TRUE(extStatus() & E_BASIC_RUNNING);
    // With no drain and no free room, the console never takes a byte. The send gives up after
    // exactly 500 turns, and the program keeps running because the stop byte never arrived.
    orba2sim_set_console_drain(0);
    orba2sim_set_console_free(0);
    EXPECT_EQ(sendToBasicConsole({0x03}), 0);
    EXPECT_EQ(orba2sim_now_ms(), 500U);
    EXPECT_TRUE(extStatus() & E_BASIC_RUNNING);

    orba2sim_set_console_drain(10); // one byte of room after 100 ms
    EXPECT_EQ(sendToBasicConsole({0x03}), 1);
    EXPECT_FALSE(extStatus() & E_BASIC_RUNNING);
    EXPECT_EQ(consoleText(), "\x03");
}

// ------------------------------------------------------------------ driver chip

uint32_t exchange(uint32_t word)
{
    // The 24-bit word goes most significant byte first.
    const uint8_t sent[3] = {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                             static_cast<uint8_t>(word)};
    uint8_t received[3] = {};
    EXPECT_EQ(_ORBA_ExtSPIControl(3, sent, received), 1);
    EXPECT_EQ(received[2] & 0xF, 0); // the reply sits in the upper 20 bits
    // The shift drops the four low bits the previous line found clear, leaving the 20-bit reply.
    return ((uint32_t{received[0]} << 16) | (uint32_t{received[1]} << 8) | received[2]) >> 4;
}

TEST_F(VirtualBoard, ChipLatchesByAddressAndItsStallGuardFallsWithYSpeed)
{
    // This word is latched into register 4, while bus 2 refuses the same exchange.
    const uint8_t sent[3] = {0x0E, 0x00, 0x10};
    uint8_t received[3] = {};
    ASSERT_EQ(_ORBA_ExtSPIControl(3, sent, received), 1);
    EXPECT_EQ(orba2sim_get_chip_register(4), 0xE0010U);
    EXPECT_EQ(_ORBA_ExtSPIControl(2, sent, received), 0);

    // The reply depends on the latched read-out, not on the word being sent.
    EXPECT_EQ(exchange(0x00008), exchange(0xE0010)); // every word gets the same reply
    EXPECT_EQ(orba2sim_get_chip_register(0), 0x00008U);
    const uint32_t atRest = exchange(0xE0010);
    EXPECT_TRUE(atRest & 0x80); // STST
    // The StallGuard value sits in bits 19 and up, below which are the flags.
    const uint32_t sgAtRest = atRest >> 10;
    EXPECT_GT(sgAtRest, 0U);

    unlock();
    // At 75000 the StallGuard value falls to about half its resting value, and neither STST nor SG
    // is set.
    ASSERT_EQ(_ORBA_MoveSpeedRelBuf(2, 75000, 0, 10000000, 0, 0, 0, 0), 1);
    advance(100);
    const uint32_t half = exchange(0xE0010);
    EXPECT_FALSE(half & 0x81);
    EXPECT_NEAR(half >> 10, sgAtRest / 2, 2);
    // With read-out 2 (0xE0020), the bits from 15 up carry the top five bits of the same value.
    EXPECT_EQ(exchange(0xE0020) >> 15, (half >> 10) >> 5); // RDSEL 2: five high bits

    // The stop locks the board again, so it has to be unlocked before the next move.
    ASSERT_EQ(_ORBA_StopMotorsAllAndClear(), 1);
    unlock();
    // At 160000 the value reaches 0 and only the SG flag is set.
    ASSERT_EQ(_ORBA_MoveSpeedRelBuf(2, 160000, 0, 10000000, 0, 0, 0, 0), 1);
    advance(100);
    const uint32_t stall = exchange(0xE0010);
    EXPECT_EQ(stall >> 10, 0U);
    EXPECT_EQ(stall & 0x81, 0x01U); // SG, not at rest
}

// ------------------------------------------------------------------ trace

TEST_F(VirtualBoard, TraceLinesFollowTheDocumentedFormat)
{
    // Each line gives the millisecond, the call with its arguments and its result. Out-pointers
    // print as &, byte buffers as hex in <>, a null pointer as null and strings quoted. Values
    // written back follow ->.
    orba2sim_trace_to_memory(1);
    advance(1234);
    orba_i32 v[3];
    ASSERT_EQ(_ORBA_GetSysInfo(76, v), 1);
    const uint8_t sent[3] = {0x0E, 0x00, 0x10};
    uint8_t received[3];
    ASSERT_EQ(_ORBA_ExtSPIControl(3, sent, received), 1);
    char reply[8];
    // The reply bytes come from the board's chip, so the expected line is built from what was
    // actually received.
    std::snprintf(reply, sizeof reply, "%02x%02x%02x", received[0], received[1], received[2]);
    // Refused because the board is still locked, so the line has no -> part.
    EXPECT_EQ(_ORBA_MoveSpeedAbsLocalBuf(1, 5000, -1000, 0, 0, 0, 0, nullptr), 0); // locked
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(_ORBA_ParametersDlg(1, 1, 1, ""), 0);
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(memoryTrace(), "1234 _ORBA_GetSysInfo(76, &) = 1 -> 2 14 201\n"
                             "1234 _ORBA_ExtSPIControl(3, <0e0010>, &) = 1 -> <" +
                                 std::string(reply) +
                                 ">\n"
                                 "1234 _ORBA_MoveSpeedAbsLocalBuf(1, 5000, -1000, 0, 0, 0, 0, null) = 0\n"
                                 "1234 _ORBA_ParametersDlg(1, 1, 1, \"\") = 0\n");
}

TEST_F(VirtualBoard, TraceFileGetsOneFlushedLinePerCall)
{
    const std::string path = tempPath("trace.txt");
    std::remove(path.c_str());
    ::setenv("ORBA2_SIM_TRACE", path.c_str(), 1);
    // The trace file is chosen from the environment at reset. Unsetting the variable right
    // afterwards keeps later resets from tracing.
    orba2sim_reset();
    ::unsetenv("ORBA2_SIM_TRACE");
    ASSERT_EQ(_ORBA_Connect(0), 1);
    advance(25);
    uint8_t console[64] = {1, 0x03};
    ASSERT_EQ(_ORBA_BasicControl(1, console), 1);
    // Lines are flushed call by call, so the file can be read while it is still open. The empty
    // packet's reply 00ff means 255 bytes are free.
    EXPECT_EQ(readFile(path), "0 _ORBA_Connect(0) = 1\n"
                              "25 _ORBA_BasicControl(1, <0103>) = 1 -> <00ff>\n");
    // Reset closes the file before it is removed.
    orba2sim_reset(); // closes the file
    std::remove(path.c_str());
}

// ------------------------------------------------------------------ connection and faults

TEST_F(VirtualBoard, FailedEntryAnswersZeroAndWritesNothing)
{
    // A failing entry returns 0 and leaves its out-argument as it was, but the call is still
    // counted. A name that is not an entry point is refused.
    ASSERT_EQ(orba2sim_set_fail("_ORBA_GetOutputAll", 1), 1);
    orba_i32 outputs = kSentinel;
    EXPECT_EQ(_ORBA_GetOutputAll(&outputs), 0);
    EXPECT_EQ(outputs, kSentinel);
    EXPECT_EQ(orba2sim_call_count("_ORBA_GetOutputAll"), 1);
    orba2sim_set_fail("_ORBA_GetOutputAll", 0);
    EXPECT_EQ(_ORBA_GetOutputAll(&outputs), 1);
    EXPECT_EQ(orba2sim_set_fail("_ORBA_NoSuchEntry", 1), 0);
}

TEST_F(VirtualBoard, UnpluggedBoardNeedsANewConnectAfterReplug)
{
    orba_i32 value = 0;
    orba2sim_set_plugged(0);
    EXPECT_EQ(_ORBA_GetBoardStatus(SEL_STATUS, &value), 0);
    EXPECT_EQ(_ORBA_Connect(0), 0);
    // Calls that only touch the library answer even while the board is unplugged.
    EXPECT_EQ(_ORBA_GetDLLVersion(&value), 1); // the library itself still answers
    orba2sim_set_plugged(1);
    // Replugging alone does not restore the connection; only a new connect does.
    EXPECT_EQ(_ORBA_GetBoardStatus(SEL_STATUS, &value), 0);
    EXPECT_EQ(_ORBA_Connect(0), 1);
    EXPECT_EQ(_ORBA_GetBoardStatus(SEL_STATUS, &value), 1);
}

class ScheduledFaults : public VirtualBoard {
    const char* scenario() const override
    {
        // Faults run on the board clock. The fail list names space-separated entries that return 0
        // from the start.
        return "[faults]\nunplug_at_ms=1000\nreplug_at_ms=3000\nfail=_ORBA_GetExecTime _ORBA_SetOutput\n";
    }
};

TEST_F(ScheduledFaults, ScenarioUnplugsAndReplugsOnTime)
{
    orba_i32 value = 0;
    EXPECT_EQ(_ORBA_GetExecTime(&value), 0);
    EXPECT_EQ(_ORBA_SetOutput(1, 1), 0);
    advance(999);
    EXPECT_EQ(_ORBA_GetBoardStatus(SEL_STATUS, &value), 1);
    advance(1);
    EXPECT_EQ(_ORBA_GetBoardStatus(SEL_STATUS, &value), 0);
    // At 2999 ms the board is still unplugged. At 3000 it is back but refuses status until it is
    // connected again.
    advance(1999);
    EXPECT_EQ(_ORBA_Connect(0), 0);
    advance(1);
    EXPECT_EQ(_ORBA_GetBoardStatus(SEL_STATUS, &value), 0);
    EXPECT_EQ(_ORBA_Connect(0), 1);
}

TEST_F(VirtualBoard, BootLoaderSilencesTheBoardForAFewSeconds)
{
    orba_i32 value = 0;
    // Only the bootloader code is accepted. The board then answers nothing for 3000 ms and comes
    // back locked.
    EXPECT_EQ(_ORBA_SwitchToBootLoaderMode(0x12345678), 0);
    ASSERT_EQ(_ORBA_SwitchToBootLoaderMode(ORBA2_BOOTLOADER_CODE), 1);
    EXPECT_EQ(_ORBA_GetBoardStatus(SEL_STATUS, &value), 0);
    advance(2999);
    EXPECT_EQ(_ORBA_Connect(0), 0);
    advance(1);
    EXPECT_EQ(_ORBA_Connect(0), 1);
    EXPECT_TRUE(status() & S_LOCKED);
}

TEST_F(VirtualBoard, LibraryDialogsAreAnnouncedAsMissing)
{
    ::testing::internal::CaptureStderr();
    // Every dialog entry returns 0 and prints exactly this line to stderr.
    EXPECT_EQ(_ORBA_UserEEPROMDlg(100), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ORBA2 (virtual board): _ORBA_UserEEPROMDlg is not available on the virtual board\n");
}

// ------------------------------------------------------------------ scenarios

TEST(VirtualBoardScenario, BadScenarioGivesOneLineAndTheDefaults)
{
    orba2sim_use_manual_clock(1);
    ::testing::internal::CaptureStderr();
    // One bad value makes the whole text fail with one stderr line naming the key, so
    // board_version=44 is not applied either.
    EXPECT_EQ(orba2sim_load_scenario_text("[board]\nboard_version=44\nbuffer_size=lots\n"), 0);
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_NE(error.find("buffer_size"), std::string::npos) << error;

    const std::string path = tempPath("scenario.ini");
    ::setenv("ORBA2_SIM_CONFIG", path.c_str(), 1);
    writeFile(path, "[bord]\nplugged=0\n");
    ::testing::internal::CaptureStderr();
    orba2sim_reset();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("unknown section [bord]"), std::string::npos);
    // An unknown section is reported, and the defaults apply, so the board is plugged and its
    // version is 201.
    ASSERT_EQ(_ORBA_Connect(0), 1); // defaults: plugged
    orba_i32 info[1] = {};
    ASSERT_EQ(_ORBA_GetSysInfo(SYSINFO_BOARD_VERSION, info), 1);
    EXPECT_EQ(info[0], 201);

    // Comment lines and spaces around '=' are accepted.
    writeFile(path, "; a board that powers up unlocked\n[board]\nboard_version = 44\nlocked=0\n");
    orba2sim_reset();
    ASSERT_EQ(_ORBA_Connect(0), 1);
    ASSERT_EQ(_ORBA_GetSysInfo(SYSINFO_BOARD_VERSION, info), 1);
    EXPECT_EQ(info[0], 44);
    EXPECT_EQ(orba2sim_is_locked(), 0);

    ::unsetenv("ORBA2_SIM_CONFIG");
    std::remove(path.c_str());
    // The variable is unset before this reset so the defaults return for later tests.
    orba2sim_reset();
}

// Integers are decimal, leading zeros and all, or hexadecimal after "0x";
// anything else is refused with the scenario's one line, never read in
// another base.
TEST(VirtualBoardScenario, IntegersAreDecimalOrHexadecimalOnly)
{
    orba2sim_use_manual_clock(1);
    const struct {
        const char* text;
        int expected; // -1: refused
    } cases[] = {
        {"0100", 100}, {"08", 8},    {"0x40", 64}, {"0X3fF", 1023},
        {" +12 ", 12}, {"0", 0},     {"0b11", -1}, {"1e2", -1},
        {"0x", -1},    {"0x1g", -1}, {"--1", -1},  {"0o17", -1},
        {"", -1},      {"12 3", -1}, {"-0x1", -1}, {"99999999999999999999999", -1},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("[io]\nanalog_in1=") + c.text + "\n";
        ::testing::internal::CaptureStderr();
        const int loaded = orba2sim_load_scenario_text(text.c_str());
        const std::string error = ::testing::internal::GetCapturedStderr();
        if (c.expected < 0) {
            EXPECT_EQ(loaded, 0) << c.text;
            EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << c.text << ": " << error;
            EXPECT_NE(error.find("analog_in1"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(loaded, 1) << c.text << ": " << error;
        EXPECT_TRUE(error.empty()) << error;
        // Each accepted case is checked on a freshly connected board by reading analog input 1.
        ASSERT_EQ(_ORBA_Connect(0), 1);
        orba_i32 value = -1;
        ASSERT_EQ(_ORBA_GetAnalog(1, &value), 1);
        EXPECT_EQ(value, c.expected) << c.text;
    }

    // Parameter numbers and values follow the same rule.
    ASSERT_EQ(orba2sim_load_scenario_text("[parameters]\n010=0x10\n011=-010\n"), 1);
    EXPECT_EQ(orba2sim_get_parameter(10), 16);
    EXPECT_EQ(orba2sim_get_parameter(11), -10);
    orba2sim_load_scenario_text("");
}

// A lone carriage return ends a line for the INI reader too: the line
// check must see the same lines, or a reason could run over several lines.
TEST(VirtualBoardScenario, ALoneCarriageReturnEndsALine)
{
    orba2sim_use_manual_clock(1);
    for (const char* text : {"[board]\nlocked=0\n[fau\rts]\nfail=_ORBA_Connect\n", "[board]\rlocked=0\r[io\r"}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(orba2sim_load_scenario_text(text), 0);
        const std::string error = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_EQ(error.find('\r'), std::string::npos) << error;
        EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    }
    ::testing::internal::CaptureStderr();
    // CR LF counts as one line ending, so this text loads silently.
    EXPECT_EQ(orba2sim_load_scenario_text("[board]\r\nlocked=0\r\n"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    orba2sim_load_scenario_text("");
}

TEST(VirtualBoardLibrary, ExportsEveryEntryPointByName)
{
    Dl_info info{};
    // Finds the file of the already loaded library through one of its symbols. RTLD_NOLOAD returns
    // a handle only if it is loaded, and never loads a second copy.
    ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, "orba2sim_reset"), &info), 0);
    void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
// Every name in the entry-point list must resolve in that library; dlclose then releases the
// reference dlopen added.
#define CHECK_EXPORT(name, group, params) EXPECT_NE(dlsym(library, #name), nullptr) << #name;
    ORBA2_ENTRY_POINTS(CHECK_EXPORT)
#undef CHECK_EXPORT
    dlclose(library);
}

} // namespace
