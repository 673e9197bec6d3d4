// CPU share of a window at its fastest period next to the main window's
// poll, with real timers and painting (run it under Xvfb):
//   window_cpu main|timer|logger|tuning [seconds]
// main: the main window alone; timer: plus a bare 5 ms timer that does
// nothing (what waking up 200 times a second costs by itself); logger: plus
// a memory logger at 5 ms with its chart shown; tuning: plus the driver tuning window at 5 ms with
// "Autorefresh". Prints percent of one core; the logger also reports its
// lines, the median spacing of its time column and its heap per line.

#include "orba2_sim_control.h"
#include "support/message_service.h"
#include "ui/driver_config_window.h"
#include "ui/main_window.h"
#include "ui/user_memory_logger.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

size_t heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

template <typename T>
T* control(QObject* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("main");
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    constexpr int kSettleMs = 2000;

    support::setMessageHandler({});
    orba2sim_load_scenario_text("[board]\nlocked=0\n[io]\nlive_patterns=0\n");
    TFormMain mainWindow;
    mainWindow.show();

    TLogUserMemory* logger = nullptr;
    TORBADriveCfg* tuning = nullptr;
    size_t heapBefore = 0;
    if (mode == QLatin1String("logger")) {
        logger = new TLogUserMemory;
        logger->show();

        control<QSpinBox>(logger, "UpDownPeriode")->setValue(5);
        control<QSpinBox>(logger, "UpDownDuree")->setValue(60000);
        // Cells that change, so that the chart and its axes have work to do.
        QTimer* cells = new QTimer(&application);
        QObject::connect(cells, &QTimer::timeout, [] {
            static int step = 0;
            ++step;
            for (int cell = 0; cell < 10; ++cell)
                orba2sim_set_user_memory(cell, (step * (cell + 1)) % 1000);
        });
        cells->start(50);
    } else if (mode == QLatin1String("timer")) {
        auto* bare = new QTimer(&application);
        bare->setTimerType(Qt::PreciseTimer);
        QObject::connect(bare, &QTimer::timeout, [] {});
        bare->start(5);
    } else if (mode == QLatin1String("tuning")) {
        tuning = new TORBADriveCfg(&mainWindow);
        tuning->show();
        control<QCheckBox>(tuning, "AutorefreshCheckBox")->setChecked(true);
        control<QSlider>(tuning, "PeriodeTrackBar")->setValue(5);
    }

    double cpuStart = 0;
    QTimer::singleShot(kSettleMs, [&] {
        if (logger != nullptr) {
            heapBefore = heapBytes();
            logger->ButtonStartLogClick();
        }
        cpuStart = cpuSeconds();
    });
    QTimer::singleShot(kSettleMs + seconds * 1000, [&] {
        const double cpu = cpuSeconds() - cpuStart;
        std::printf("%s: cpu_percent_of_one_core=%.2f over %d s\n", qPrintable(mode), 100.0 * cpu / seconds, seconds);
        if (logger != nullptr) {
            logger->ButtonStopLogClick();
            const memory::LogText& log = logger->log();
            std::vector<uint32_t> times;
            for (qsizetype i = 1; i < log.lineCount(); ++i)
                times.push_back(log.line(i).section(QLatin1Char(';'), 0, 0).toUInt());
            std::vector<uint32_t> spacing;
            for (size_t i = 1; i < times.size(); ++i)
                spacing.push_back(times[i] - times[i - 1]);
            std::sort(spacing.begin(), spacing.end());
            const size_t lines = times.size();
            const double perLine =
                lines > 0 ? (static_cast<double>(heapBytes()) - static_cast<double>(heapBefore)) / lines : 0;
            std::printf("logger: %zu lines, median spacing %u ms, heap %.0f bytes per line\n", lines,
                        spacing.empty() ? 0 : spacing[spacing.size() / 2], perLine);
        }
        std::fflush(stdout);
        application.quit();
    });
    // The logger deletes itself when closed.
    return application.exec();
}
