// Every window, with room for its title bar, fits the screen it opens on,
// without squeezing its contents below what they need: run on a 1024x768
// screen and on a 1920x1080 one at 150 % (see CMakeLists.txt). The main
// window keeps its designed size where there is room, and its status bar
// in sight where there is not.

#include "test_fixtures.h"

#include "ui/about_box.h"
#include "ui/driver_choice_dialog.h"
#include "ui/eeprom_editor.h"
#include "ui/journal_window.h"
#include "ui/main_window.h"
#include "ui/parameters_window.h"
#include "ui/user_memory_logger.h"
#include "ui/user_memory_window.h"

#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// What a window manager's title bar may take above a window.
constexpr int kTitleBar = 32;

} // namespace

class WindowFitTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing_ui::VirtualBoard> board_;

    QRect screenArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    void verifyFits(QWidget* window)
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect area = screenArea();
        // Where it opens is the window memory's business (window_memory_test): here, its size.
        QVERIFY2(window->width() <= area.width() && window->height() + kTitleBar <= area.height(),
                 qPrintable(QStringLiteral("%1: %2x%3 at %4,%5 on %6x%7")
                                .arg(window->objectName())
                                .arg(window->width())
                                .arg(window->height())
                                .arg(window->x())
                                .arg(window->y())
                                .arg(area.width())
                                .arg(area.height())));
        // Not squeezed: the layout got at least what it asks for.
        const QSize needed = window->minimumSizeHint();
        QVERIFY2(window->width() >= needed.width() && window->height() >= needed.height(),
                 qPrintable(window->objectName()));
        window->hide();
    }

private slots:
    void initTestCase() { board_ = std::make_unique<testing_ui::VirtualBoard>("[board]\nlocked=0\n"); }

    void theMainWindowFitsAndKeepsItsStatusBarInSight()
    {
        TFormMain window;
        const QRect area = screenArea();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The title bar above the frame, as much of it as the platform's frame does not already hold.
        const int title = qMax(0, kTitleBar - (window.geometry().top() - window.frameGeometry().top()));
        QVERIFY2(area.contains(window.frameGeometry().adjusted(0, -title, 0, 0)),
                 qPrintable(QStringLiteral("%1x%2 at %3,%4")
                                .arg(window.width())
                                .arg(window.height())
                                .arg(window.x())
                                .arg(window.y())));
        const QStatusBar* status = window.statusBar();
        QVERIFY(status->isVisible());
        QVERIFY(window.rect().contains(QRect(status->mapTo(&window, QPoint(0, 0)), status->size())));
        auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("ScrollClient"));
        if (area.height() >= 717 + kTitleBar) {
            // Room enough: the designed size, no scrolling.
            QCOMPARE(window.width(), 577);
            QVERIFY(scroll == nullptr);
        } else {
            // The controls scroll, at their designed size.
            QVERIFY(scroll != nullptr);
            QCOMPARE(scroll->widget()->width(), 577);
            QVERIFY(scroll->widget()->height() > scroll->viewport()->height());
        }
    }

    void everyOtherWindowFits_data()
    {
        QTest::addColumn<std::function<QWidget*(QWidget*)>>("make");
        QTest::newRow("parameters") << std::function<QWidget*(QWidget*)>(
            [](QWidget* owner) { return new TFormParametersArray(owner); });
        QTest::newRow("EEPROM") << std::function<QWidget*(QWidget*)>(
            [](QWidget* owner) { return new TFormEEPROMEditor(owner); });
        QTest::newRow("user memory") << std::function<QWidget*(QWidget*)>(
            [](QWidget* owner) { return new TFormUserMemory(owner); });
        QTest::newRow("logger") << std::function<QWidget*(QWidget*)>(
            [](QWidget*) { return new TLogUserMemory(nullptr); });
        QTest::newRow("about") << std::function<QWidget*(QWidget*)>(
            [](QWidget* owner) { return new TAboutBox(owner); });
        QTest::newRow("journal") << std::function<QWidget*(QWidget*)>(
            [](QWidget* owner) { return new TFormJournal(owner); });
        QTest::newRow("driver choice") << std::function<QWidget*(QWidget*)>(
            [](QWidget* owner) { return new TFormDriverChoice(owner); });
    }

    void everyOtherWindowFits()
    {
        QFETCH(std::function<QWidget*(QWidget*)>, make);
        QMainWindow owner;
        std::unique_ptr<QWidget> window(make(&owner));
        window->setParent(nullptr, window->windowFlags() | Qt::Window);
        verifyFits(window.get());
    }
};

QTEST_MAIN(WindowFitTest)
#include "window_fit_test.moc"
