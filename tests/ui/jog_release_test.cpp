// No jog outlives its key or its button: sequences of key and pad presses
// and releases, quick and slow, alone and together, played in the real event
// loop against the virtual board running in real time, on a board that
// stops axes one by one and on one that stops all and clears its buffer, at
// full speed and at 5 ms a call. What is judged is the board's own state
// 300 ms after the last release: no axis moving, nothing in the buffer.
// Under X (QT_QPA_PLATFORM=xcb, run by ctest under Xvfb) the same is played
// with real key presses through the X server, and a key held while the
// focus goes to another window and back.

#include "test_fixtures.h"
#include "../e2e/x_session.h"

#include "board/status_poll.h"
#include "orba2_sim_control.h"
#include "support/poll_flags.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QProcess>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <random>

using testing_ui::RealBoxes;
using testing_ui::VirtualBoard;

namespace {

// Pad buttons by their label.
const char* buttonNamed(const QString& name)
{
    static const QHash<QString, const char*> buttons = {
        {"Y+", "AdvToolButton4"},  {"X+Y+", "AdvToolButton9"}, {"X+", "AdvToolButton1"},  {"X+Y-", "AdvToolButton8"},
        {"Y-", "AdvToolButton3"},  {"X-Y-", "AdvToolButton7"}, {"X-", "AdvToolButton5"},  {"X-Y+", "AdvToolButton6"},
        {"Z+", "AdvToolButton10"}, {"Z-", "AdvToolButton13"},  {"A+", "AdvToolButton11"}, {"A-", "AdvToolButton14"},
        {"B+", "AdvToolButton12"}, {"B-", "AdvToolButton15"},
    };
    if (!buttons.contains(name))
        qFatal("no button %s", qPrintable(name));
    return buttons.value(name);
}

QString repeated(const QString& steps, int times)
{
    QStringList all;
    for (int i = 0; i < times; ++i)
        all << steps;
    return all.join(QLatin1Char(' '));
}

// Taps of random keys (and pad buttons), one or two at a time, held and
// apart for 0 to 100 ms; the same sequence for a seed.
QString randomTaps(unsigned seed, int taps, bool withPad)
{
    static const QStringList keys = {"Left",     "Right", "Up",  "Down",   "PageUp",
                                     "PageDown", "Home",  "End", "Insert", "Delete"};
    static const QStringList pad = {"b:Y+", "b:X+", "b:X-Y-", "b:Z-", "b:A+", "b:B-"};
    std::mt19937 random(seed);
    auto pick = [&](const QStringList& from) { return from[int(random() % unsigned(from.size()))]; };
    auto gap = [&] { return QStringLiteral("w%1").arg(random() % 101); };
    QStringList steps;
    for (int i = 0; i < taps; ++i) {
        const QString first = withPad && random() % 3 == 0 ? pick(pad) : pick(keys);
        QString second = pick(keys);
        steps << QLatin1Char('+') + first << gap();
        const bool chord = random() % 2 == 0 && second != first;
        if (chord)
            steps << QLatin1Char('+') + second << gap();
        // Released in either order.
        if (chord && random() % 2 == 0)
            steps << QLatin1Char('-') + second << gap() << QLatin1Char('-') + first;
        else if (chord)
            steps << QLatin1Char('-') + first << gap() << QLatin1Char('-') + second;
        else
            steps << QLatin1Char('-') + first;
        steps << gap();
    }
    return steps.join(QLatin1Char(' '));
}

// One line of the X server's helper, run while the event loop goes on.
void xdotoolAsync(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    QVERIFY(tool.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (tool.state() != QProcess::NotRunning && waited.elapsed() < 20000)
        QTest::qWait(1);
    QCOMPARE(tool.exitCode(), 0);
}

} // namespace

class JogReleaseTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RealBoxes> boxes_;
    std::unique_ptr<VirtualBoard> board_;
    std::unique_ptr<TFormMain> window_;

    void start(int boardVersion, int callLatencyUs)
    {
        const QByteArray scenario = QStringLiteral("[board]\nlocked=0\nboard_version=%1\ncall_latency_us=%2\n")
                                        .arg(boardVersion)
                                        .arg(callLatencyUs)
                                        .toLatin1();
        board_ = std::make_unique<VirtualBoard>(scenario.constData(), VirtualBoard::Binding::LeaveToCodeUnderTest);
        orba2sim_set_live_patterns(0);
        window_ = std::make_unique<TFormMain>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        focusMainWindow();
        child<QCheckBox>("CheckBoxJogClavier")->setChecked(true);
        child<QSlider>("TrackBarSpeed")->setFocus();
        // The board runs in real time, as the keys do.
        orba2sim_use_manual_clock(0);
    }

    // Under X with no window manager, the X server is asked directly.
    void focusMainWindow()
    {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            xdotoolAsync({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window_->winId())});
        else
            QApplication::setActiveWindow(window_.get());
        QTRY_VERIFY(window_->isActiveWindow());
    }

    template <typename T>
    T* child(const char* name) const
    {
        return testing_ui::findControl<T>(window_.get(), name);
    }

    QPoint centreOf(const char* button) const
    {
        auto* widget = child<QToolButton>(button);
        return widget->mapTo(window_.get(), widget->rect().center());
    }

    // "+Left" presses a key, "-Left" releases it, "+b:Y+" and "-b:Y+" press
    // and release a pad button with the mouse, "w30" waits 30 ms.
    void play(const QString& steps)
    {
        for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step.startsWith(QLatin1Char('w'))) {
                QTest::qWait(step.mid(1).toInt());
                continue;
            }
            const bool press = step.startsWith(QLatin1Char('+'));
            const QString what = step.mid(1);
            if (what.startsWith(QLatin1String("b:"))) {
                const QPoint at = centreOf(buttonNamed(what.mid(2)));
                if (press)
                    QTest::mousePress(window_->windowHandle(), Qt::LeftButton, {}, at);
                else
                    QTest::mouseRelease(window_->windowHandle(), Qt::LeftButton, {}, at);
            } else if (press) {
                QTest::keyPress(window_->windowHandle(), testing_ui::jogKeyNamed(what));
            } else {
                QTest::keyRelease(window_->windowHandle(), testing_ui::jogKeyNamed(what));
            }
        }
    }

    // 300 ms after the last release, the board stands still with an empty
    // buffer, and stays so.
    void checkStill(const QString& steps)
    {
        QTest::qWait(300);
        for (int look = 0; look < 2; ++look) {
            const uint32_t status = orba2sim_get_status();
            QVERIFY2((status & board::STATUS_MOVING) == 0,
                     qPrintable(QStringLiteral("moving %1 after: %2").arg(status >> 22 & 0x1F, 0, 2).arg(steps)));
            QVERIFY2(
                (status & board::STATUS_BUFFER_EMPTY) != 0,
                qPrintable(QStringLiteral("%1 records free after: %2").arg(orba2sim_get_buffer_free()).arg(steps)));
            QTest::qWait(200);
        }
    }

private slots:
    void init()
    {
        boxes_ = std::make_unique<RealBoxes>();
        PollSuspended = 0;
        ProbePending = 0;
    }

    void cleanup()
    {
        window_.reset();
        board_.reset();
        boxes_.reset();
    }

    void noJogOutlivesItsRelease_data()
    {
        QTest::addColumn<int>("boardVersion");
        QTest::addColumn<int>("callLatencyUs");
        QTest::addColumn<QString>("steps");
        const QList<QPair<const char*, QString>> sequences = {
            {"a key held, another tapped 20 ms", "+Left w100 -Left +Up w20 -Up"},
            {"a button held, another clicked 20 ms", "+b:X- w100 -b:X- +b:Y+ w20 -b:Y+"},
            {"taps of 10 ms, 10 ms apart", repeated("+PageUp w10 -PageUp w10 +Right w10 -Right w10", 8)},
            {"no gap at all", repeated("+Right -Right +Up -Up +Home -Home", 5)},
            {"pad taps of 30 ms, 30 ms apart", repeated("+b:A+ w30 -b:A+ w30", 20)},
            {"chords released 40 ms apart", repeated("+Up w40 +Left w150 -Up w40 -Left w40", 15)},
            {"diagonal keys let go at once", repeated("+Down w60 +Right w15 -Down -Right w5", 8)},
            {"keys and the pad together", repeated("+Left w30 +b:Z+ w20 -Left w10 +Up w20 -b:Z+ w15 -Up w25", 6)},
            {"a pad diagonal, then keys", repeated("+b:X+Y- w40 -b:X+Y- +Insert w15 +Delete w15 -Insert -Delete", 6)},
            {"random key taps", randomTaps(7, 40, false)},
            {"random taps, pad too", randomTaps(11, 40, true)},
        };
        for (const int version : {201, 200}) {
            for (const int latency : {0, 5000}) {
                for (const auto& [name, steps] : sequences)
                    QTest::addRow("%s, board %d, %d ms a call", name, version, latency / 1000)
                        << version << latency << steps;
            }
        }
    }

    void noJogOutlivesItsRelease()
    {
        QFETCH(int, boardVersion);
        QFETCH(int, callLatencyUs);
        QFETCH(QString, steps);
        start(boardVersion, callLatencyUs);
        play(steps);
        checkStill(steps);
        QCOMPARE(boxes_->seen(), QStringList{});
    }

    // A board that refuses the slow stop of axes: the poll stops a jog's
    // axes left moving with nothing held, once, with the stop of all.
    void aJogLeftMovingIsStoppedByThePoll()
    {
        start(201, 0);
        // The refusal's box is answered at once.
        boxes_->setAnswerAfter(20);
        play(QStringLiteral("+Right w50"));
        orba2sim_set_fail("_ORBA_SlowStopMotors", 1);
        orba2sim_trace_clear();
        play(QStringLiteral("-Right"));
        checkStill(QStringLiteral("+Right -Right, its stop refused"));
        QCOMPARE(board_->callsTo(QStringLiteral("_ORBA_SlowStopAllAndClear() = 1")), 1);
        QVERIFY(!boxes_->seen().isEmpty());
    }

    // Real key presses through the X server: quick taps and a key held while
    // the focus goes to another window and comes back, whose repeats then
    // start nothing.
    void realKeysUnderX()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under Xvfb with QT_QPA_PLATFORM=xcb)");
        start(201, 0);
        xdotoolAsync(QStringLiteral("keydown Left sleep 0.1 keyup Left keydown Up sleep 0.02 keyup Up "
                                    "keydown Down sleep 0.03 keydown Right sleep 0.01 keyup Down keyup Right")
                         .split(QLatin1Char(' ')));
        checkStill(QStringLiteral("real keys"));

        // Held through the focus going to another program and back: the
        // jog stops, and the key's repeats once the window has the focus
        // again start nothing.
        QProcess other;
        other.start(QStringLiteral("xmessage"),
                    {QStringLiteral("-title"), QStringLiteral("autre programme"), QStringLiteral("autre programme")});
        QVERIFY2(other.waitForStarted(), "xmessage is missing");
        const QString otherId = testing_x::waitForWindow(QStringLiteral("autre programme"));
        QVERIFY(!otherId.isEmpty());
        focusMainWindow();
        orba2sim_trace_clear();
        xdotoolAsync({QStringLiteral("keydown"), QStringLiteral("Up")});
        QTest::qWait(100);
        QCOMPARE(board_->callsTo(QStringLiteral("_ORBA_MoveProfileRelBuf")), 1);
        xdotoolAsync({QStringLiteral("windowfocus"), QStringLiteral("--sync"), otherId});
        QTRY_VERIFY(!window_->isActiveWindow());
        QTest::qWait(100);
        focusMainWindow();
        // Past the server's repeat delay: repeats come.
        QTest::qWait(800);
        xdotoolAsync({QStringLiteral("keyup"), QStringLiteral("Up")});
        checkStill(QStringLiteral("Up held through a focus change"));
        QCOMPARE(board_->callsTo(QStringLiteral("_ORBA_MoveProfileRelBuf")), 1);
        // Pressed again, it jogs again.
        xdotoolAsync(QStringLiteral("keydown Up sleep 0.05 keyup Up").split(QLatin1Char(' ')));
        QCOMPARE(board_->callsTo(QStringLiteral("_ORBA_MoveProfileRelBuf")), 2);
        checkStill(QStringLiteral("Up pressed again"));
        other.kill();
        other.waitForFinished();
    }
};

QTEST_MAIN(JogReleaseTest)
#include "jog_release_test.moc"
