#pragma once
// A main window on the virtual board's manual clock, for benchmarks.

#include "support/clock.h"
#include "ui/main_window.h"

#include <memory>

namespace bench {

class BoardClock final : public support::Clock {
public:
    uint32_t tickCount() override;
    void sleep(uint32_t milliseconds) override;
};

// Builds the window against an unlocked, extended virtual board (the
// heaviest poll), with the board's live patterns on or frozen.
class PolledWindow {
public:
    explicit PolledWindow(bool livePatterns);
    ~PolledWindow();

    // Lets 25 ms of board time pass and runs one poll tick.
    void tick();
    TFormMain& window() { return *window_; }

private:
    BoardClock clock_;
    std::unique_ptr<TFormMain> window_;
};

// Resident set size of this process, in KiB.
long residentKiB();

// Widgets need a platform: offscreen, unless the caller chose one.
void useOffscreenPlatformUnlessChosen();

// The main() of a Google Benchmark program whose benchmarks build windows.
int runWidgetBenchmarks(int argc, char** argv);

} // namespace bench
