// What the journal adds to one driver call: the same call through
// driverCall (recorded) and straight through the pointer (not recorded),
// against a stand-in library that answers at once.

#include "board/entry_points.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

int32_t standInSetOutput(int32_t output, int32_t state)
{
    benchmark::DoNotOptimize(output + state);
    return 1;
}

// Answers the poll's selector as the board would: fifteen values.
int32_t standInGetBoardStatus(int32_t selector, int32_t* values)
{
    for (int i = 0; i < 15; ++i)
        values[i] = selector + i;
    return 1;
}

template <typename Pointer, typename... Args>
int32_t unrecorded(Pointer entry, Args... args)
{
    return entry != nullptr ? entry(args...) : 0;
}

void BM_SetOutputUnrecorded(benchmark::State& state)
{
    _ORBA_SetOutput = standInSetOutput;
    int32_t output = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(unrecorded(_ORBA_SetOutput, ++output & 31, 1));
}
BENCHMARK(BM_SetOutputUnrecorded)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_SetOutputRecorded(benchmark::State& state)
{
    _ORBA_SetOutput = standInSetOutput;
    int32_t output = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(board::driverCall(_ORBA_SetOutput, ++output & 31, 1));
}
BENCHMARK(BM_SetOutputRecorded)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_PollStatusUnrecorded(benchmark::State& state)
{
    _ORBA_GetBoardStatus = standInGetBoardStatus;
    int32_t values[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(unrecorded(_ORBA_GetBoardStatus, 0x40DEFF, values));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PollStatusUnrecorded)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_PollStatusRecorded(benchmark::State& state)
{
    _ORBA_GetBoardStatus = standInGetBoardStatus;
    int32_t values[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(board::driverCall(_ORBA_GetBoardStatus, 0x40DEFF, values));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PollStatusRecorded)->Repetitions(9)->ReportAggregatesOnly(true);

// The same record into a new ring, lap after lap: on the first lap each
// page of slots is taken from the kernel as it is first written, which
// the runs above, wrapping the program's ring millions of times, dilute.
void BM_PollStatusRecordedFirstLap(benchmark::State& state)
{
    constexpr size_t kCapacity = board::CallJournal::kDefaultCapacity;
    auto journal = std::make_unique<board::CallJournal>(kCapacity);
    int32_t values[32];
    const board::CallArg args[3] = {int32_t{0x40DEFF}, values};
    size_t recorded = 0;
    for (auto _ : state) {
        if (recorded == kCapacity) {
            state.PauseTiming();
            journal = std::make_unique<board::CallJournal>(kCapacity);
            recorded = 0;
            state.ResumeTiming();
        }
        const uint64_t call = journal->begin(board::Entry::_ORBA_GetBoardStatus, args, 0);
        standInGetBoardStatus(0x40DEFF, values);
        journal->finish(call, 1, args);
        ++recorded;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PollStatusRecordedFirstLap)->Repetitions(9)->ReportAggregatesOnly(true);

// Turning a record into its line, as the window does for the rows it shows.
void BM_FormatPollStatusLine(benchmark::State& state)
{
    _ORBA_GetBoardStatus = standInGetBoardStatus;
    int32_t values[32];
    board::driverCall(_ORBA_GetBoardStatus, 0x40DEFF, values);
    const uint64_t call = board::journal().end() - 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(board::journal().line(call));
}
BENCHMARK(BM_FormatPollStatusLine)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
