// CPU use of the main window against the virtual board, as the program runs
// it, with or without the "Journal ORBA2" window open (opened through its
// menu entry). Prints percent of one core over the measured seconds.
// Usage: journal_window_cpu [seconds] [journal]; see bench/journal_cpu.sh.

#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const bool withJournal = argc > 2 && std::strcmp(argv[2], "journal") == 0;

    TFormMain window;
    window.show();
    if (withJournal) {
        QAction* entry = window.findChild<QAction*>(QStringLiteral("JournalDriver1"));
        if (entry == nullptr)
            return 2;
        QTimer::singleShot(0, entry, &QAction::trigger);
    }
    double start = 0;
    // Start-up and the first paints are not what we measure.
    QTimer::singleShot(3000, [&] { start = processCpuSeconds(); });
    QTimer::singleShot(3000 + seconds * 1000, [&] {
        const double used = processCpuSeconds() - start;
        std::printf("cpu_percent_of_one_core=%.2f over %d s (%s)\n", 100.0 * used / seconds, seconds,
                    withJournal ? "journal window open" : "no journal window");
        application.quit();
    });
    return application.exec();
}
