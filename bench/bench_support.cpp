/*
 * Runs the main window against the virtual board on a manual clock, so benchmarks control board
 * time. BoardClock points the support clock at the board's simulated milliseconds. PolledWindow
 * installs that clock, clears the message handler and loads an unlocked board before it builds the
 * window. Each tick then moves board time by 25 ms and runs one poll.
 */
#include "bench_support.h"

#include "orba2_sim_control.h"
#include "support/message_service.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

namespace bench {

uint32_t BoardClock::tickCount()
{
    return orba2sim_now_ms();
}

void BoardClock::sleep(uint32_t milliseconds)
{
    orba2sim_advance_ms(milliseconds);
}

PolledWindow::PolledWindow(bool livePatterns)
{
    support::setClock(&clock_);
    support::setMessageHandler({});
    orba2sim_use_manual_clock(1);
    orba2sim_load_scenario_text("[board]\nlocked=0\nboard_version=201\nfirmware_minor=14\n");
    orba2sim_set_live_patterns(livePatterns ? 1 : 0);
    window_ = std::make_unique<TFormMain>();
}

PolledWindow::~PolledWindow()
{
    // The window is destroyed first, so the clock stays installed for as long as the window
    // exists.
    window_.reset();
    support::setClock(nullptr);
}

void PolledWindow::tick()
{
    orba2sim_advance_ms(25);
    window_->Timer1Timer();
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void useOffscreenPlatformUnlessChosen()
{
    // This must happen before QApplication is constructed, which chooses the platform from the
    // variable.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

int runWidgetBenchmarks(int argc, char** argv)
{
    useOffscreenPlatformUnlessChosen();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
