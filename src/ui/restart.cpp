#include "restart.h"

#include "support/ending.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>

namespace ui {

namespace {

QStringList startArguments;
QProcessEnvironment startEnvironment = QProcessEnvironment::systemEnvironment();
bool restarting = false;

} // namespace

void rememberStart(const QStringList& arguments, const QProcessEnvironment& environment)
{
    startArguments = arguments;
    startEnvironment = environment;
}

void requestRestart()
{
    restarting = true;
    support::requestProgramEnd(0);
}

bool restartRequested()
{
    return restarting;
}

QStringList restartArguments(const QStringList& arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            return kept + arguments.mid(i);
        const bool driver =
            argument == QLatin1String("--driver-library") || argument == QLatin1String("--driver-bridge");
        if (driver) {
            ++i; // its value
            continue;
        }
        if (argument.startsWith(QLatin1String("--driver-library=")) ||
            argument.startsWith(QLatin1String("--driver-bridge=")))
            continue;
        kept << argument;
    }
    return kept;
}

bool startAgain()
{
    QProcessEnvironment environment = startEnvironment;
    environment.remove(QStringLiteral("ORBA2_LIBRARY"));
    environment.remove(QStringLiteral("ORBA2_BRIDGE"));
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(restartArguments(startArguments));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QDir::currentPath());
    if (process.startDetached())
        return true;
    std::fprintf(stderr, "orbalink-testcenter: the program could not be started again: %s\n",
                 qPrintable(process.errorString()));
    return false;
}

} // namespace ui
