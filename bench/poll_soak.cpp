// Soak: 100,000 poll ticks on the virtual board's manual clock, with a script
// whose Timer fails on every call; the resident memory must not grow by
// 1 MiB or more once the window has warmed up.

#include "bench_support.h"

#include "orba2_sim_control.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    bench::useOffscreenPlatformUnlessChosen();
    QApplication application(argc, argv);
    const long ticks = argc > 1 ? std::atol(argv[1]) : 100000;

    QTemporaryDir scriptDir;
    QFile script(scriptDir.filePath(QStringLiteral("script.lua")));
    if (!script.open(QIODevice::WriteOnly))
        return 2;
    // Timer counts its calls in user memory cell 1, then fails.
    script.write("function Timer() n = (n or 0) + 1; ORBA_SetUserMem(1, n); "
                 "error('Timer fails on purpose ' .. tostring({})) end\n");
    script.close();
    QDir::setCurrent(scriptDir.path());

    bench::PolledWindow polled(true);
    for (int i = 0; i < 2000; ++i)
        polled.tick();
    const long before = bench::residentKiB();
    for (long i = 0; i < ticks; ++i)
        polled.tick();
    const long after = bench::residentKiB();

    const long growth = after - before;
    std::printf("ticks=%ld timer_calls=%d rss_before_kib=%ld rss_after_kib=%ld growth_kib=%ld\n", ticks,
                orba2sim_get_user_memory(1), before, after, growth);
    return growth < 1024 ? 0 : 1;
}
