// The tuning window on the screens it must fit, title bar included: the
// screen's size and scale come from the test's environment (OTC_TEST_SCREEN
// "1024x768", and QT_SCALE_FACTOR), on the offscreen platform.

#include "ui/driver_config_window.h"

#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QtTest>

namespace {

// Room left on the screen for the title bar and the frame.
const QSize kFrame(16, 48);
// The window's own size on a screen that has room for it.
const QSize kDesigned(840, 709);

// The part of a widget the user sees, in its own coordinates.
QRect seen(const QWidget* widget)
{
    return widget->visibleRegion().boundingRect();
}

} // namespace

class DriverConfigWindowFitTest : public QObject {
    Q_OBJECT

private slots:
    void fitsTheScreenWithItsTitleBarAndShowsChartAndStatus()
    {
        TORBADriveCfg window;
        window.show();
        window.Timer1->stop();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = window.screen()->availableGeometry();
        const QSize outer = window.frameGeometry().size().expandedTo(window.size() + kFrame);
        qInfo("screen %dx%d, window %dx%d", available.width(), available.height(), window.width(), window.height());
        QVERIFY2(outer.width() <= available.width() && outer.height() <= available.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(outer.width()).arg(outer.height())));

        // The status bar and the chart are never cut, whatever the screen.
        auto* status = window.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
        auto* chart = window.findChild<QChartView*>(QStringLiteral("Chart1"));
        QCOMPARE(seen(status), status->rect());
        QCOMPARE(seen(chart), chart->rect());
        QVERIFY2(chart->height() >= 150, qPrintable(QString::number(chart->height())));
        for (int panel = 0; panel < 6; ++panel) {
            auto* label = window.findChild<QWidget*>(QStringLiteral("StatusBar1Panel%1").arg(panel));
            QCOMPARE(seen(label), label->rect());
        }

        // Where the screen has room, the window keeps its designed size and
        // shows everything without scrolling.
        const bool room = available.width() >= 1280 && available.height() >= 1000;
        if (room) {
            QVERIFY(window.width() >= kDesigned.width() && window.height() >= kDesigned.height());
            for (QScrollArea* area : window.findChildren<QScrollArea*>())
                QVERIFY2(!area->verticalScrollBar()->isVisible() && !area->horizontalScrollBar()->isVisible(),
                         qPrintable(area->objectName()));
        }
    }
};

int main(int argc, char** argv)
{
    // One screen of the given size, then the platform.
    const QList<QByteArray> size = qgetenv("OTC_TEST_SCREEN").split('x');
    if (size.size() != 2)
        qFatal("OTC_TEST_SCREEN must be WIDTHxHEIGHT");
    const QString config =
        QDir::temp().filePath(QStringLiteral("otc_screen_%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(config));
    file.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": )" + size[0] + R"(, "height": )" + size[1] +
               R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    DriverConfigWindowFitTest test;
    const int failures = QTest::qExec(&test, argc, argv);
    QFile::remove(config);
    return failures;
}

#include "driver_config_window_fit_test.moc"
