#pragma once
// Real input through the window system for the tests that run the real
// executable on an Xvfb of their own: the server, xdotool, and waiting for a
// window.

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

// Starts an Xvfb of the test's own and makes it the DISPLAY. The server
// picks a free display and says which: no race with other servers on the
// machine. It does not reset between two programs. An empty text, or why
// there is no display.
inline QString startDisplay(QProcess& server, const QString& screen = QStringLiteral("1280x1024x24"))
{
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                  screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!server.waitForStarted())
        return QStringLiteral("Xvfb is missing (tools/setup-packages.sh installs it)");
    QElapsedTimer waited;
    waited.start();
    while (!server.canReadLine() && waited.elapsed() < 5000)
        server.waitForReadyRead(100);
    if (!server.canReadLine())
        return QStringLiteral("Xvfb gave no display number");
    qputenv("DISPLAY", ":" + server.readLine().trimmed());
    if (xdotool({QStringLiteral("getdisplaygeometry")}).isEmpty())
        return QStringLiteral("xdotool is missing (tools/setup-packages.sh installs it)");
    return {};
}

inline void stopDisplay(QProcess& server)
{
    server.terminate();
    server.waitForFinished();
}

} // namespace testing_x
