// Reading and checking a parameter file for a load, as --load-parameters
// does, with files of the size cap built to be the hardest: the most keys a
// mebibyte holds (all distinct, all the same key, all parameter keys given
// again), the most section headings, the longest lines. Prints the median
// wall time of each over several reads; the goal is 1 s for any of them.
//
//   parameter_file_bench [ROUNDS]

#include "params/parameter_file.h"
#include "params/parameter_transfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Lines from `line(i)` until the file would pass the cap.
QByteArray fill(const QByteArray& head, const std::function<QByteArray(int)>& line)
{
    QByteArray text = head;
    for (int i = 0;; ++i) {
        const QByteArray next = line(i);
        if (text.size() + next.size() > params::kMaxParameterFileBytes)
            return text;
        text += next;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir dir;
    const QByteArray section = "[Parametres ORBA2]\nPRM_1=1\n";
    const struct {
        const char* name;
        QByteArray text;
    } files[] = {
        {"distinct short keys", fill(section, [](int i) { return "k" + QByteArray::number(i, 36) + "=1\n"; })},
        {"one key again and again", fill(section, [](int) { return QByteArray("a=1\n"); })},
        {"parameter keys again and again",
         fill(section,
              [](int i) { return "PRM_" + QByteArray::number(i % 400) + "=" + QByteArray::number(i) + "\n"; })},
        {"section headings",
         fill(QByteArray(), [](int i) { return "[Parametres ORBA2]\nPRM_" + QByteArray::number(i % 400) + "=1\n"; })},
        {"long lines",
         fill(section, [](int i) { return "k" + QByteArray::number(i) + "=" + QByteArray(60000, 'x') + "\n"; })},
        {"comments", fill(section, [](int) { return QByteArray("; commentaire\n"); })},
    };
    std::printf("%-32s %10s %10s %8s\n", "file (1 MiB)", "told keys", "median ms", "worst ms");
    for (const auto& file : files) {
        const QString path = dir.filePath(QStringLiteral("p.ini"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.text) != file.text.size())
            return 1;
        out.close();
        std::vector<double> ms;
        qsizetype keys = 0;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer clock;
            clock.start();
            const params::ParametersToLoad load = params::readParametersToLoad(path);
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            keys = load.report.ignoredKeys.size() + load.report.repeatedKeys.size();
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%-32s %10lld %10.1f %8.1f\n", file.name, static_cast<long long>(keys), ms[ms.size() / 2],
                    ms.back());
    }
    return 0;
}
