#pragma once
// Real input through the window system for the tests that run the real
// executable on an Xvfb of their own: xdotool, and waiting for a window.

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QtTest>

namespace testing_x {

// Runs xdotool with these arguments; its standard output, trimmed.
inline QString xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(5000))
        qFatal("xdotool did not finish");
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The windows whose title matches, once there is one; empty after 10 s.
inline QStringList waitForWindows(const QString& title)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--name"), title});
        if (!found.isEmpty())
            return found.split(QLatin1Char('\n'));
        QTest::qWait(50);
    }
    return {};
}

// The first of them; empty after 10 s.
inline QString waitForWindow(const QString& title)
{
    const QStringList found = waitForWindows(title);
    return found.isEmpty() ? QString() : found.front();
}

} // namespace testing_x
