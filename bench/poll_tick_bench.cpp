// CPU time of one 25 ms poll tick of the main window against the virtual board.

#include "bench_support.h"

#include "board/entry_points.h"

#include <benchmark/benchmark.h>

namespace {

// Every value changes between ticks: live inputs and analog waves, and two
// axes jogging back and forth.
void BM_TickEverythingChanging(benchmark::State& state)
{
    bench::PolledWindow polled(true);
    int tickCount = 0;
    for (auto _ : state) {
        if (tickCount++ % 200 == 0) {
            state.PauseTiming();
            const int direction = (tickCount / 200) % 2 == 0 ? 1 : -1;
            board::driverCall(_ORBA_MoveProfileRelBuf, 50000, direction * 100000, direction * 100000, 0, 0, 0, 0);
            state.ResumeTiming();
        }
        polled.tick();
    }
}
BENCHMARK(BM_TickEverythingChanging)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A board at rest with frozen patterns: the labels and views see the same values.
void BM_TickNothingChanging(benchmark::State& state)
{
    bench::PolledWindow polled(false);
    polled.tick();
    for (auto _ : state)
        polled.tick();
}
BENCHMARK(BM_TickNothingChanging)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWidgetBenchmarks(argc, argv);
}
