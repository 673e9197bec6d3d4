// What the tuning window's ticks measure, driven by a stepping clock without
// a window or a board: the stall flag's hold, the speed of Y and the strip.

#include "../common/stepping_clock.h"
#include "chip/coil_current.h"
#include "chip/register_codec.h"
#include "chip/tuning_monitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

using chip::TuningMonitor;

namespace {

// Replies with read-out 1: StallGuard value in bits 19..10, flags below.
constexpr uint32_t kAtRest = (680u << 10) | chip::kFlagSTST;
constexpr uint32_t kStalled = chip::kFlagSG;
constexpr uint32_t kDrvConf310mV = 0xE0010;
constexpr uint32_t kDrvConf165mV = 0xE0050;

// Y's position as the reader gives it; nothing stands for an unanswered read.
std::optional<int32_t> positionOfY;
int readsOfY = 0;
std::optional<int32_t> readY()
{
    ++readsOfY;
    return positionOfY;
}

class TuningMonitorTest : public ::testing::Test {
protected:
    testing_common::SteppingClock clock;
    TuningMonitor monitor;

    void SetUp() override
    {
        support::setClock(&clock);
        positionOfY = 0;
        readsOfY = 0;
    }
    void TearDown() override { support::setClock(nullptr); }

    // One tick `ms` after the previous one.
    void tickAfter(uint32_t ms, std::optional<uint32_t> reply = kAtRest, bool speedShown = true, bool sampling = true)
    {
        clock.now += ms;
        monitor.tick(reply, chip::kReadOutStallGuard, kDrvConf310mV, speedShown ? &readY : nullptr, sampling);
    }

    double lastSpeed() const { return monitor.samples(TuningMonitor::kSpeed).back(); }
};

TEST_F(TuningMonitorTest, StallFlagStaysLitHalfASecondAfterTheLastStall)
{
    for (const uint32_t start : {1000u, 0xFFFFFFFFu - 300u}) { // far from the tick count's wrap, and across it
        SCOPED_TRACE(start);
        clock.now = start;
        tickAfter(0);
        EXPECT_FALSE(monitor.stallLit());
        tickAfter(0, kStalled);
        EXPECT_TRUE(monitor.stallLit());
        tickAfter(200);
        EXPECT_TRUE(monitor.stallLit()) << "later replies without the flag do not put it out";
        tickAfter(100, kStalled); // a new stall restarts the half second
        tickAfter(499);
        EXPECT_TRUE(monitor.stallLit());
        tickAfter(1);
        EXPECT_FALSE(monitor.stallLit());
        tickAfter(0, std::nullopt);
        EXPECT_FALSE(monitor.stallLit());
    }
}

TEST_F(TuningMonitorTest, SpeedOfYIsMeasuredOverAtLeastTwentyFiveMilliseconds)
{
    // 30000 pulses per second, read every 5 ms: plotted in hundreds.
    for (int i = 0; i < 10; ++i) {
        tickAfter(5);
        positionOfY = *positionOfY + 150;
    }
    EXPECT_DOUBLE_EQ(lastSpeed(), 300.0);

    // Backwards plots the same; a tick count that moved 1 ms more within
    // the span moves the figure by a twenty-fifth at most, not a fifth.
    for (int i = 0; i < 10; ++i) {
        positionOfY = *positionOfY - 150;
        tickAfter(i == 9 ? 6 : 5);
    }
    EXPECT_NEAR(lastSpeed(), 300.0, 300.0 / 25 + 1e-9);

    // An unanswered read repeats the last figure.
    const double before = lastSpeed();
    positionOfY.reset();
    tickAfter(5);
    EXPECT_EQ(lastSpeed(), before);
}

TEST_F(TuningMonitorTest, SpeedIsCappedAtTheAxisTopAndForgottenWhileNotPlotted)
{
    positionOfY = -2000000; // far from 0, and no time passed yet: a position is not a speed
    tickAfter(5);
    EXPECT_EQ(lastSpeed(), 0.0);
    positionOfY = *positionOfY + 10000000;
    tickAfter(50);
    EXPECT_EQ(lastSpeed(), 1024.0);

    tickAfter(5, kAtRest, false);
    EXPECT_EQ(lastSpeed(), 0.0);
    EXPECT_EQ(readsOfY, 2) << "no position read while the speed is not plotted";
    // The next plotted tick starts afresh, not from the position before.
    positionOfY = *positionOfY + 10000000;
    tickAfter(5);
    EXPECT_EQ(lastSpeed(), 0.0);
}

TEST_F(TuningMonitorTest, StripKeepsTheNewestSamplesOfAnsweredSampledTicks)
{
    EXPECT_FALSE(monitor.takeStripChange());
    tickAfter(5, std::nullopt); // nothing known of the chip: no sample
    tickAfter(5, kAtRest, true, false);
    EXPECT_TRUE(monitor.samples(TuningMonitor::kStallGuard).empty());
    EXPECT_FALSE(monitor.takeStripChange());

    for (int i = 0; i < 100; ++i)
        monitor.tick(((100u + i) << 10), chip::kReadOutStallGuard, kDrvConf310mV, nullptr, true);
    EXPECT_TRUE(monitor.takeStripChange());
    EXPECT_FALSE(monitor.takeStripChange()) << "told once";
    for (const auto strip : {TuningMonitor::kStallGuard, TuningMonitor::kCurrent, TuningMonitor::kSpeed})
        EXPECT_EQ(monitor.samples(strip).size(), TuningMonitor::kStripSamples);
    EXPECT_EQ(monitor.samples(TuningMonitor::kStallGuard).front(), 102.0);
    EXPECT_EQ(monitor.samples(TuningMonitor::kStallGuard).back(), 199.0);
    EXPECT_EQ(TuningMonitor::firstX(TuningMonitor::kStripSamples), 0.0);
    EXPECT_EQ(TuningMonitor::firstX(1), 97.0);

    monitor.clear();
    EXPECT_TRUE(monitor.samples(TuningMonitor::kCurrent).empty());
    EXPECT_TRUE(monitor.takeStripChange());
}

TEST_F(TuningMonitorTest, CurrentIsTheSmartEnergyLevelOnTheSenseVoltageSent)
{
    // Read-out 2: the five high StallGuard bits, then SmartEnergy in bits 14..10.
    const uint32_t reply = (20u << 15) | (31u << 10);
    monitor.tick(reply, chip::kReadOutStallGuardAndSmartEnergy, kDrvConf310mV, nullptr, true);
    monitor.tick(reply, chip::kReadOutStallGuardAndSmartEnergy, kDrvConf165mV, nullptr, true);
    const auto& current = monitor.samples(TuningMonitor::kCurrent);
    EXPECT_EQ(current[0], static_cast<double>(chip::rmsCurrent(31, false)));
    EXPECT_EQ(current[1], static_cast<double>(chip::rmsCurrent(31, true)));
    EXPECT_EQ(monitor.samples(TuningMonitor::kStallGuard)[0], 640.0);
}

} // namespace
