// CPU share a window adds at its fastest period next to the main window's
// poll, with real timers and painting (run it under Xvfb):
//   window_cpu timer|logger|tuning [seconds per phase] [rounds] [--events]
// Each round measures the main window alone for a phase, then with the
// window under test for a phase (for the logger, a whole run of that
// length, from its first line), in the same process: a shared machine's
// speed drifts by more than the figure sought from one run to the next, and
// alternating short phases cancels that drift. Prints the median over the
// rounds of the CPU added, in percent of one core.
// timer: a bare 5 ms timer that does nothing (what waking up 200 times a
// second costs by itself); logger: a memory logger at 5 ms with its chart
// shown, its ten cells changing every 50 ms; tuning: the driver tuning window
// at 5 ms with "Autorefresh". The logger also reports its lines, the median
// spacing of its time column and its heap per line.
// --events: where the main thread's time went during the phases with the
// window under test, per receiver and event type (each event timed with the
// thread's clock, which adds to the figures).

#include "orba2_sim_control.h"
#include "support/message_service.h"
#include "ui/driver_config_window.h"
#include "ui/main_window.h"
#include "ui/user_memory_logger.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// Times every event the main thread handles at the outermost level, and
// every paint event, by receiver and type.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool timing = false;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool outermost = depth_ == 0;
        if (!timing || (!outermost && event->type() != QEvent::Paint))
            return deeper(receiver, event);
        // Named first: the event may delete its receiver.
        const std::string name = key(receiver, event, outermost);
        const double start = threadCpuSeconds();
        const bool result = deeper(receiver, event);
        Cost& cost = costs_[name];
        ++cost.count;
        cost.seconds += threadCpuSeconds() - start;
        return result;
    }

    void print(double seconds) const
    {
        double total = 0;
        for (const auto& [name, cost] : costs_) {
            if (name.front() != ' ')
                total += cost.seconds;
            std::printf("  %-72s %7ld  %6.2f ms/s  %8.1f us each\n", name.c_str(), cost.count,
                        cost.seconds * 1000 / seconds, cost.seconds * 1e6 / static_cast<double>(cost.count));
        }
        std::printf("  events at the outermost level: %.2f ms/s (paints, indented, are inside them)\n",
                    total * 1000 / seconds);
    }

private:
    struct Cost {
        long count = 0;
        double seconds = 0;
    };

    bool deeper(QObject* receiver, QEvent* event)
    {
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        return result;
    }

    static std::string key(QObject* receiver, QEvent* event, bool outermost)
    {
        std::string name = outermost ? "" : "    paint ";
        name += receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty())
            name += " " + receiver->objectName().toStdString();
        if (receiver->parent() != nullptr && event->type() == QEvent::Timer)
            name += " of " + std::string(receiver->parent()->metaObject()->className());
        if (outermost)
            name += " (event " + std::to_string(static_cast<int>(event->type())) + ")";
        return name;
    }

    int depth_ = 0;
    std::map<std::string, Cost> costs_;
};

// What is measured beside the main window: opened before a measured phase,
// started when it begins, and closed when it ends.
class WindowUnderTest {
public:
    explicit WindowUnderTest(QString mode) : mode_(std::move(mode)) {}

    bool known() const
    {
        return mode_ == QLatin1String("timer") || mode_ == QLatin1String("logger") || mode_ == QLatin1String("tuning");
    }

    // Before the phase's settling time: the window opens and paints.
    void open(TFormMain* mainWindow)
    {
        if (mode_ == QLatin1String("logger")) {
            logger_ = new TLogUserMemory;
            logger_->show();
            control<QSpinBox>(logger_, "UpDownPeriode")->setValue(5);
            control<QSpinBox>(logger_, "UpDownDuree")->setValue(3600000);
        } else if (mode_ == QLatin1String("tuning")) {
            tuning_ = new TORBADriveCfg(mainWindow);
            tuning_->show();
        }
    }

    // When the measured phase begins: a logger's run starts there, so that
    // the phase measures a whole run from its first line.
    void start()
    {
        if (mode_ == QLatin1String("timer")) {
            bare_ = new QTimer;
            bare_->setTimerType(Qt::PreciseTimer);
            QObject::connect(bare_, &QTimer::timeout, [] {});
            bare_->start(5);
        } else if (logger_ != nullptr) {
            // Cells that change, so that the chart and its axes have work to do.
            cells_ = new QTimer;
            QObject::connect(cells_, &QTimer::timeout, [this] {
                ++step_;
                for (int cell = 0; cell < 10; ++cell)
                    orba2sim_set_user_memory(cell, (step_ * (cell + 1)) % 1000);
            });
            cells_->start(50);
            heapBefore_ = heapBytes();
            logger_->startLog();
        } else if (tuning_ != nullptr) {
            control<QCheckBox>(tuning_, "AutorefreshCheckBox")->setChecked(true);
            control<QSlider>(tuning_, "PeriodeTrackBar")->setValue(5);
        }
    }

    void close()
    {
        delete bare_;
        delete cells_;
        if (logger_ != nullptr) {
            logger_->stopLog();
            report();
            logger_->close(); // deletes itself
        }
        delete tuning_; // a new one for each round, as the logger
        bare_ = cells_ = nullptr;
        logger_ = nullptr;
    }

private:
    void report()
    {
        const memory::LogText& log = logger_->log();
        std::vector<uint32_t> times;
        for (qsizetype i = 1; i < log.lineCount(); ++i)
            times.push_back(log.line(i).section(QLatin1Char(';'), 0, 0).toUInt());
        std::vector<double> spacing;
        for (size_t i = 1; i < times.size(); ++i)
            spacing.push_back(times[i] - times[i - 1]);
        const size_t lines = times.size();
        const double perLine =
            lines > 0 ? (static_cast<double>(heapBytes()) - static_cast<double>(heapBefore_)) / lines : 0;
        std::printf("    logger: %zu lines, median spacing %.0f ms, heap %.0f bytes per line\n", lines, median(spacing),
                    perLine);
    }

    QString mode_;
    QTimer* bare_ = nullptr;
    QTimer* cells_ = nullptr;
    QPointer<TLogUserMemory> logger_;
    QPointer<TORBADriveCfg> tuning_;
    int step_ = 0;
    size_t heapBefore_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    TimedApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool events = arguments.removeAll(QStringLiteral("--events")) > 0;
    const QString mode = arguments.value(0, QStringLiteral("logger"));
    const int seconds = std::max(1, arguments.value(1, QStringLiteral("10")).toInt());
    const int rounds = std::max(1, arguments.value(2, QStringLiteral("5")).toInt());
    WindowUnderTest underTest(mode);
    if (!underTest.known()) {
        std::fprintf(stderr, "usage: window_cpu timer|logger|tuning [seconds per phase] [rounds] [--events]\n");
        return 64;
    }
    // A window's first paints are not what is measured.
    constexpr int kSettleMs = 1500;

    support::setMessageHandler({});
    orba2sim_load_scenario_text("[board]\nlocked=0\n[io]\nlive_patterns=0\n");
    TFormMain mainWindow;
    mainWindow.show();

    std::vector<double> alone;
    std::vector<double> added;
    double phaseStart = 0;
    int round = 0;
    // Each phase settles, then measures; the phases chain through single shots.
    std::function<void()> measureAlone;
    std::function<void()> measureWith;
    const auto measure = [&](bool timed, const std::function<void(double)>& done) {
        QTimer::singleShot(kSettleMs, [&, timed, done] {
            if (timed)
                underTest.start();
            phaseStart = processCpuSeconds();
            application.timing = events && timed;
            QTimer::singleShot(seconds * 1000, [&, done] {
                application.timing = false;
                done(100.0 * (processCpuSeconds() - phaseStart) / seconds);
            });
        });
    };
    measureAlone = [&] {
        measure(false, [&](double percent) {
            alone.push_back(percent);
            underTest.open(&mainWindow);
            measureWith();
        });
    };
    measureWith = [&] {
        measure(true, [&](double percent) {
            underTest.close();
            added.push_back(percent - alone.back());
            std::printf("round %d: main window alone %.2f %%, with %s %.2f %%: %+.2f %%\n", round + 1, alone.back(),
                        qPrintable(mode), percent, added.back());
            std::fflush(stdout);
            if (++round < rounds)
                measureAlone();
            else
                application.quit();
        });
    };
    measureAlone();
    application.exec();

    std::printf("%s: cpu_percent_added_of_one_core median=%.2f over %d rounds of %d s (main window alone: "
                "median %.2f)\n",
                qPrintable(mode), median(added), rounds, seconds, median(alone));
    if (events) {
        std::printf("main thread during the phases with %s:\n", qPrintable(mode));
        application.print(static_cast<double>(seconds) * rounds);
    }
    return 0;
}
