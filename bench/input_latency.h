#pragma once
// What the benchmarks that time real input through the X server share: the
// window on the display, events run while a second thread measures, and
// the median of the samples.

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

// The platform for real input: xcb on the display given, the virtual board
// with no scenario file. False, said on standard error, without a display.
inline bool useTheDisplay(const char* program)
{
    if (qgetenv("DISPLAY").isEmpty()) {
        std::fprintf(stderr, "%s needs a display: xvfb-run -a -s \"-screen 0 1600x1200x24\" %s\n", program, program);
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("ORBA2_SIM_CONFIG", "");
    return true;
}

inline void runEventsUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace bench
