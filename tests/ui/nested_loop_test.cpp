// The main window under real message boxes and a running script: real
// boxes in their own nested loops, answered by a timer; the real 25 ms
// timer; real mouse and key events. What must hold: the live view goes on,
// the stop stays in reach, and no axis runs without a held button.

#include "../common/stepping_clock.h"
#include "test_fixtures.h"

#include "board/entry_points.h"
#include "board/status_poll.h"
#include "orba2_sim_control.h"
#include "params/parameter_transfer.h"
#include "support/clock.h"
#include "support/ending.h"
#include "support/message_service.h"
#include "support/poll_flags.h"
#include "ui/driver_config_window.h"
#include "ui/eeprom_editor.h"
#include "ui/main_window.h"
#include "ui/parameters_window.h"
#include "ui/program_end.h"
#include "ui/user_memory_logger.h"
#include "ui/user_memory_window.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <utility>
#include <memory>

using testing_ui::RealBoxes;
using testing_ui::VirtualBoard;

namespace {

const QString kStopCall = QStringLiteral("_ORBA_StopMotorsAllAndClear()");

// A board whose every call takes a while, as over USB: long exchanges last.
const char* const kSlowBoard = "[board]\nlocked=0\neeprom_size=1048576\ncall_latency_us=200\n";

// Script1 drives output 1 unless something stops it first.
const QByteArray kDrivingScript = "function Script1() ORBA_SetOutput(1, true) end\n";

// The poll's status read, with what the user does while it is on its way
// to the board: input queued as the window system queues it, for the
// tick's next look at the input waiting.
int32_t (*realStatusRead)(int32_t, int32_t*) = nullptr;
std::function<void()> duringNextPollRead;

int32_t statusReadWithInput(int32_t selector, int32_t* record)
{
    const int32_t result = realStatusRead(selector, record);
    if (duringNextPollRead && static_cast<uint32_t>(selector) != board::kAnalogOutputsSelector)
        std::exchange(duringNextPollRead, {})();
    return result;
}

void queueAsTheUsers(QWindow* window, QEvent* event)
{
    // Delivered as the window system delivers the user's input: straight to
    // the window, marked as the user's (sendEvent would take the mark off).
    QMetaObject::invokeMethod(
        window,
        [window, event = std::shared_ptr<QEvent>(event)] {
            QSpontaneKeyEvent::setSpontaneous(event.get());
            qApp->notify(window, event.get());
        },
        Qt::QueuedConnection);
}

void queueKey(QWindow* window, Qt::Key key)
{
    queueAsTheUsers(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    queueAsTheUsers(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

void queueClick(QWindow* window, QPointF at)
{
    const QPointF global = window->mapToGlobal(at.toPoint());
    queueAsTheUsers(window, new QMouseEvent(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton,
                                            Qt::NoModifier));
    queueAsTheUsers(window, new QMouseEvent(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton,
                                            Qt::NoModifier));
}

} // namespace

class NestedLoopTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RealBoxes> boxes_;
    std::unique_ptr<VirtualBoard> board_;
    std::unique_ptr<TFormMain> window_;
    QTemporaryDir dir_;
    QString previousDirectory_;

    // The window, shown, in a directory holding `script` as script.lua.
    void start(const char* scenario = "[board]\nlocked=0\n", const QByteArray& script = {})
    {
        QFile::remove(dir_.filePath(QStringLiteral("script.lua")));
        if (!script.isEmpty()) {
            QFile file(dir_.filePath(QStringLiteral("script.lua")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script);
        }
        QDir::setCurrent(dir_.path());
        board_ = std::make_unique<VirtualBoard>(scenario, VirtualBoard::Binding::LeaveToCodeUnderTest);
        orba2sim_set_live_patterns(0);
        window_ = std::make_unique<TFormMain>();
        window_->show();
        QApplication::setActiveWindow(window_.get());
        // A script's Timer may open a box at once, which takes the activation.
        if (script.isEmpty())
            QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        else
            QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        board_->clearTrace();
    }

    template <typename T>
    T* child(const char* name) const
    {
        return testing_ui::findControl<T>(window_.get(), name);
    }

    int callsTo(const QString& prefix) const { return board_->callsTo(prefix); }

    int polls() const { return callsTo(QStringLiteral("_ORBA_GetBoardStatus(4251391, &) = 1")); }

    // A click as the platform sends it: to the window, which hands it to the
    // widget under the mouse.
    void clickThroughTheWindow(QWidget* widget)
    {
        const QPoint at = widget->mapTo(window_.get(), widget->rect().center());
        QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, at);
    }

    // Chooses a menu entry with the mouse, through the menu bar and the menu.
    void chooseFromMenu(const char* menuName, const char* actionName)
    {
        auto* menu = child<QMenu>(menuName);
        auto* bar = window_->menuBar();
        const QPoint title = bar->mapTo(window_.get(), bar->actionGeometry(menu->menuAction()).center());
        QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, title);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                          menu->actionGeometry(child<QAction>(actionName)).center());
    }

    // Shows a box from the event loop, as a tick or a script would.
    static void showBoxSoon(const QString& text)
    {
        QTimer::singleShot(0, [text] { support::showMessage(text, QStringLiteral("Error")); });
    }

    // The box open now, innermost; nullptr when none is.
    static QMessageBox* openBox()
    {
        QMessageBox* open = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
                open = box;
        return open;
    }

    // The user stops everything: "Stop && Lock" clicked in the main window,
    // or Escape typed where the keyboard focus is; under a box, once the
    // box really holds it, as it does when it opens.
    void stopByUser(bool byEscape)
    {
        if (!byEscape) {
            clickThroughTheWindow(child<QPushButton>("ButtonStop"));
            return;
        }
        if (QMessageBox* box = openBox()) {
            QVERIFY(QTest::qWaitFor([box] { return QGuiApplication::focusWindow() == box->windowHandle(); }));
            QVERIFY(box->isVisible());
        }
        QVERIFY(QTest::qWaitFor([] { return QGuiApplication::focusWindow() != nullptr; }));
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    }

    // Saves script.lua again, a minute later, so that the next launch reloads it.
    void saveScriptAgain(const QByteArray& script)
    {
        QFile file(dir_.filePath(QStringLiteral("script.lua")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }

    // Runs `action` once from the event loop as soon as `condition` holds:
    // from inside whatever runs then.
    void once(std::function<bool()> condition, std::function<void()> action)
    {
        auto* watch = new QTimer(window_.get());
        QObject::connect(watch, &QTimer::timeout, watch, [watch, condition, action] {
            if (!condition())
                return;
            watch->stop();
            watch->deleteLater();
            action();
        });
        watch->start(1);
    }

    // Runs `action` as soon as the board has had a call to `entryPoint`.
    void onceCalled(const char* entryPoint, std::function<void()> action)
    {
        if (orba2sim_call_count(entryPoint) < 0)
            qFatal("no entry point %s", entryPoint);
        once([entryPoint] { return orba2sim_call_count(entryPoint) > 0; }, std::move(action));
    }

    // The calls that came after the stop.
    QStringList callsAfterTheStop() const
    {
        const QStringList calls = board_->calls();
        for (qsizetype i = 0; i < calls.size(); ++i) {
            if (calls[i].startsWith(kStopCall))
                return calls.mid(i + 1);
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        previousDirectory_ = QDir::currentPath();
    }

    void init()
    {
        boxes_ = std::make_unique<RealBoxes>();
        PollSuspended = 0;
        ProbePending = 0;
    }

    void cleanup()
    {
        support::setClock(nullptr);
        support::setEnding(false);
        window_.reset();
        board_.reset();
        boxes_.reset();
        QDir::setCurrent(previousDirectory_);
    }

    void ticksGoOnUnderABoxOpenedByTheirOwnTick()
    {
        start();
        boxes_->setAnswerAfter(600);
        int pollsWhenOpened = -1;
        int pollsLater = -1;
        int openLater = -1;
        boxes_->whileNextBoxIsOpen([&] {
            pollsWhenOpened = polls();
            QTimer::singleShot(300, [&] {
                pollsLater = polls();
                openLater = boxes_->openNow();
            });
        });
        ProbePending = 1;
        orba2sim_set_status_overlay(board::STATUS_PROBE_ERROR, 0);
        QTRY_VERIFY(pollsLater >= 0);
        QTRY_COMPARE(boxes_->openNow(), 0);
        QCOMPARE(openLater, 1);
        // About a dozen ticks in 300 ms; loaded machines tick less.
        QVERIFY2(pollsLater - pollsWhenOpened >= 4, qPrintable(QString::number(pollsLater - pollsWhenOpened)));
        // The nested ticks saw the error bit too, but the flag was down.
        QCOMPARE(boxes_->seen(), QStringList{QStringLiteral("Error|Error during probe operation")});
    }

    void theMainWindowStaysUsableUnderABox()
    {
        start();
        boxes_->setAnswerAfter(200);
        int stopsUnderTheBox = -1;
        boxes_->whileNextBoxIsOpen([&] {
            QTest::mouseClick(child<QPushButton>("ButtonStop"), Qt::LeftButton);
            stopsUnderTheBox = callsTo(QStringLiteral("_ORBA_StopMotorsAllAndClear() = 1"));
        });
        showBoxSoon(QStringLiteral("une erreur"));
        QTRY_COMPARE(boxes_->seen().size(), 1);
        QTRY_COMPARE(boxes_->openNow(), 0);
        QCOMPARE(stopsUnderTheBox, 1);
    }

    void theOtherWindowsKeepTheirLiveViewUnderABox()
    {
        start();
        TFormUserMemory memory;
        memory.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memory));
        boxes_->setAnswerAfter(400);
        int readsAtOpen = -1;
        int readsLater = -1;
        boxes_->whileNextBoxIsOpen([&] {
            readsAtOpen = orba2sim_call_count("_ORBA_ReadUserMem");
            QTimer::singleShot(300, [&] { readsLater = orba2sim_call_count("_ORBA_ReadUserMem"); });
        });
        showBoxSoon(QStringLiteral("une erreur"));
        QTRY_VERIFY(readsLater >= 0);
        QTRY_COMPARE(boxes_->openNow(), 0);
        // A 50 ms tick reading its visible cells: several ticks in 300 ms.
        QVERIFY2(readsLater - readsAtOpen >= 3 * 5, qPrintable(QString::number(readsLater - readsAtOpen)));
    }

    void aHeldJogIsStoppedOnceWhenItCannotBeReleased_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a box opens") << "box";
        QTest::newRow("the window is deactivated") << "deactivate";
        QTest::newRow("the button is disabled") << "disable";
        QTest::newRow("the button is hidden") << "hide";
    }

    void aHeldJogIsStoppedOnceWhenItCannotBeReleased()
    {
        QFETCH(QString, how);
        start();
        auto* zPlus = child<QToolButton>("AdvToolButton10");
        QTest::mousePress(zPlus, Qt::LeftButton);
        QCOMPARE(callsTo(QStringLiteral("_ORBA_MoveProfileRelBuf(10000, 0, 0, 100000, 0, 0, 0) = 1")), 1);
        QWidget other;
        if (how == QLatin1String("box")) {
            boxes_->setAnswerAfter(200);
            int stopsUnderTheBox = -1;
            boxes_->whileNextBoxIsOpen([&] {
                stopsUnderTheBox = callsTo(QStringLiteral("_ORBA_SlowStopMotors(4) = 1"));
                // The board's clock is moved by hand: the slow stop ends
                // here, or the poll would take the axis for a runaway.
                orba2sim_advance_ms(200);
            });
            showBoxSoon(QStringLiteral("une erreur"));
            QTRY_COMPARE(boxes_->seen().size(), 1);
            QTRY_COMPARE(boxes_->openNow(), 0);
            QCOMPARE(stopsUnderTheBox, 1);
        } else if (how == QLatin1String("deactivate")) {
            other.show();
            QApplication::setActiveWindow(&other);
            QTRY_VERIFY(!window_->isActiveWindow());
        } else if (how == QLatin1String("disable")) {
            zPlus->setEnabled(false);
        } else {
            child<QTabWidget>("PageControl1")->setCurrentIndex(1);
        }
        QTRY_COMPARE(callsTo(QStringLiteral("_ORBA_SlowStopMotors(4) = 1")), 1);
        orba2sim_advance_ms(200);
        // The release that comes at last has nothing left to send.
        QTest::mouseRelease(zPlus, Qt::LeftButton);
        QCOMPARE(callsTo(QStringLiteral("_ORBA_SlowStop")), 1);
    }

    void aRefusedJogSendsItsStopOnce()
    {
        start("[board]\nlocked=1\n");
        boxes_->setAnswerAfter(100);
        auto* yPlus = child<QToolButton>("AdvToolButton4");
        // The refusal's box opens inside the press and takes the release.
        QTest::mousePress(yPlus, Qt::LeftButton);
        QCOMPARE(boxes_->seen(), QStringList{QStringLiteral("Error|Error SendReceivePacket ButtonXMYPMouseDown")});
        QCOMPARE(callsTo(QStringLiteral("_ORBA_SlowStopMotors(2) = 1")), 1);
        QTest::mouseRelease(yPlus, Qt::LeftButton);
        QCOMPARE(callsTo(QStringLiteral("_ORBA_SlowStop")), 1);
    }

    void aRefusedStopIsReportedAndSentAgainWhenTheLinkIsBack()
    {
        start();
        boxes_->setAnswerAfter(100);
        auto* xPlus = child<QToolButton>("AdvToolButton1");
        QTest::mousePress(xPlus, Qt::LeftButton);
        orba2sim_set_plugged(0);
        QTest::mouseRelease(xPlus, Qt::LeftButton);
        QTRY_COMPARE(boxes_->seen().size(), 1);
        QVERIFY2(boxes_->seen()[0].startsWith(QStringLiteral("Error|")) &&
                     boxes_->seen()[0].contains(QStringLiteral("_ORBA_SlowStopMotors(1)")),
                 qPrintable(boxes_->seen()[0]));
        QTRY_COMPARE(boxes_->openNow(), 0);
        board_->clearTrace();
        orba2sim_set_plugged(1);
        // The first call after the reconnection is the stop, before the
        // poll reads anything.
        QTRY_VERIFY(callsTo(QStringLiteral("_ORBA_SlowStopMotors(1) = 1")) == 1);
        const QStringList calls = board_->calls();
        const int connected = calls.indexOf(QStringLiteral("_ORBA_Connect(0) = 1"));
        QVERIFY(connected >= 0);
        QCOMPARE(calls.value(connected + 1), QStringLiteral("_ORBA_SlowStopMotors(1) = 1"));
        QTRY_COMPARE(orba2sim_get_status() & (1u << 22), 0u); // X no longer moving
        QCOMPARE(boxes_->seen().size(), 1);
    }

    void aHugeMessageIsCutInItsBox()
    {
        start();
        boxes_->setAnswerAfter(50);
        // Laid out whole, ten million characters would hold the program for minutes.
        showBoxSoon(QString(10'000'000, QLatin1Char('x')));
        QTRY_COMPARE(boxes_->seen().size(), 1);
        QTRY_COMPARE(boxes_->openNow(), 0);
        const QString shown = boxes_->seen()[0];
        QVERIFY2(shown.size() < 4200, qPrintable(QString::number(shown.size())));
        QVERIFY(shown.endsWith(QStringLiteral("(message tronqué : 10000000 caractères)")));
    }

    void escapeStopsWhateverHasTheFocus()
    {
        start();
        auto* edit = child<QLineEdit>("EditXMove");
        child<QTabWidget>("PageControl1")
            ->setCurrentIndex(child<QTabWidget>("PageControl1")->indexOf(edit->parentWidget()->parentWidget()));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(callsTo(QStringLiteral("_ORBA_StopMotorsAllAndClear() = 1")), 1);
    }

    // Input that comes while a tick's calls are on their way: the stop goes
    // before the tick's next call; anything else waits for the tick's end,
    // then happens once, as the user did it.
    void inputDuringAPollTick_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("Escape") << "Escape" << kStopCall << true;
        QTest::newRow("a click on Stop && Lock") << "ButtonStop" << kStopCall << true;
        QTest::newRow("a click on a command") << "ButtonGetOverride"
                                              << "_ORBA_GetOverrideValue(&) = 1" << false;
        QTest::newRow("a jog key") << "Right"
                                   << "_ORBA_MoveProfileRelBuf(" << false;
    }

    void inputDuringAPollTick()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QFETCH(bool, stopFirst);
        start(kSlowBoard);
        if (input == QLatin1String("Right")) {
            auto* jogKeys = child<QCheckBox>("CheckBoxJogClavier");
            auto* tabs = child<QTabWidget>("PageControl1");
            tabs->setCurrentIndex(tabs->indexOf(jogKeys->parentWidget()));
            jogKeys->setChecked(true);
        }
        if (input == QLatin1String("ButtonGetOverride")) {
            auto* tabs = child<QTabWidget>("PageControl1");
            for (int page = 0; page < tabs->count(); ++page)
                if (tabs->widget(page)->isAncestorOf(child<QWidget>("ButtonGetOverride")))
                    tabs->setCurrentIndex(page);
        }
        QWindow* window = window_->windowHandle();
        realStatusRead = std::exchange(_ORBA_GetBoardStatus, &statusReadWithInput);
        duringNextPollRead = [&] {
            if (input == QLatin1String("Escape"))
                queueKey(window, Qt::Key_Escape);
            else if (input == QLatin1String("Right"))
                queueKey(window, Qt::Key_Right);
            else {
                auto* button = child<QWidget>(qPrintable(input));
                QVERIFY(button->isVisible());
                queueClick(window, button->mapTo(window_.get(), QPointF(button->rect().center())));
            }
        };
        QTRY_VERIFY(!duringNextPollRead);
        QTRY_VERIFY(callsTo(expected) == 1);
        _ORBA_GetBoardStatus = realStatusRead;

        const QStringList calls = board_->calls();
        const auto indexOf = [&](const QString& prefix, qsizetype from = 0) {
            for (qsizetype i = from; i < calls.size(); ++i)
                if (calls[i].startsWith(prefix))
                    return i;
            return qsizetype{-1};
        };
        const qsizetype answer = indexOf(expected);
        const qsizetype poll = indexOf(QStringLiteral("_ORBA_GetBoardStatus(4251391, &)"));
        QVERIFY(poll >= 0 && poll < answer);
        if (stopFirst) {
            QCOMPARE(answer, poll + 1);
        } else {
            // After the tick's last call, the analog outputs' read.
            const QString analogRead = QStringLiteral("_ORBA_GetBoardStatus(%1, &)").arg(board::kAnalogOutputsSelector);
            const qsizetype tickEnd = indexOf(analogRead, poll);
            QVERIFY2(tickEnd > poll && tickEnd < answer, qPrintable(calls.mid(poll, answer - poll + 1).join('\n')));
        }
    }

    void stopAndLockEndsALongScriptAndTheViewGoesOnMeanwhile_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("button") << false;
        QTest::newRow("Escape") << true;
    }

    void stopAndLockEndsALongScriptAndTheViewGoesOnMeanwhile()
    {
        QFETCH(bool, byEscape);
        // A bench script that waits on the board, asking once a millisecond.
        start("[board]\nlocked=0\n", "function Script1()\n"
                                     "  local t, last = ORBA_GetTickCount(), 0\n"
                                     "  while ORBA_GetTickCount() - t < 5000 do\n"
                                     "    local now = ORBA_GetTickCount()\n"
                                     "    if now ~= last then ORBA_GetBufferFree() last = now end\n"
                                     "  end\n"
                                     "end\n");
        boxes_->setAnswerAfter(100);
        int unlocksDuringScript = -1;
        // The view goes on: four more polls while the script runs, then the
        // stop. Were the view frozen, the script would end by itself, 5 s
        // later, without the stop's box.
        onceCalled("_ORBA_GetBufferStatus", [&] {
            const int pollsAtScriptStart = polls();
            once([&, pollsAtScriptStart] { return polls() >= pollsAtScriptStart + 4; },
                 [&] {
                     // Other controls wait: this click is dropped.
                     clickThroughTheWindow(child<QPushButton>("ButtonUnlock"));
                     unlocksDuringScript = callsTo(QStringLiteral("_ORBA_ErrorReset"));
                     if (byEscape)
                         QTest::keyClick(window_->windowHandle(), Qt::Key_Escape);
                     else
                         clickThroughTheWindow(child<QPushButton>("ButtonStop"));
                 });
        });
        chooseFromMenu("Scripts1", "Script11");
        QTRY_VERIFY_WITH_TIMEOUT(!boxes_->seen().isEmpty(), 10000);
        QCOMPARE(unlocksDuringScript, 0);
        QCOMPARE(callsTo(QStringLiteral("_ORBA_StopMotorsAllAndClear() = 1")), 1);
        // The script made no call after the stop.
        QVERIFY2(!callsAfterTheStop().join(QLatin1Char('\n')).contains(QStringLiteral("_ORBA_GetBufferStatus")),
                 qPrintable(callsAfterTheStop().join(QLatin1Char('\n'))));
        QCOMPARE(boxes_->seen(),
                 QStringList{QStringLiteral(
                     "Information|La fonction Script1 de script.lua a été arrêtée par « Stop & Lock ».")});
        QTRY_COMPARE(boxes_->openNow(), 0);
        // Once the script has ended every control answers again.
        clickThroughTheWindow(child<QPushButton>("ButtonUnlock"));
        QCOMPARE(callsTo(QStringLiteral("_ORBA_ErrorReset")), 1);
    }

    void stopAndLockEndsAScriptThatKeepsOpeningBoxes()
    {
        start("[board]\nlocked=0\n", "function Script1() while true do MessageBox('encore') end end\n");
        // Nobody answers: the script waits in its first box when the stop comes.
        boxes_->setAnswerAfter(100000);
        boxes_->whileNextBoxIsOpen([this] {
            boxes_->setAnswerAfter(100);
            clickThroughTheWindow(child<QPushButton>("ButtonStop"));
        });
        chooseFromMenu("Scripts1", "Script11");
        QTRY_COMPARE(boxes_->openNow(), 0);
        QCOMPARE(boxes_->seen().size(), 2);
        QCOMPARE(boxes_->seen().value(0), QStringLiteral("Script Message|encore"));
        QVERIFY(boxes_->seen().value(1).contains(QStringLiteral("arrêtée par « Stop & Lock »")));
        QCOMPARE(callsTo(QStringLiteral("_ORBA_StopMotorsAllAndClear() = 1")), 1);
    }

    // Where a menu or a dialog of the driver library holds the input, the
    // stop still gets through: Escape typed where the focus is, or the
    // click on "Stop && Lock" that a menu takes to close itself, or that
    // the dialog's modality would drop. Escape then also does what it does
    // there (the menu closes, the dialog is cancelled), and the dialog
    // still holds back every other command.
    void theStopGetsThroughMenusAndLibraryDialogs_data()
    {
        QTest::addColumn<bool>("menu");
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Escape, in an open menu") << true << true;
        QTest::newRow("click, with a menu open") << true << false;
        QTest::newRow("Escape, in a library dialog") << false << true;
        QTest::newRow("click, with a library dialog open") << false << false;
    }

    void theStopGetsThroughMenusAndLibraryDialogs()
    {
        QFETCH(bool, menu);
        QFETCH(bool, byEscape);
        if (menu) {
            start();
            auto* edition = child<QMenu>("Edition1");
            auto* bar = window_->menuBar();
            QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {},
                              bar->mapTo(window_.get(), bar->actionGeometry(edition->menuAction()).center()));
            QTRY_VERIFY(edition->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(edition));
            stopByUser(byEscape);
            QTRY_VERIFY(!edition->isVisible());
            QTest::qWait(100);
            QCOMPARE(callsTo(kStopCall), 1);
            return;
        }
        start("[board]\nlocked=0\ndialog_ms=30000\n");
        boxes_->setAnswerAfter(30000);
        bool wasCancelled = false;
        bool otherCommandHeld = false;
        int stopsWhileOpen = -1;
        boxes_->whileNextBoxIsOpen([&] {
            QMessageBox* dialog = openBox();
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("ORBA2 (carte virtuelle)"));
            clickThroughTheWindow(child<QPushButton>("ButtonUnlock"));
            otherCommandHeld = callsTo(QStringLiteral("_ORBA_ErrorReset")) == 0;
            stopByUser(byEscape);
            stopsWhileOpen = callsTo(kStopCall);
            wasCancelled = QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 1000);
            if (!wasCancelled)
                dialog->done(QMessageBox::Ok);
        });
        child<QAction>("ParamtresOrbalink1")->trigger();
        QVERIFY(otherCommandHeld);
        QCOMPARE(stopsWhileOpen, 1);
        QCOMPARE(wasCancelled, byEscape);
        QCOMPARE(callsTo(kStopCall), 1);
        QVERIFY(callsTo(QStringLiteral("_ORBA_ParametersDlg")) == 1);
    }

    void suspendingTimerEndsTheBoxesOfAFailingTimer()
    {
        start("[board]\nlocked=0\n", "function Timer() MessageBox('tick') end\n");
        boxes_->setAnswerAfter(30);
        QTRY_VERIFY(boxes_->seen().size() >= 3);
        // Chosen while one of the boxes is up, as the user would.
        boxes_->whileNextBoxIsOpen([this] { child<QAction>("SuspendreTimer1")->trigger(); });
        QTRY_VERIFY(child<QAction>("SuspendreTimer1")->isChecked());
        QTRY_COMPARE(boxes_->openNow(), 0);
        const qsizetype seen = boxes_->seen().size();
        const int pollsBefore = polls();
        QTest::qWait(300);
        QCOMPARE(boxes_->seen().size(), seen);
        QVERIFY(polls() > pollsBefore + 4);
    }

    // Wherever the program is when the user stops, the stop reaches the
    // board while it is there, and what runs ends without a further call
    // of its own: `quiet` names the calls that must not follow the stop,
    // `box` how the box that follows begins.
    void theStopReachesTheBoardFromEveryState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("byEscape");
        QTest::addColumn<QString>("quiet");
        QTest::addColumn<QString>("box");
        const QString scriptStopped =
            QStringLiteral("Information|La fonction Script1 de script.lua a été arrêtée par « Stop & Lock ».");
        const QString reloadStopped =
            QStringLiteral("Information|Le lancement de Script1 a été arrêté par « Stop & Lock » "
                           "pendant le chargement de script.lua : Script1 n'a pas été appelée.");
        const struct {
            const char* state;
            const char* quiet;
            QString box;
        } rows[] = {
            {"idle", "", {}},
            {"under a box of the program", "", {}},
            {"under a box of a launched script", "_ORBA_SetOutput", scriptStopped},
            {"under the watchdog question", "_ORBA_SetOutput", scriptStopped},
            {"during a launched script", "_ORBA_GetBufferStatus", scriptStopped},
            {"during the reload of a launched script", "_ORBA_SetOutput", reloadStopped},
            {"under a box of the reload", "_ORBA_SetOutput", reloadStopped},
            {"during an EEPROM read", "_ORBA_ReadEEPROM",
             QStringLiteral("Erreur|Lecture de l'EEPROM interrompue par « Stop & Lock » : ")},
            {"during an EEPROM write", "_ORBA_WriteEEPROM",
             QStringLiteral("Erreur|Écriture de l'EEPROM interrompue par « Stop & Lock » : ")},
            {"during a parameter read", "_ORBA_ReadParameter",
             QStringLiteral("Erreur|Lecture des paramètres interrompue par « Stop & Lock » : ")},
            {"during the factory reload", "_ORBA_WriteParameter",
             QStringLiteral("Erreur|Chargement des paramètres usine interrompu par « Stop & Lock » : ")},
            {"during a parameter save", "_ORBA_ReadParameter", {}},
            {"during a parameter load", "_ORBA_WriteParameter", {}},
            {"with a probe pending", "", {}},
            {"with a logger at 5 ms", "", {}},
            {"with the live chart of the driver tuning", "", {}},
            {"with the link down", "", QStringLiteral("Error|La carte a refusé l'arrêt _ORBA_StopMotorsAllAndClear")},
        };
        for (const auto& row : rows)
            QTest::newRow(row.state) << QString::fromLatin1(row.state) << false << QString::fromLatin1(row.quiet)
                                     << row.box;
        for (const auto& row : rows) {
            const QString state = QString::fromLatin1(row.state);
            if (state == QLatin1String("idle") || state.startsWith(QLatin1String("during a launched")) ||
                state.startsWith(QLatin1String("under a box")) ||
                state == QLatin1String("under the watchdog question") || state.contains(QLatin1String("EEPROM read")))
                QTest::newRow(qPrintable(QStringLiteral("Escape, ") + state))
                    << state << true << QString::fromLatin1(row.quiet) << row.box;
        }
    }

    void theStopReachesTheBoardFromEveryState()
    {
        QFETCH(QString, state);
        QFETCH(bool, byEscape);
        QFETCH(QString, quiet);
        QFETCH(QString, box);
        const bool script = state.contains(QLatin1String("script")) || state.contains(QLatin1String("reload of")) ||
                            state.contains(QLatin1String("watchdog")) ||
                            state.contains(QLatin1String("box of the reload"));
        // The write goes over a smaller area, once it has all been read.
        const bool write = state.contains(QLatin1String("EEPROM write"));
        start(write ? "[board]\nlocked=0\neeprom_size=65536\ncall_latency_us=200\n" : kSlowBoard,
              script ? kDrivingScript : QByteArray());
        boxes_->setAnswerAfter(100);
        int stopsInTheState = -1;
        const auto stopHere = [&] {
            stopByUser(byEscape);
            stopsInTheState = callsTo(kStopCall);
        };
        QTemporaryDir files;
        const QString parameterFile = files.filePath(QStringLiteral("ORBA2Prms.ini"));
        params::TransferReport transfer;
        std::unique_ptr<QWidget> other;

        if (state == QLatin1String("idle")) {
            stopHere();
        } else if (state == QLatin1String("under a box of the program")) {
            boxes_->whileNextBoxIsOpen(stopHere);
            child<QAction>("Informationscarte2")->trigger();
        } else if (state == QLatin1String("under a box of a launched script")) {
            saveScriptAgain("function Script1() MessageBox('attente') ORBA_SetOutput(1, true) end\n");
            boxes_->whileNextBoxIsOpen(stopHere);
            window_->LancementScript("Script1");
        } else if (state == QLatin1String("under the watchdog question")) {
            saveScriptAgain("function Script1() while true do end ORBA_SetOutput(1, true) end\n");
            testing_common::SteppingClock clock;
            clock.step = 250;
            support::setClock(&clock);
            boxes_->whileNextBoxIsOpen(stopHere);
            window_->LancementScript("Script1");
            support::setClock(nullptr);
        } else if (state == QLatin1String("during a launched script")) {
            saveScriptAgain("function Script1() while true do ORBA_GetBufferFree() end end\n");
            onceCalled("_ORBA_GetBufferStatus", stopHere);
            window_->LancementScript("Script1");
        } else if (state == QLatin1String("during the reload of a launched script")) {
            saveScriptAgain("while ORBA_GetBufferFree() do end\n" + kDrivingScript);
            onceCalled("_ORBA_GetBufferStatus", stopHere);
            window_->LancementScript("Script1");
        } else if (state == QLatin1String("under a box of the reload")) {
            saveScriptAgain("MessageBox('chargement')\n" + kDrivingScript);
            boxes_->whileNextBoxIsOpen(stopHere);
            window_->LancementScript("Script1");
        } else if (state == QLatin1String("during an EEPROM read")) {
            auto* editor = new TFormEEPROMEditor;
            other.reset(editor);
            onceCalled("_ORBA_ReadEEPROM", stopHere);
            editor->show();
        } else if (state == QLatin1String("during an EEPROM write")) {
            auto* editor = new TFormEEPROMEditor;
            other.reset(editor);
            editor->show();
            QAbstractItemModel* grid = editor->findChild<QAbstractItemView*>(QStringLiteral("StringGrid1"))->model();
            for (int address = 0; address < 65536; address += 57)
                grid->setData(grid->index(address / 10, address % 10 + 1), QStringLiteral("7"));
            onceCalled("_ORBA_WriteEEPROM", stopHere);
            editor->findChild<QPushButton*>(QStringLiteral("BitBtnOk"))->click();
            QVERIFY(editor->isVisible()); // with what was typed, for another OK
        } else if (state == QLatin1String("during a parameter read")) {
            other = std::make_unique<TFormParametersArray>();
            onceCalled("_ORBA_ReadParameter", stopHere);
            other->show();
        } else if (state == QLatin1String("during the factory reload")) {
            auto* parameters = new TFormParametersArray;
            other.reset(parameters);
            boxes_->whileNextBoxIsOpen([] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* question = qobject_cast<QMessageBox*>(widget);
                        question != nullptr && question->isVisible())
                        QTest::mouseClick(question->button(QMessageBox::Yes), Qt::LeftButton);
                }
            });
            onceCalled("_ORBA_WriteParameter", stopHere);
            parameters->Button1Click();
        } else if (state == QLatin1String("during a parameter save")) {
            onceCalled("_ORBA_ReadParameter", stopHere);
            transfer = params::saveParametersToFile(parameterFile);
            QVERIFY(transfer.interrupted && transfer.refused);
            QVERIFY(!QFile::exists(parameterFile));
        } else if (state == QLatin1String("during a parameter load")) {
            QFile file(parameterFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Parametres ORBA2]\nPRM_0=1\n");
            file.close();
            onceCalled("_ORBA_WriteParameter", stopHere);
            transfer = params::loadParametersFromFile(parameterFile);
            QVERIFY(transfer.interrupted);
        } else if (state == QLatin1String("with a probe pending")) {
            window_->startProbe();
            QCOMPARE(ProbePending, 1);
            QTest::qWait(100);
            stopHere();
            // The probe ended without its contact: no result to report.
            QTest::qWait(200);
            QCOMPARE(ProbePending, 0);
        } else if (state == QLatin1String("with a logger at 5 ms")) {
            auto* logger = new TLogUserMemory;
            other.reset(logger);
            logger->show();
            logger->findChild<QSpinBox*>(QStringLiteral("UpDownPeriode"))->setValue(5);
            logger->startLog();
            onceCalled("_ORBA_ReadUserMem", stopHere);
        } else if (state == QLatin1String("with the live chart of the driver tuning")) {
            auto* tuning = new TORBADriveCfg;
            other.reset(tuning);
            tuning->show();
            tuning->findChild<QCheckBox*>(QStringLiteral("AutorefreshCheckBox"))->setChecked(true);
            tuning->findChild<QSlider*>(QStringLiteral("PeriodeTrackBar"))->setValue(5);
            onceCalled("_ORBA_ExtSPIControl", stopHere);
        } else if (state == QLatin1String("with the link down")) {
            orba2sim_set_plugged(0);
            stopHere();
        } else {
            QFAIL("unknown state");
        }

        // Refused by a board that is gone, the stop is also tried again by
        // the ticks until they see the link down.
        QTRY_VERIFY(stopsInTheState >= 1);
        if (state != QLatin1String("with the link down"))
            QCOMPARE(stopsInTheState, 1);
        if (!box.isEmpty())
            QTRY_VERIFY(!boxes_->seen().filter(box.section(QLatin1Char('|'), 1)).isEmpty());
        QTRY_COMPARE(boxes_->openNow(), 0);
        if (state == QLatin1String("with the link down")) {
            // Refused, then sent again first thing once the board is back.
            board_->clearTrace();
            orba2sim_set_plugged(1);
            QTRY_COMPARE(callsTo(kStopCall + QStringLiteral(" = 1")), 1);
            const QStringList calls = board_->calls();
            QCOMPARE(calls.value(calls.indexOf(QStringLiteral("_ORBA_Connect(0) = 1")) + 1),
                     kStopCall + QStringLiteral(" = 1"));
        }
        if (!quiet.isEmpty())
            QVERIFY2(callsAfterTheStop().filter(quiet).isEmpty(),
                     qPrintable(callsAfterTheStop().filter(quiet).join('\n')));
        if (quiet == QLatin1String("_ORBA_SetOutput"))
            QCOMPARE(orba2sim_get_outputs(), 0u);
        QStringList seen = boxes_->seen();
        seen.removeAll(QStringLiteral("Script Message|attente"));
        seen.removeAll(QStringLiteral("Script Message|chargement"));
        seen.removeAll(QStringLiteral("Confirmation|Confirmez-vous le chargement des paramètres usine ?"));
        for (const params::TransferMessage& message : transfer.messages)
            seen << message.caption + QLatin1Char('|') + message.text;
        if (state == QLatin1String("under the watchdog question"))
            QVERIFY(seen.value(0).startsWith(
                QStringLiteral("Confirmation|La fonction Script1 de script.lua s'exécute depuis plus de 10 s")));
        if (state == QLatin1String("under the watchdog question") ||
            state == QLatin1String("under a box of the program"))
            seen.removeFirst();
        if (state.contains(QLatin1String("parameter save")))
            box = QStringLiteral("Erreur|Sauvegarde des paramètres interrompue par « Stop & Lock » : ");
        if (state.contains(QLatin1String("parameter load")))
            box = QStringLiteral("Erreur|Chargement des paramètres interrompu par « Stop & Lock » : ");
        if (box.isEmpty()) {
            QCOMPARE(seen, QStringList{});
        } else {
            QCOMPARE(seen.size(), 1);
            QVERIFY2(seen[0].startsWith(box), qPrintable(seen[0]));
            // Exchanges say how far they went, which is not the whole way.
            static const QRegularExpression count(QStringLiteral(": (\\d+) \\S+ \\S+ sur (\\d+)\\."));
            const QRegularExpressionMatch match = count.match(seen[0]);
            if (box.startsWith(QLatin1String("Erreur|"))) {
                QVERIFY2(match.hasMatch(), qPrintable(seen[0]));
                QVERIFY(match.captured(1).toInt() < match.captured(2).toInt());
            }
        }
    }

    // While a launched script runs, waits in its own box, or a box that a
    // tick opened stands over it, a jog pressed and "UnLock" clicked reach
    // nothing; the boxes take their own input (the tick's is answered with a
    // click, and the script goes on), and the stop gets through.
    void onlyTheStopAndTheBoxesTakeInputDuringALaunch_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("foreignBox");
        const QByteArray waiting = "function Script1()\n"
                                   "  local t = ORBA_GetTickCount()\n"
                                   "  while ORBA_GetTickCount() - t < 3000 do ORBA_GetBufferFree() end\n"
                                   "end\n";
        QTest::newRow("running") << waiting << false;
        QTest::newRow("in its own box") << QByteArray("function Script1() MessageBox('attente') end\n") << false;
        QTest::newRow("under a box a tick opened") << waiting << true;
    }

    void onlyTheStopAndTheBoxesTakeInputDuringALaunch()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, foreignBox);
        start("[board]\nlocked=0\n", script);
        boxes_->setAnswerAfter(150);
        auto* zPlus = child<QToolButton>("AdvToolButton10");
        int refusedCalls = -1;
        const auto tryEverything = [&] {
            const QPoint jog = zPlus->mapTo(window_.get(), zPlus->rect().center());
            QTest::mousePress(window_->windowHandle(), Qt::LeftButton, {}, jog);
            QTest::mouseRelease(window_->windowHandle(), Qt::LeftButton, {}, jog);
            clickThroughTheWindow(child<QPushButton>("ButtonUnlock"));
            refusedCalls =
                callsTo(QStringLiteral("_ORBA_MoveProfileRelBuf")) + callsTo(QStringLiteral("_ORBA_ErrorReset"));
        };
        if (foreignBox) {
            onceCalled("_ORBA_GetBufferStatus", [&] { showBoxSoon(QStringLiteral("Probe result = 12 pulses ")); });
            boxes_->whileNextBoxIsOpen([&] {
                tryEverything();
                // Answered (by a click on the box) before the stop comes.
                QTimer::singleShot(400, this, [this] { clickThroughTheWindow(child<QPushButton>("ButtonStop")); });
            });
        } else if (script.contains("MessageBox")) {
            boxes_->whileNextBoxIsOpen(tryEverything);
        } else {
            onceCalled("_ORBA_GetBufferStatus", [&] {
                tryEverything();
                clickThroughTheWindow(child<QPushButton>("ButtonStop"));
            });
        }
        window_->LancementScript("Script1");
        QTRY_COMPARE(boxes_->openNow(), 0);
        QCOMPARE(refusedCalls, 0);
        if (foreignBox) {
            // The script went on after its box was answered, until the stop.
            QCOMPARE(boxes_->seen().value(0), QStringLiteral("Error|Probe result = 12 pulses"));
            QVERIFY(callsTo(QStringLiteral("_ORBA_StopMotorsAllAndClear() = 1")) == 1);
            QVERIFY(!callsAfterTheStop().isEmpty());
        }
        // Once the launch is over every control answers again.
        clickThroughTheWindow(child<QPushButton>("ButtonUnlock"));
        QCOMPARE(callsTo(QStringLiteral("_ORBA_ErrorReset")), 1);
    }

    // A key let go while a launched script runs is seen let go: the left Ctrl
    // key does not stay down, and the next "Paramètres Orbalink" opens the
    // driver's own dialog.
    void aKeyReleasedDuringALaunchIsNotLost()
    {
        start("[board]\nlocked=0\n", "function Script1()\n"
                                     "  local t = ORBA_GetTickCount()\n"
                                     "  while ORBA_GetTickCount() - t < 300 do ORBA_GetBufferFree() end\n"
                                     "end\n");
        constexpr quint32 kLeftControl = 0xffe3;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 37, kLeftControl, 0);
        QApplication::sendEvent(window_.get(), &press);
        onceCalled("_ORBA_GetBufferStatus", [this] {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 37, kLeftControl, 0);
            QApplication::sendEvent(window_.get(), &release);
        });
        window_->LancementScript("Script1");
        child<QAction>("ParamtresOrbalink1")->trigger();
        QCOMPARE(callsTo(QStringLiteral("_ORBA_ParametersDlg")), 1);
    }

    // Closing the main window ends the program from wherever it is, as the
    // program wires it: open boxes take their default answer (No to a
    // question), a script and an exchange end at their next step, the main
    // loop returns, and only then does the session end: a stop if the board
    // may be moving, the disconnect last.
    void closingTheMainWindowEndsWhatRunsBeforeTheSession_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("quiet");
        QTest::newRow("under the factory reload's question") << "question"
                                                             << "_ORBA_WriteParameter";
        QTest::newRow("under a launched script's box") << "script box"
                                                       << "_ORBA_SetOutput";
        QTest::newRow("during a launched script") << "script"
                                                  << "_ORBA_SetOutput";
        QTest::newRow("during an EEPROM read") << "EEPROM"
                                               << "_ORBA_ReadEEPROM";
        QTest::newRow("with the board moving") << "moving"
                                               << "";
    }

    void closingTheMainWindowEndsWhatRunsBeforeTheSession()
    {
        QFETCH(QString, state);
        QFETCH(QString, quiet);
        start(kSlowBoard, "function Script1() MessageBox('attente') ORBA_SetOutput(1, true) end\n"
                          "function Script2() while ORBA_GetBufferFree() do end ORBA_SetOutput(1, true) end\n");
        ui::ProgramEnd end;
        connect(window_.get(), &TFormMain::closing, &end, [&end] { end.request(); });
        boxes_->setAnswerAfter(100000); // nobody answers: the end does
        qsizetype callsBeforeTheClose = -1;
        const auto closeTheWindow = [&] {
            callsBeforeTheClose = board_->calls().size();
            window_->close();
        };
        TFormParametersArray parameters;
        TFormEEPROMEditor editor;
        if (state == QLatin1String("question")) {
            boxes_->whileNextBoxIsOpen(closeTheWindow);
            QTimer::singleShot(0, &parameters, &TFormParametersArray::Button1Click);
        } else if (state == QLatin1String("script box")) {
            boxes_->whileNextBoxIsOpen(closeTheWindow);
            QTimer::singleShot(0, this, [this] { window_->LancementScript("Script1"); });
        } else if (state == QLatin1String("script")) {
            onceCalled("_ORBA_GetBufferStatus", closeTheWindow);
            QTimer::singleShot(0, this, [this] { window_->LancementScript("Script2"); });
        } else if (state == QLatin1String("EEPROM")) {
            onceCalled("_ORBA_ReadEEPROM", closeTheWindow);
            QTimer::singleShot(0, &editor, &QWidget::show);
        } else {
            child<QCheckBox>("CheckBoxXMove")->setChecked(true);
            window_->ButtonGoMoveClick();
            QTimer::singleShot(50, this, closeTheWindow);
        }
        QApplication::exec();
        QVERIFY(support::isEnding());
        QCOMPARE(boxes_->openNow(), 0);
        window_->endSession();

        const QStringList calls = board_->calls();
        QVERIFY(calls.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
        QVERIFY(callsBeforeTheClose >= 0);
        if (!quiet.isEmpty())
            QVERIFY2(calls.mid(callsBeforeTheClose).filter(quiet).isEmpty(),
                     qPrintable(calls.filter(quiet).join('\n')));
        // The session's end asks the board, and stops it only when it may be moving.
        QStringList sessionEnd;
        for (qsizetype i = calls.size() - 1; i >= 0 && sessionEnd.isEmpty(); --i) {
            if (calls[i].startsWith(QStringLiteral("_ORBA_GetBoardStatus(1, &) = 1")))
                sessionEnd = calls.mid(i + 1);
        }
        QCOMPARE(sessionEnd.size(), state == QLatin1String("moving") ? 2 : 1);
        if (state == QLatin1String("moving"))
            QCOMPARE(sessionEnd.first(), kStopCall + QStringLiteral(" = 1"));
        QCOMPARE(calls.filter(kStopCall).size(), state == QLatin1String("moving") ? 1 : 0);
    }
};

QTEST_MAIN(NestedLoopTest)
#include "nested_loop_test.moc"
