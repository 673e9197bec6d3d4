// The user memory logger's cost per line and the tuning chart's tick.
//  - BM_LogLines/first and /last: formatting a line and adding it to the log
//    and the chart's curves, timed over the first and over the last thousand
//    lines of a 12,000-line run (a 60 s run at 5 ms): the cost stays flat.
//  - BM_LoggerTick: one tick of a logger window on the virtual board (ten
//    cell reads, the line, the chart data), with the text and the chart
//    brought up to date every 200 ticks as the chart's 1 s refresh does at 5 ms.
//  - BM_TuningTick: one tick of the driver tuning window with "Autorefresh",
//    the chart redrawn every 40 ticks as its 200 ms redraw does at 5 ms.
//  - BM_TuningRedraw: one display refresh of that window after 40 ticks: the
//    strip replaced, the scene brought up to date and the chart painted.

#include "bench_support.h"

#include "board/driver_binding.h"
#include "board/entry_points.h"
#include "memory/memory_log.h"
#include "orba2_sim_control.h"
#include "support/clock.h"
#include "support/message_service.h"
#include "ui/driver_config_window.h"
#include "ui/user_memory_logger.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLocale>
#include <QSpinBox>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRunLines = 12000;
constexpr int kTimedLines = 1000;

memory::LoggedValues valuesAt(int line)
{
    memory::LoggedValues values;
    for (int cell = 0; cell < memory::kLoggedCells; ++cell)
        values[static_cast<size_t>(cell)] = line * 7919 * (cell + 1);
    return values;
}

// Range 0: the first thousand lines; 1: the last thousand of the run.
void BM_LogLines(benchmark::State& state)
{
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const bool last = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        memory::LogText log;
        memory::LogCurves curves;
        log.appendLine(memory::logHeader().toUtf8());
        const auto logLine = [&](int line) {
            const memory::LoggedValues values = valuesAt(line);
            log.appendLine(memory::logLine(uint32_t(line) * 5, values, memory::LogFormat::Float));
            curves.add(uint32_t(line) * 5, values, memory::LogFormat::Float);
        };
        const int first = last ? kRunLines - kTimedLines : 0;
        for (int line = 0; line < first; ++line)
            logLine(line);
        state.ResumeTiming();
        for (int line = first; line < first + kTimedLines; ++line)
            logLine(line);
        benchmark::DoNotOptimize(log.lineCount());
    }
    state.SetLabel(last ? "last 1000 lines of 12000" : "first 1000 lines");
    QLocale::setDefault(QLocale::c());
}
BENCHMARK(BM_LogLines)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A run at 5 ms for 60 s, its ticks left to the benchmark.
void startFullRun(TLogUserMemory& logger)
{
    logger.findChild<QSpinBox*>(QStringLiteral("UpDownPeriode"))->setValue(5);
    logger.findChild<QSpinBox*>(QStringLiteral("UpDownDuree"))->setValue(60000);
    logger.startLog();
    logger.Timer1->stop();
}

// One tick of the logger 5 ms after the last, its cells ramping at
// different rates.
void logRampingLine(TLogUserMemory& logger, int tick)
{
    for (int cell = 0; cell < memory::kLoggedCells; ++cell)
        orba2sim_set_user_memory(cell, (tick * (cell + 1)) % 1000);
    orba2sim_advance_ms(5);
    logger.sampleCells();
}

class ManualBoard {
public:
    ManualBoard()
    {
        support::setClock(&clock_);
        support::setMessageHandler({});
        orba2sim_use_manual_clock(1);
        orba2sim_load_scenario_text("[board]\nlocked=0\n");
        orba2sim_set_live_patterns(0);
        board::BindDriverLibrary();
        board::driverCall(_ORBA_Connect, 0);
    }
    ~ManualBoard()
    {
        board::ReleaseDriverLibrary();
        support::setClock(nullptr);
    }

private:
    bench::BoardClock clock_;
};

void BM_LoggerTick(benchmark::State& state)
{
    ManualBoard board;
    TLogUserMemory logger;
    logger.show();
    startFullRun(logger);
    int tick = 0;
    for (auto _ : state) {
        if (logger.log().lineCount() > kRunLines) {
            state.PauseTiming();
            startFullRun(logger);
            logger.clearLog();
            state.ResumeTiming();
        }
        logRampingLine(logger, tick);
        if (++tick % 200 == 0)
            logger.showPending();
    }
}
BENCHMARK(BM_LoggerTick)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One redraw of a full logger chart (ten curves at their most points), the
// cells changing at every line: the worst case of the chart's refresh.
void BM_LoggerChartRedraw(benchmark::State& state)
{
    ManualBoard board;
    TLogUserMemory logger;
    logger.show();
    startFullRun(logger);
    int tick = 0;
    // Room left in the run for the timed lines.
    while (tick < kRunLines - kTimedLines)
        logRampingLine(logger, tick++);
    for (auto _ : state) {
        state.PauseTiming();
        logRampingLine(logger, tick++);
        state.ResumeTiming();
        logger.showPending();
    }
}
BENCHMARK(BM_LoggerChartRedraw)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The tuning window shown with "Autorefresh", its ticks left to the
// benchmark, Y moving so that the speed curve changes.
void showMovingStrip(TORBADriveCfg& window)
{
    window.show();
    window.Timer1->stop();
    window.findChild<QCheckBox*>(QStringLiteral("AutorefreshCheckBox"))->setChecked(true);
    board::driverCall(_ORBA_MoveSpeedRelBuf, 2, 20000, 0, 100000000, 0, 0, 0, 0);
}

void BM_TuningTick(benchmark::State& state)
{
    ManualBoard board;
    TORBADriveCfg window;
    showMovingStrip(window);
    int tick = 0;
    for (auto _ : state) {
        orba2sim_advance_ms(5);
        window.sampleChip();
        if (++tick % 40 == 0)
            window.showPending();
    }
}
BENCHMARK(BM_TuningTick)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TuningRedraw(benchmark::State& state)
{
    ManualBoard board;
    TORBADriveCfg window;
    showMovingStrip(window);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        for (int tick = 0; tick < 40; ++tick) {
            orba2sim_advance_ms(5);
            window.sampleChip();
        }
        state.ResumeTiming();
        window.showPending();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_TuningRedraw)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWidgetBenchmarks(argc, argv);
}
