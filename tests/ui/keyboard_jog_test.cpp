// Jogging from the keyboard and by steps, in the real event loop: key
// events go to the window as the window system hands them over, auto-repeat
// included, both as Qt marks it and as X11 often sends it (a release and a
// press with the same time stamp, unmarked). What reached the board is read
// from its trace, call for call.

#include "test_fixtures.h"

#include "orba2_sim_control.h"
#include "support/poll_flags.h"
#include "ui/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

using testing_ui::RealBoxes;
using testing_ui::VirtualBoard;

namespace {

// Default scenario for start: an unlocked board of version 201, the version whose expected traces
// use per-axis slow stops.
const char* const kBoard201 = "[board]\nlocked=0\nboard_version=201\n";

// Builds the trace line of a successful jog move: the speed, then the X, Y, Z, A and B
// displacements, then 0. With 10000, the slider's starting value in these tests, move(10000, d, 0)
// is Right held alone.
QString move(int speed, int x, int y, int z = 0, int a = 0, int b = 0)
{
    return QStringLiteral("_ORBA_MoveProfileRelBuf(%1, %2, %3, %4, %5, %6, 0) = 1")
        .arg(speed)
        .arg(x)
        .arg(y)
        .arg(z)
        .arg(a)
        .arg(b);
}

// Trace line of a successful per-axis slow stop. The masks in the expected traces are 1 after
// Right (X), 2 after Up (Y) and 4 after PageUp (Z).
QString slowStop(int mask)
{
    return QStringLiteral("_ORBA_SlowStopMotors(%1) = 1").arg(mask);
}

// The slow stop of all axes that also clears the buffer. The expected traces use it where a move
// may still wait in the buffer, and for each stop in the version 200 row.
const QString kSlowStopAll = QStringLiteral("_ORBA_SlowStopAllAndClear() = 1");
// The immediate stop of all axes, expected after Escape and after the session's end.
const QString kStopAll = QStringLiteral("_ORBA_StopMotorsAllAndClear() = 1");
// The displacement a held jog key sends on its axis when the jog step is 0, with a minus sign for
// the negative direction.
constexpr int d = 100000;

} // namespace

// Each test starts a fresh virtual board and main window, drives them with key and mouse events,
// and compares the moves and stops recorded in the board's trace.
class KeyboardJogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RealBoxes> boxes_;
    std::unique_ptr<VirtualBoard> board_;
    std::unique_ptr<TFormMain> window_;
    // Working directory for every test, so the script.lua that start writes stays out of the
    // directory the run started in; cleanup restores that directory from previousDirectory_.
    QTemporaryDir dir_;
    QString previousDirectory_;
    // Time stamp for the unmarked repeat pairs. It is raised before each pair, so every pair has
    // its own stamp, shared by that pair's release and press.
    quint64 x11Stamp_ = 1'000'000'000;

    // The window shown and active on the tab "Manuel", the keys' jog on.
    void start(const char* scenario = kBoard201, const QByteArray& script = {})
    {
        // The directory becomes current before the board and window exist, so anything they open
        // by a relative path, script.lua included, is found here.
        QDir::setCurrent(dir_.path());
        if (!script.isEmpty()) {
            QFile file(QStringLiteral("script.lua"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(script);
        }
        // The board is bound before the window is built, since the window's start-up calls already
        // go to it.
        board_ = std::make_unique<VirtualBoard>(scenario, VirtualBoard::Binding::LeaveToCodeUnderTest);
        orba2sim_set_live_patterns(0);
        window_ = std::make_unique<TFormMain>();
        window_->show();
        activate();
        child<QCheckBox>("CheckBoxJogClavier")->setChecked(true);
        // The speed slider takes the focus because the arrows jog from there, whereas with the
        // input/output grid focused they move its cells and a held jog stops.
        child<QSlider>("TrackBarSpeed")->setFocus();
        // Clearing the trace drops the start-up calls, so motion() sees only what the test itself
        // does.
        board_->clearTrace();
    }

    void activate()
    {
        // Activation is asked of Qt and then waited for, since the key events sent later need the
        // active window.
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    template <typename T>
    T* child(const char* name) const
    {
        return testing_ui::findControl<T>(window_.get(), name);
    }

    // The calls that move or stop the axes, in order.
    QStringList motion() const
    {
        // Anchored at the start of each trace line, so polls and other calls are left out, while
        // the moves and stops keep their order.
        static const QRegularExpression calls(QStringLiteral("^_ORBA_(MoveProfileRelBuf|SlowStop|StopMotors)"));
        return board_->calls().filter(calls);
    }

    // Key events through the window, as the platform sends them.
    void press(Qt::Key key) { QTest::keyPress(window_->windowHandle(), key); }
    void release(Qt::Key key) { QTest::keyRelease(window_->windowHandle(), key); }
    // A held key's repeats: marked ones, presses alone (X11 once asked),
    // then unmarked release-and-press pairs with one time stamp each (X11
    // otherwise).
    void repeat(Qt::Key key)
    {
        // play presses before calling repeat, so this press arrives as a second press with no
        // release in between, that is, a press alone.
        press(key);
        for (int i = 0; i < 3; ++i) {
            // The last argument true marks each release and press as auto-repeat, as Qt itself
            // marks them.
            qt_handleKeyEvent(window_->windowHandle(), QEvent::KeyRelease, key, Qt::NoModifier, {}, true);
            qt_handleKeyEvent(window_->windowHandle(), QEvent::KeyPress, key, Qt::NoModifier, {}, true);
        }
        for (int i = 0; i < 3; ++i) {
            // Both events of a pair carry the same stamp, the only thing telling an X11 repeat
            // from a real release followed by a new press. sendEvent delivers them to the window
            // at once, with no auto-repeat mark.
            const quint64 stamp = ++x11Stamp_;
            for (const QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
                QKeyEvent event(type, key, Qt::NoModifier);
                event.setTimestamp(stamp);
                QApplication::sendEvent(window_->windowHandle(), &event);
            }
            // Apart, as the repeat rate has them.
            QTest::qWait(2);
        }
    }

    // "+Right" presses Right and lets it repeat, "-Right" releases it and
    // waits for its release to count.
    void play(const QString& keys)
    {
        for (const QString& step : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // "~200" lets the board run 200 ms.
            if (step.startsWith(QLatin1Char('~'))) {
                // Advances the board's own clock by that many milliseconds with no real wait; the
                // data rows use 200 ms for a jog that has stopped and 100 ms for one still slowing
                // down.
                orba2sim_advance_ms(step.mid(1).toUInt());
                continue;
            }
            // The first character of a step is its sign, and the rest is the key's name for
            // jogKeyNamed.
            const Qt::Key key = testing_ui::jogKeyNamed(step.mid(1));
            if (step.startsWith(QLatin1Char('+'))) {
                press(key);
                repeat(key);
            } else {
                release(key);
                QTest::qWait(20);
            }
        }
    }

    // The pad buttons currently drawn down, sorted as strings so that a comparison doesn't depend
    // on child order; AdvToolButton11 sorts before AdvToolButton4.
    QStringList downButtons() const
    {
        QStringList down;
        for (QToolButton* button :
             window_->findChildren<QToolButton*>(QRegularExpression(QStringLiteral("^AdvToolButton")))) {
            if (button->isDown())
                down << button->objectName();
        }
        down.sort();
        return down;
    }

    static void showBoxSoon()
    {
        // Posted through a zero timer, so the box opens from the event loop after the caller
        // returns, which lets the test arm its waits first.
        QTimer::singleShot(0, [] { support::showMessage(QStringLiteral("une erreur"), QStringLiteral("Error")); });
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
        // The poll flags outlive a test, so each test starts with polling allowed and no probe
        // pending.
        PollSuspended = 0;
        ProbePending = 0;
    }

    void cleanup()
    {
        // The window goes before the board it talks to, then the script file and the current
        // directory are put back.
        window_.reset();
        board_.reset();
        boxes_.reset();
        QFile::remove(QStringLiteral("script.lua"));
        QDir::setCurrent(previousDirectory_);
    }

    // Board version, jog step (0 for a held jog), the key steps played, and the moves and stops
    // expected, in order.
    void theHeldKeysAreTheJog_data()
    {
        QTest::addColumn<int>("boardVersion");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("one key") << 201 << 0 << "+Right -Right" << QStringList{move(10000, d, 0), slowStop(1)};
        // Right sends an X move. Up then stops X alone (mask 1) and sends X and Y. Releasing Right
        // stops all, because the second move may still wait in the buffer, and sends Y alone.
        // Releasing Up stops all again.
        QTest::newRow("a diagonal built key by key and taken apart")
            << 201 << 0 << "+Right +Up -Right -Up"
            << QStringList{move(10000, d, 0), slowStop(1),       move(10000, d, d),
                           kSlowStopAll,      move(10000, 0, d), kSlowStopAll};
        // A move sent while another one still runs may wait behind it in
        // the buffer: its release clears the buffer too.
        QTest::newRow("a key pressed once the board has stopped")
            << 201 << 0 << "+Right -Right ~200 +Up -Up"
            << QStringList{move(10000, d, 0), slowStop(1), move(10000, 0, d), slowStop(2)};
        // After only 100 ms of board time the X jog is still slowing down when Up's move goes out,
        // so Up's release must clear the buffer: a stop of all, not slowStop(2).
        QTest::newRow("a key pressed while the board still slows down")
            << 201 << 0 << "+Right ~100 -Right ~20 +Up -Up"
            << QStringList{move(10000, d, 0), slowStop(1), move(10000, 0, d), kSlowStopAll};
        // Four calls for four steps: the second key stops X and replaces -d with +d, and a single
        // stop of all ends it.
        QTest::newRow("opposite keys leave the axis still")
            << 201 << 0 << "+Left +Right -Left -Right"
            << QStringList{move(10000, -d, 0), slowStop(1), move(10000, d, 0), kSlowStopAll};
        // PageUp jogs Z up, End jogs A down and Insert jogs B up. Each later press or release
        // stops all and sends the axes still held, until B alone is left and stopped.
        QTest::newRow("Z, A and B") << 201 << 0 << "+PageUp +End +Insert -PageUp -End -Insert"
                                    << QStringList{move(10000, 0, 0, d),        slowStop(4),
                                                   move(10000, 0, 0, d, -d),    kSlowStopAll,
                                                   move(10000, 0, 0, d, -d, d), kSlowStopAll,
                                                   move(10000, 0, 0, 0, -d, d), kSlowStopAll,
                                                   move(10000, 0, 0, 0, 0, d),  kSlowStopAll};
        // On a version 200 board every stop is the stop of all, even for the first change; no
        // per-axis stop is ever sent.
        QTest::newRow("a board of version 200")
            << 200 << 0 << "+Down +Left -Down -Left"
            << QStringList{move(10000, 0, -d), kSlowStopAll,       move(10000, -d, -d),
                           kSlowStopAll,       move(10000, -d, 0), kSlowStopAll};
        // With a step of 100, each press sends one move of 100 on its own axis alone, never
        // combined with the keys already held. PageDown is Z down, and releases send nothing.
        QTest::newRow("steps of 100: one move a press, nothing on release")
            << 201 << 100 << "+Right +Up -Right +PageDown -Up -PageDown +Right -Right"
            << QStringList{move(10000, 100, 0), move(10000, 0, 100), move(10000, 0, 0, -100), move(10000, 100, 0)};
    }

    void theHeldKeysAreTheJog()
    {
        QFETCH(int, boardVersion);
        QFETCH(int, step);
        QFETCH(QString, keys);
        QFETCH(QStringList, calls);
        start(QStringLiteral("[board]\nlocked=0\nboard_version=%1\n").arg(boardVersion).toLatin1().constData());
        // setJogStep reports success, and the trace is cleared after it so that only the keys'
        // calls are compared.
        QVERIFY(window_->setJogStep(step));
        board_->clearTrace();
        play(keys);
        // QTRY because the last release's calls may still be on their way. No box may have opened,
        // and no pad button may stay down.
        QTRY_COMPARE(motion(), calls);
        QVERIFY(boxes_->seen().isEmpty());
        QCOMPARE(downButtons(), QStringList{});
    }

    void thePadShowsTheHeldKeys()
    {
        start();
        play(QStringLiteral("+Right +Up"));
        // Right and Up held light only the diagonal X+Y+ button, not X+ and Y+ separately.
        QCOMPARE(downButtons(), QStringList{QStringLiteral("AdvToolButton9")});
        play(QStringLiteral("+Home -Right"));
        // Home is A+, so with Up still held it lights AdvToolButton11 and AdvToolButton4.
        QCOMPARE(downButtons(), (QStringList{QStringLiteral("AdvToolButton11"), QStringLiteral("AdvToolButton4")}));
        play(QStringLiteral("-Up -Home"));
        QCOMPARE(downButtons(), QStringList{});
        // A pad button's tooltip names its jog keys, both of them for a diagonal.
        QCOMPARE(child<QToolButton>("AdvToolButton9")->toolTip(),
                 QStringLiteral("Jog clavier : Flèche droite + Flèche haut"));
        QCOMPARE(child<QToolButton>("AdvToolButton15")->toolTip(), QStringLiteral("Jog clavier : Suppr"));
    }

    // A release that cannot come any more: the stop goes out at once and
    // once; the late release sends nothing; the key pressed again jogs again.
    void aLostReleaseStopsOnce_data()
    {
        // Each row gives the cause played while Right is held, and the calls that must follow the
        // first move, exactly once.
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QStringList>("stop");
        QTest::newRow("a box opens") << "box" << QStringList{slowStop(1)};
        QTest::newRow("the window deactivated") << "deactivate" << QStringList{slowStop(1)};
        QTest::newRow("the window hidden") << "hide" << QStringList{slowStop(1)};
        QTest::newRow("the focus to the input/output grid") << "grid" << QStringList{slowStop(1)};
        QTest::newRow("the tab changed") << "tab" << QStringList{slowStop(1)};
        QTest::newRow("the check box unchecked") << "uncheck" << QStringList{slowStop(1)};
        QTest::newRow("the track bar moved by the mouse") << "track bar" << QStringList{slowStop(1)};
        QTest::newRow("the step changed") << "step" << QStringList{slowStop(1)};
        // Pressing a pad button stops the key's X jog and starts the button's own Z+ jog.
        QTest::newRow("a pad button pressed") << "button" << QStringList{slowStop(1), move(10000, 0, 0, d)};
        QTest::newRow("Escape") << "escape" << QStringList{kStopAll};
        // The session's own stop follows, as the board may still be moving.
        QTest::newRow("the program ending") << "end" << QStringList{slowStop(1), kStopAll};
    }

    void aLostReleaseStopsOnce()
    {
        QFETCH(QString, cause);
        QFETCH(QStringList, stop);
        start();
        play(QStringLiteral("+Right"));
        QCOMPARE(motion(), QStringList{move(10000, d, 0)});
        QWidget other;
        auto* zPlus = child<QToolButton>("AdvToolButton10");
        if (cause == QLatin1String("box")) {
            boxes_->setAnswerAfter(100);
            QStringList underTheBox;
            // The trace is captured while the box is up, so the stop must already be out before
            // the box is answered 100 ms later.
            boxes_->whileNextBoxIsOpen([&] { underTheBox = motion(); });
            showBoxSoon();
            QTRY_COMPARE(boxes_->seen().size(), 1);
            QTRY_COMPARE(boxes_->openNow(), 0);
            QCOMPARE(underTheBox, QStringList{move(10000, d, 0)} + stop);
        } else if (cause == QLatin1String("deactivate")) {
            other.show();
            QApplication::setActiveWindow(&other);
            QTRY_VERIFY(!window_->isActiveWindow());
        } else if (cause == QLatin1String("hide")) {
            window_->hide();
        } else if (cause == QLatin1String("grid")) {
            child<QAbstractItemView>("IODisplayLocal")->setFocus(Qt::TabFocusReason);
        } else if (cause == QLatin1String("tab")) {
            // From the tab bar, where the focus stays.
            child<QTabWidget>("PageControl1")->tabBar()->setFocus(Qt::TabFocusReason);
            // Moving the focus to the tab bar stops nothing; only the tab change does.
            QCOMPARE(motion(), QStringList{move(10000, d, 0)});
            child<QTabWidget>("PageControl1")->setCurrentIndex(1);
        } else if (cause == QLatin1String("uncheck")) {
            child<QCheckBox>("CheckBoxJogClavier")->setChecked(false);
        } else if (cause == QLatin1String("track bar")) {
            // A click on the groove, right of the handle: a page up.
            auto* speed = child<QSlider>("TrackBarSpeed");
            // Builds the slider's style option to locate its groove, then clicks 5 pixels inside
            // the groove's right end on its middle line. The value above 10000 proves a page step
            // happened.
            QStyleOptionSlider groove;
            groove.initFrom(speed);
            groove.orientation = speed->orientation();
            groove.minimum = speed->minimum();
            groove.maximum = speed->maximum();
            groove.sliderPosition = speed->sliderPosition();
            groove.tickPosition = speed->tickPosition();
            groove.subControls = QStyle::SC_All;
            const QRect rect =
                speed->style()->subControlRect(QStyle::CC_Slider, &groove, QStyle::SC_SliderGroove, speed);
            const QPoint right = speed->mapTo(window_.get(), QPoint(rect.right() - 5, rect.center().y()));
            QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, right);
            QVERIFY(speed->value() > 10000);
        } else if (cause == QLatin1String("step")) {
            QVERIFY(window_->setJogStep(10));
        } else if (cause == QLatin1String("button")) {
            QTest::mousePress(window_->windowHandle(), Qt::LeftButton, {},
                              zPlus->mapTo(window_.get(), zPlus->rect().center()));
        } else if (cause == QLatin1String("escape")) {
            QTest::keyClick(window_->windowHandle(), Qt::Key_Escape);
        } else {
            window_->endSession();
        }
        // Whatever the cause, the stop went out once and only once.
        QCOMPARE(motion(), QStringList{move(10000, d, 0)} + stop);
        QCOMPARE(downButtons(),
                 cause == QLatin1String("button") ? QStringList{QStringLiteral("AdvToolButton10")} : QStringList{});
        // The late release, and the repeats of a key still down, send nothing.
        repeat(Qt::Key_Right);
        // The repeat just played starts with a press, so both the still-down key's presses and
        // this late release are checked to send nothing.
        release(Qt::Key_Right);
        QTest::qWait(20);
        QCOMPARE(motion(), QStringList{move(10000, d, 0)} + stop);
        // After endSession nothing is restored.
        if (cause == QLatin1String("end"))
            return;

        // Back as it was, the key pressed again jogs again.
        if (cause == QLatin1String("button"))
            QTest::mouseRelease(window_->windowHandle(), Qt::LeftButton, {},
                                zPlus->mapTo(window_.get(), zPlus->rect().center()));
        else if (cause == QLatin1String("hide"))
            window_->show();
        else if (cause == QLatin1String("grid"))
            child<QSlider>("TrackBarSpeed")->setFocus();
        else if (cause == QLatin1String("tab"))
            child<QTabWidget>("PageControl1")->setCurrentIndex(0);
        else if (cause == QLatin1String("uncheck"))
            child<QCheckBox>("CheckBoxJogClavier")->setChecked(true);
        else if (cause == QLatin1String("step"))
            QVERIFY(window_->setJogStep(0));
        else if (cause == QLatin1String("escape"))
            window_->ButtonUnlockClick();
        // Every cause ends by activating the window, since deactivation and the box case leave it
        // inactive.
        activate();
        // Pressed again once the board has stopped.
        orba2sim_advance_ms(200);
        board_->clearTrace();
        // The speed is read from the slider, since the track bar case raised it.
        const int speed = child<QSlider>("TrackBarSpeed")->value();
        play(QStringLiteral("+Right -Right"));
        QTRY_COMPARE(motion(), (QStringList{move(speed, d, 0), slowStop(1)}));
    }

    // A key that went down while the keys could not jog starts nothing by
    // its repeats once they can (presses alone, unmarked, as X11 sends them
    // once asked): only a new press jogs.
    void onlyARealPressJogs_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("another tab") << "tab";
        QTest::newRow("the check box unchecked") << "uncheck";
        QTest::newRow("the focus on the input/output grid") << "grid";
        QTest::newRow("another window active") << "deactivate";
        QTest::newRow("a box open") << "box";
    }

    // In the box case Right goes down while the modal box is active. In the other cases it goes
    // down before the jog keys are restored, so the window never saw it pressed while it could
    // jog.
    void onlyARealPressJogs()
    {
        QFETCH(QString, cause);
        start();
        auto* tabs = child<QTabWidget>("PageControl1");
        auto* jogKeys = child<QCheckBox>("CheckBoxJogClavier");
        QWidget other;
        if (cause == QLatin1String("box")) {
            boxes_->setAnswerAfter(100);
            boxes_->whileNextBoxIsOpen([&] {
                QApplication::setActiveWindow(QApplication::activeModalWidget());
                QTRY_VERIFY(!window_->isActiveWindow());
                press(Qt::Key_Right);
            });
            showBoxSoon();
            QTRY_COMPARE(boxes_->seen().size(), 1);
            QTRY_COMPARE(boxes_->openNow(), 0);
            activate();
        } else {
            if (cause == QLatin1String("tab")) {
                tabs->tabBar()->setFocus(Qt::TabFocusReason);
                tabs->setCurrentIndex(1);
            } else if (cause == QLatin1String("uncheck")) {
                jogKeys->setChecked(false);
            } else if (cause == QLatin1String("grid")) {
                child<QAbstractItemView>("IODisplayLocal")->setFocus(Qt::TabFocusReason);
            } else {
                other.show();
                QApplication::setActiveWindow(&other);
                QTRY_VERIFY(!window_->isActiveWindow());
            }
            press(Qt::Key_Right);
            if (cause == QLatin1String("tab"))
                tabs->setCurrentIndex(0);
            else if (cause == QLatin1String("uncheck"))
                jogKeys->setChecked(true);
            else if (cause == QLatin1String("grid"))
                child<QSlider>("TrackBarSpeed")->setFocus();
            else
                activate();
        }
        // Three presses alone, unmarked, as X11 repeats a key already down. None of them jogs, and
        // neither does the release.
        for (int i = 0; i < 3; ++i)
            press(Qt::Key_Right);
        QTest::qWait(20);
        QCOMPARE(motion(), QStringList{});
        release(Qt::Key_Right);
        QTest::qWait(20);
        QCOMPARE(motion(), QStringList{});
        const int speed = child<QSlider>("TrackBarSpeed")->value();
        play(QStringLiteral("+Right -Right"));
        // A fresh press and release after that jogs normally.
        QTRY_COMPARE(motion(), (QStringList{move(speed, d, 0), slowStop(1)}));
    }

    void aHeldButtonStopsWhenTheStepChangesAndStepsMoveTheButtons()
    {
        start();
        auto* xMinus = child<QToolButton>("AdvToolButton5");
        const QPoint at = xMinus->mapTo(window_.get(), xMinus->rect().center());
        // X- is held with the mouse; changing the step stops its jog at once, and the release then
        // sends nothing more.
        QTest::mousePress(window_->windowHandle(), Qt::LeftButton, {}, at);
        QVERIFY(window_->setJogStep(1000));
        QTest::mouseRelease(window_->windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(motion(), (QStringList{move(10000, -d, 0), slowStop(1)}));
        board_->clearTrace();
        // With the step now 1000, a click sends one move of -1000 and no stop, and the step reads
        // back as 1000.
        QTest::mousePress(window_->windowHandle(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(window_->windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(window_->jogStep(), 1000);
        QCOMPARE(motion(), QStringList{move(10000, -1000, 0)});
    }

    void aRefusedKeyJogIsReportedAndStoppedOnce()
    {
        // The board is locked, so it answers the move with 0.
        start("[board]\nlocked=1\nboard_version=201\n");
        boxes_->setAnswerAfter(100);
        press(Qt::Key_Right);
        // The box is already recorded when press returns, so the refusal is reported while the
        // press is handled; the box is answered after 100 ms.
        QCOMPARE(boxes_->seen(),
                 QStringList{QStringLiteral("Error|La carte a refusé le jog clavier (_ORBA_MoveProfileRelBuf).")});
        release(Qt::Key_Right);
        QTest::qWait(20);
        // The refused move is still followed by exactly one slow stop of X on release.
        QCOMPARE(motion(), (QStringList{QStringLiteral("_ORBA_MoveProfileRelBuf(10000, 100000, 0, 0, 0, 0, 0) = 0"),
                                        slowStop(1)}));
    }

    // While a launched script runs, a jog key reaches nothing.
    void theKeysDoNotJogDuringALaunchedScript()
    {
        // The script loops for 300 ms of board tick counts, calling ORBA_GetBufferFree.
        start(kBoard201, "function Script1()\n"
                         "  local t = ORBA_GetTickCount()\n"
                         "  while ORBA_GetTickCount() - t < 300 do ORBA_GetBufferFree() end\n"
                         "end\n");
        bool tried = false;
        // A 1 ms timer owned by the window waits until the board has seen a _ORBA_GetBufferStatus
        // call, taken here as the sign that the script runs. It then plays a press, its repeats
        // and a release once; tried keeps it from acting twice.
        auto* watch = new QTimer(window_.get());
        connect(watch, &QTimer::timeout, this, [&, watch] {
            if (orba2sim_call_count("_ORBA_GetBufferStatus") == 0 || tried)
                return;
            tried = true;
            watch->stop();
            press(Qt::Key_Up);
            repeat(Qt::Key_Up);
            release(Qt::Key_Up);
        });
        watch->start(1);
        window_->LancementScript("Script1");
        // LancementScript returns only after the script, with the event loop turning meanwhile, so
        // tried shows that the keys were sent during the run.
        QVERIFY(tried);
        QTest::qWait(20);
        QCOMPARE(motion(), QStringList{});
        // Once it is over the keys jog again.
        play(QStringLiteral("+Up -Up"));
        QTRY_COMPARE(motion(), (QStringList{move(10000, 0, d), slowStop(2)}));
    }

    // On another tab the keys are that tab's: the arrows edit a field.
    void theKeysAreTheOtherTabsThere()
    {
        // Home, then Right puts the cursor after "1", and Delete removes "2", leaving "1345". End,
        // Left, Left leave the cursor after "13", and typing 9 gives "13945". The keys edit the
        // field and nothing reaches the board.
        start();
        auto* edit = child<QLineEdit>("EditXMove");
        auto* tabs = child<QTabWidget>("PageControl1");
        tabs->setCurrentIndex(tabs->indexOf(child<QWidget>("TabSheetMouvSpeciaux")));
        edit->setFocus();
        edit->setText(QStringLiteral("12345"));
        for (const Qt::Key key :
             {Qt::Key_Home, Qt::Key_Right, Qt::Key_Delete, Qt::Key_End, Qt::Key_Left, Qt::Key_Left}) {
            press(key);
            release(key);
        }
        QTest::keyClick(window_->windowHandle(), Qt::Key_9);
        QCOMPARE(edit->text(), QStringLiteral("13945"));
        QTest::qWait(20);
        QCOMPARE(motion(), QStringList{});
    }

    // Tab reaches every control in reading order; the input/output grid
    // keeps the arrows to move between its cells, Space acts as a click,
    // the context-menu key opens an input's forcing menu, and Space on a
    // pad button holds it as the mouse does.
    void theWholeWindowByKeyboard()
    {
        // Tab is pressed at most 40 times, stopping once the focus comes back to the tab bar.
        start();
        child<QTabWidget>("PageControl1")->tabBar()->setFocus(Qt::TabFocusReason);
        // Once round, from the tab bar back to it.
        QStringList order;
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(window_->windowHandle(), Qt::Key_Tab);
            if (QApplication::focusWidget() == child<QTabWidget>("PageControl1")->tabBar())
                break;
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"AdvToolButton6",     "AdvToolButton4",  "AdvToolButton9", "AdvToolButton10",
                                     "AdvToolButton11",    "AdvToolButton12", "AdvToolButton5", "AdvToolButton1",
                                     "AdvToolButton7",     "AdvToolButton3",  "AdvToolButton8", "AdvToolButton13",
                                     "AdvToolButton14",    "AdvToolButton15", "TrackBarSpeed",  "ComboBoxPas",
                                     "CheckBoxJogClavier", "ButtonUnlock",    "ButtonStop",     "IODisplayLocal",
                                     "GrilleStatus"}));

        auto* grid = child<QAbstractItemView>("IODisplayLocal");
        grid->setFocus(Qt::TabFocusReason);
        // When the grid gets the focus, its current cell starts at row 1, column 1; the arrows
        // then move it to row 2, column 2 instead of jogging.
        QCOMPARE(grid->currentIndex(), grid->model()->index(1, 1));
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down, Qt::Key_Left}) {
            press(key);
            release(key);
        }
        QCOMPARE(grid->currentIndex(), grid->model()->index(2, 2));
        // Space acts on the current cell: at row 2, column 2 it sets output 2 to 1.
        QTest::keyClick(window_->windowHandle(), Qt::Key_Space);
        QCOMPARE(board_->calls().filter(QStringLiteral("_ORBA_SetOutput")),
                 QStringList{QStringLiteral("_ORBA_SetOutput(2, 1) = 1")});
        // Up moves the current cell up a row, where the context-menu key opens PopupMenuForcage;
        // Shift+F10 opens it as well.
        press(Qt::Key_Up);
        release(Qt::Key_Up);
        QTest::keyClick(window_->windowHandle(), Qt::Key_Menu);
        auto* menu = grid->parentWidget()->findChild<QMenu*>(QStringLiteral("PopupMenuForcage"));
        QTRY_VERIFY(menu->isVisible());
        menu->close();
        QTest::keyClick(window_->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(menu->isVisible());
        // "Forçage à 1", chosen from the keyboard, forces input 2.
        for (int item = 0; item < 3; ++item)
            QTest::keyClick(menu->windowHandle(), Qt::Key_Down);
        QTest::keyClick(menu->windowHandle(), Qt::Key_Return);
        // The forcing is read back from the board's register, and none of these keys sent a move
        // or a stop.
        QTRY_COMPARE(orba2sim_get_register(41), 2);
        QTest::qWait(20);
        QCOMPARE(motion(), QStringList{});

        // The menu took activation, so the window is activated again before the pad is tried.
        activate();
        child<QToolButton>("AdvToolButton10")->setFocus(Qt::TabFocusReason);
        // Space on the focused Z+ button: with step 0 it holds a jog of d, and the release sends
        // slowStop(4); with step 10 it sends one move of 10. The extra unmarked press and the
        // marked repeat add nothing.
        for (const int step : {0, 10}) {
            QVERIFY(window_->setJogStep(step));
            QTest::keyPress(window_->windowHandle(), Qt::Key_Space);
            // Repeats as X11 sends them once asked: presses alone, unmarked.
            QTest::keyPress(window_->windowHandle(), Qt::Key_Space);
            qt_handleKeyEvent(window_->windowHandle(), QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, {}, true);
            QTest::keyRelease(window_->windowHandle(), Qt::Key_Space);
        }
        QCOMPARE(motion(), (QStringList{move(10000, 0, 0, d), slowStop(4), move(10000, 0, 0, 10)}));
    }
};

QTEST_MAIN(KeyboardJogTest)
#include "keyboard_jog_test.moc"
