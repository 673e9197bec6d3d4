// What the driver bridge adds to the poll: one tick's four calls, every 25 ms
// as the main window makes them, with the virtual board loaded in the
// program and through each helper, in rounds that take turns in one run;
// and the CPU each helper uses meanwhile.
//
//   bridge_bench [SECONDS_PER_ROUND] [ROUNDS] [--helper NAME "COMMAND" LIBRARY]...
//
// Without --helper: this build's helper, and the 32-bit one under qemu-i386
// when it was built. Prints medians per tick, the median added cost per call
// and each helper's CPU as a share of one core. Under qemu-i386 the library
// itself runs emulated, so the 32-bit virtual board is also called from a
// bare 32-bit program under qemu-i386 (orba2_host32), which tells the cost
// of the emulation from the cost of the bridge.

#include "board/bridge_loader.h"
#include "board/driver_binding.h"
#include "board/entry_points.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Way {
    QString name;
    QString command; // empty: the library in the program
    QString library;
    QStringList host = {};    // a program of its own that loads the library and prints its ticks
    QString againstHost = {}; // the way whose host loads the same library, for a helper
};

struct Measure {
    std::vector<double> tickMicroseconds;
    double helperCpuSeconds = 0;
    double seconds = 0;
};

// Time on a CPU of every thread of a process, in seconds.
double cpuSecondsOf(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

// The main window's tick: the status read, the outputs, the forcing
// registers, the analog outputs.
void pollTick()
{
    int32_t status[16];
    int32_t outputs = 0;
    int32_t registers[2];
    int32_t analog[2];
    board::driverCall(_ORBA_GetBoardStatus, 0x40DEFF, status);
    board::driverCall(_ORBA_GetOutputAll, &outputs);
    board::driverCall(_ORBA_CustomCommand, 2, 40, 2, registers);
    board::driverCall(_ORBA_GetBoardStatus, 0x300000, analog);
}

// The ticks a host program prints, one per line, in microseconds.
Measure measureHost(const Way& way, double seconds)
{
    QProcess host;
    host.start(way.host.front(), way.host.mid(1) << way.library << QStringLiteral("poll") << QString::number(seconds));
    Measure result;
    if (!host.waitForFinished(int(seconds * 1000) + 60000) || host.exitCode() != 0) {
        std::fprintf(stderr, "%s: failed\n", qPrintable(way.host.join(QLatin1Char(' '))));
        return result;
    }
    for (const QByteArray& line : host.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            result.tickMicroseconds.push_back(line.toDouble());
    result.seconds = seconds;
    return result;
}

Measure measure(const Way& way, double seconds)
{
    if (!way.host.isEmpty())
        return measureHost(way, seconds);
    std::unique_ptr<board::DriverLoader> loader;
    if (way.command.isEmpty()) {
        qputenv("ORBA2_LIBRARY", way.library.toLocal8Bit());
        loader = std::make_unique<board::SharedLibraryLoader>();
    } else {
        loader = std::make_unique<board::BridgeLoader>(way.command, way.library);
    }
    board::bindDriverLibrary(*loader);
    board::driverCall(_ORBA_Connect, 0);
    pollTick(); // everything touched once

    Measure result;
    const qint64 helper = board::BridgeClient::instance().helperProcessId();
    const double cpuBefore = helper > 0 ? cpuSecondsOf(helper) : 0;
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        next += std::chrono::milliseconds(25);
        const auto before = Clock::now();
        pollTick();
        result.tickMicroseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        std::this_thread::sleep_until(next);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (helper > 0)
        result.helperCpuSeconds = cpuSecondsOf(helper) - cpuBefore;
    board::ReleaseDriverLibrary();
    qunsetenv("ORBA2_LIBRARY");
    return result;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

QList<Way> defaultWays(const QString& directory)
{
    QList<Way> ways{{QStringLiteral("in the program"), QString(), directory + QStringLiteral("/libORBA2.so")},
                    {QStringLiteral("helper"), directory + QStringLiteral("/orba2-bridge"),
                     directory + QStringLiteral("/libORBA2.so")}};
    const QString bin32 = QDir::cleanPath(directory + QStringLiteral("/../bin32"));
    const QString qemu = QStandardPaths::findExecutable(QStringLiteral("qemu-i386"));
    if (qemu.isEmpty() || !QFileInfo::exists(bin32 + QStringLiteral("/orba2-bridge32")))
        return ways;
    const QString library32 = bin32 + QStringLiteral("/libORBA2.so");
    const QString program32 = QStringLiteral("32-bit program, qemu-i386");
    const bool hasHost = QFileInfo::exists(bin32 + QStringLiteral("/orba2_host32"));
    if (hasHost)
        ways.append({program32, QString(), library32, {qemu, bin32 + QStringLiteral("/orba2_host32")}});
    ways.append({QStringLiteral("32-bit helper, qemu-i386"),
                 qemu + QLatin1Char(' ') + bin32 + QStringLiteral("/orba2-bridge32"),
                 library32,
                 {},
                 hasHost ? program32 : QString()});
    return ways;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const double seconds =
        arguments.isEmpty() || arguments.front().startsWith(QLatin1String("--")) ? 5 : arguments.takeFirst().toDouble();
    const int rounds =
        arguments.isEmpty() || arguments.front().startsWith(QLatin1String("--")) ? 3 : arguments.takeFirst().toInt();
    QList<Way> ways = defaultWays(QCoreApplication::applicationDirPath());
    while (arguments.size() >= 4 && arguments.front() == QLatin1String("--helper")) {
        ways.append({arguments[1], arguments[2], arguments[3]});
        arguments = arguments.mid(4);
    }

    // A board whose answers change every tick, as the poll sees it in use.
    QTemporaryDir directory;
    QFile scenario(directory.filePath(QStringLiteral("bench.ini")));
    if (!scenario.open(QIODevice::WriteOnly))
        return 1;
    scenario.write("[board]\nlocked=0\n[io]\nlive_patterns=1\n");
    scenario.close();
    qputenv("ORBA2_SIM_CONFIG", scenario.fileName().toLocal8Bit());
    qunsetenv("ORBA2_SIM_TRACE");

    std::map<QString, Measure> all;
    for (int round = 0; round < rounds; ++round) {
        for (const Way& way : ways) {
            const Measure one = measure(way, seconds);
            Measure& sum = all[way.name];
            sum.tickMicroseconds.insert(sum.tickMicroseconds.end(), one.tickMicroseconds.begin(),
                                        one.tickMicroseconds.end());
            sum.helperCpuSeconds += one.helperCpuSeconds;
            sum.seconds += one.seconds;
        }
    }
    const double direct = median(all[ways.front().name].tickMicroseconds);
    std::printf("%d rounds of %.0f s, a tick (four calls) every 25 ms\n", rounds, seconds);
    for (const Way& way : ways) {
        const Measure& m = all[way.name];
        const double tick = median(m.tickMicroseconds);
        std::printf("%-28s median tick %8.1f us", qPrintable(way.name), tick);
        if (!way.command.isEmpty())
            std::printf("   added per call %6.1f us   helper CPU %5.2f %% of a core", (tick - direct) / 4,
                        100 * m.helperCpuSeconds / m.seconds);
        if (!way.againstHost.isEmpty())
            std::printf("   (%.1f us over the %s)", (tick - median(all[way.againstHost].tickMicroseconds)) / 4,
                        qPrintable(way.againstHost));
        std::printf("\n");
    }
    return 0;
}
