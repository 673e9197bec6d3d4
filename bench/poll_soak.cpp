// Soak: 100,000 poll ticks on the virtual board's manual clock; the resident
// memory must not grow by 1 MiB or more once the window has warmed up.

#include "bench_support.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    const long ticks = argc > 1 ? std::atol(argv[1]) : 100000;

    bench::PolledWindow polled(true);
    for (int i = 0; i < 2000; ++i)
        polled.tick();
    const long before = bench::residentKiB();
    for (long i = 0; i < ticks; ++i)
        polled.tick();
    const long after = bench::residentKiB();

    const long growth = after - before;
    std::printf("ticks=%ld rss_before_kib=%ld rss_after_kib=%ld growth_kib=%ld\n", ticks, before, after, growth);
    return growth < 1024 ? 0 : 1;
}
