#pragma once
// What the tuning window's refresh ticks measure, without the window: the
// StallGuard flag held lit after a stall, the speed of Y and the chart's
// strip of samples. Time comes from support::tickCount(), read once a tick.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace chip {

class TuningMonitor {
public:
    // The strip's curves.
    enum Strip { kStallGuard, kCurrent, kSpeed };
    static constexpr int kStripCount = 3;
    // At most 98 samples, the newest at x = 97.
    static constexpr size_t kStripSamples = 98;
    static constexpr double kNewestSampleX = 97.0;
    static constexpr uint32_t kStallHoldMs = 500;

    // Reads Y's position; nothing when the board did not answer.
    using PositionReader = std::optional<int32_t> (*)();

    // One refresh tick, after the exchange with the chip: `reply` is what
    // it answered (nothing when it did not), asked with `readOut` and the
    // DRVCONF word `drvConfWord`. `readY` is given while the speed is
    // plotted, and called once; `sampling` adds the tick to the strip.
    void tick(std::optional<uint32_t> reply, int readOut, uint32_t drvConfWord, PositionReader readY, bool sampling);

    // Whether the StallGuard flag is to be lit, as of the last tick.
    bool stallLit() const { return stallHeld_; }

    const std::deque<double>& samples(Strip strip) const { return strips_[strip]; }
    // The x of a strip's first sample, the others following one apart.
    static double firstX(size_t count) { return kNewestSampleX - static_cast<double>(count) + 1.0; }

    // True once after the strip changed.
    bool takeStripChange();

    // Empties the strip and forgets Y's positions.
    void clear();

private:
    double speedOfY(uint32_t now, int32_t position);
    void forgetSpeed();
    void addSamples(int stallGuard, float current, double speed);

    uint32_t stallHoldUntil_ = 0;
    bool stallHeld_ = false;

    std::array<std::deque<double>, kStripCount> strips_;
    bool stripChanged_ = false;

    // Recent positions of Y, to measure its speed over a span long enough
    // for the millisecond tick count.
    struct PositionReading {
        uint32_t ms;
        int32_t position;
    };
    std::deque<PositionReading> positions_;
    double lastSpeed_ = 0.0;
};

} // namespace chip
