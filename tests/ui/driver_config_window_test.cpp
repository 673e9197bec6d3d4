// The stepper driver configuration window against the virtual board: what a
// showing loads, what reaches the chip and the board's store and when, the
// refresh tick's flags, texts and chart.

#include "test_fixtures.h"

#include "board/entry_points.h"
#include "orba2_sim_control.h"
#include "support/clock.h"
#include "ui/driver_config_window.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <memory>

using testing_ui::MessageRecorder;
using testing_ui::VirtualBoard;

namespace {

const char* const kUnlockedBoard = "[board]\nlocked=0\n";

const QColor kFuchsia(255, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

QColor buttonFace()
{
    return QApplication::palette().color(QPalette::Button);
}

// The word a status bar panel shows, e.g. 0x909B4 for "CHOPCONF = 0x909B4".
uint32_t shownWord(const QString& text)
{
    bool ok = false;
    const uint32_t word = text.section(QStringLiteral("0x"), 1).toUInt(&ok, 16);
    if (!ok)
        qFatal("no word in \"%s\"", qPrintable(text));
    return word;
}

} // namespace

class DriverConfigWindowTest : public QObject {
    Q_OBJECT

private:
    testing_ui::BoardClock clock_;
    std::unique_ptr<testing_ui::ClockAndLocale> clockAndLocale_;
    std::unique_ptr<MessageRecorder> messages_;
    std::unique_ptr<VirtualBoard> board_;
    std::unique_ptr<TORBADriveCfg> window_;

    void start(const char* scenario = kUnlockedBoard)
    {
        board_ = std::make_unique<VirtualBoard>(scenario);
        orba2sim_set_live_patterns(0);
        QCOMPARE(_ORBA_Connect(0), 1);
        window_ = std::make_unique<TORBADriveCfg>();
    }

    // Shows the window (which loads from the board); ticks then come only
    // from the test.
    void open()
    {
        board_->clearTrace();
        window_->show();
        window_->Timer1->stop();
    }

    template <typename T>
    T* child(const char* name) const
    {
        return testing_ui::findControl<T>(window_.get(), name);
    }

    // A label as shown, once what the ticks measured has reached the screen.
    QString text(const char* labelName) const
    {
        window_->showPending();
        return child<QLabel>(labelName)->text();
    }

    QColor lamp(const char* name) const
    {
        window_->showPending();
        return child<QLabel>(name)->palette().color(QPalette::Window);
    }

    uint32_t statusWord(int panel) const
    {
        return shownWord(text(qPrintable(QStringLiteral("StatusBar1Panel%1").arg(panel))));
    }

    void showPage(const char* page)
    {
        child<QTabWidget>("ORBADrivePageControl")->setCurrentWidget(child<QWidget>(page));
    }

    void tick(uint32_t ms = 150)
    {
        orba2sim_advance_ms(ms);
        window_->sampleChip();
    }

    int callsTo(const QString& prefix) const { return board_->callsTo(prefix); }

    // The strip as drawn, once every sample taken so far has reached it.
    QList<QPointF> points(int series) const
    {
        window_->showPending();
        return window_->series(series)->points();
    }

private slots:
    void init()
    {
        clock_.offset = 0;
        clockAndLocale_ = std::make_unique<testing_ui::ClockAndLocale>(&clock_);
        messages_ = std::make_unique<MessageRecorder>();
    }

    void cleanup()
    {
        window_.reset();
        board_.reset();
        messages_.reset();
        clockAndLocale_.reset();
    }

    void showingLoadsTheStoredWordsAndSendsNothing()
    {
        start();
        orba2sim_set_parameter(134, 0x20300); // a bit this window does not edit
        orba2sim_set_parameter(135, 0x85192);
        orba2sim_set_parameter(136, 0xA0822);
        orba2sim_set_parameter(137, 0xC7F1F);
        orba2sim_set_parameter(138, 0xE0050 | 0x00008); // undefined bit 3 is dropped
        orba2sim_set_parameter(139, 150000);
        open();

        QCOMPARE(board_->calls(), (QStringList{
                                      QStringLiteral("_ORBA_ReadParameter(134, &) = 1 -> 131840"),
                                      QStringLiteral("_ORBA_ReadParameter(137, &) = 1 -> 818975"),
                                      QStringLiteral("_ORBA_ReadParameter(138, &) = 1 -> 917592"),
                                      QStringLiteral("_ORBA_ReadParameter(136, &) = 1 -> 657442"),
                                      QStringLiteral("_ORBA_ReadParameter(135, &) = 1 -> 545170"),
                                      QStringLiteral("_ORBA_ReadParameter(139, &) = 1 -> 150000"),
                                  }));
        QCOMPARE(orba2sim_get_parameter(139), 150000);
        QCOMPARE(child<QSlider>("SGVminTrackBar")->value(), 100000);

        QCOMPARE(text("StatusBar1Panel0"), QStringLiteral("DRVCTRL = 0x20300"));
        QCOMPARE(text("StatusBar1Panel1"), QStringLiteral("CHOPCONF = 0x85192"));
        QCOMPARE(text("StatusBar1Panel2"), QStringLiteral("SMARTEN = 0xA0822"));
        QCOMPARE(text("StatusBar1Panel3"), QStringLiteral("SGCSCONF = 0xC7F1F"));
        QCOMPARE(text("StatusBar1Panel4"), QStringLiteral("DRVCONF = 0xE0050"));
        QCOMPARE(window_->DRVCONFWord, 0xE0050U);

        QCOMPARE(child<QComboBox>("MRESComboBox")->currentText(), QStringLiteral("1/256 (51200 pas)"));
        QVERIFY(child<QCheckBox>("INTPOLCheckBox")->isChecked());
        QCOMPARE(child<QComboBox>("CHMComboBox")->currentText(), QStringLiteral("Const. Toff"));
        QCOMPARE(child<QComboBox>("FastDecayTimeComboBox")->currentText(), QStringLiteral("1 - 32 clocks"));
        QVERIFY(child<QCheckBox>("FDMODECheckBox")->isChecked());
        QCOMPARE(child<QSpinBox>("TOFFSpinEdit")->value(), 2);
        QCOMPARE(child<QComboBox>("SEUPComboBox")->currentText(), QStringLiteral("2"));
        QCOMPARE(child<QSpinBox>("SGTSpinEdit")->value(), -1);
        QCOMPARE(child<QComboBox>("VSENSEComboBox")->currentText(), QStringLiteral("165mv"));

        // The chopper mode decides which settings can be edited.
        for (const char* name : {"FDMODECheckBox", "FastDecayTimeComboBox", "FastDecayTimeLabel",
                                 "SineWaveOffsetSpinEdit", "SineWaveOffsetLabel"})
            QVERIFY2(child<QWidget>(name)->isEnabled(), name);
        for (const char* name : {"HDECComboBox", "HDECLabel", "HENDSpinEdit", "HENDLabel", "HSTRSpinEdit", "HSTRLabel"})
            QVERIFY2(!child<QWidget>(name)->isEnabled(), name);

        // The tuning page follows the stored words.
        QCOMPARE(child<QSlider>("SGTTrackBar")->value(), -1);
        QCOMPARE(child<QSlider>("MinHysteresisTrackBar")->value(), 2);
        QCOMPARE(child<QSlider>("MaxHysteresisTrackBar")->value(), 8);
        QCOMPARE(text("StallGuardStaticText"), QStringLiteral("StallGuard level = -1"));
        QCOMPARE(text("MinHysteresisText"), QStringLiteral("Min Stallguard = 2"));
        QCOMPARE(text("MaxHysteresisText"), QStringLiteral("Max Stallguard = 8"));
        QCOMPARE(points(3), (QList<QPointF>{{0, 64}, {99, 64}}));
        QCOMPARE(points(4), (QList<QPointF>{{0, 352}, {99, 352}}));
        QCOMPARE(child<QTabWidget>("ORBADrivePageControl")->currentWidget(), child<QWidget>("TabSheetTunning"));
        QVERIFY(messages_->messages().empty());
    }

    void currentTextFollowsScaleAndSenseVoltage_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<int>("sgcsconf");
        QTest::addColumn<int>("drvconf");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("warning");
        QTest::newRow("CS 31 on 165 mV") << false << 0xC001F << 0xE0050 << "RMS = 1.560  -  Peak = 2.200" << false;
        QTest::newRow("same, French") << true << 0xC001F << 0xE0050 << "RMS = 1,560  -  Peak = 2,200" << false;
        QTest::newRow("CS 30 on 310 mV") << false << 0xC001E << 0xE0010 << "RMS = 2.830  -  Peak = 4.000" << true;
        QTest::newRow("CS 29 on 310 mV") << false << 0xC001D << 0xE0010 << "RMS = 2.740  -  Peak = 3.880" << false;
        QTest::newRow("CS 0") << true << 0xC0000 << 0xE0010 << "RMS = 0,091  -  Peak = 0,129" << false;
    }

    void currentTextFollowsScaleAndSenseVoltage()
    {
        QFETCH(bool, french);
        QFETCH(int, sgcsconf);
        QFETCH(int, drvconf);
        QFETCH(QString, expected);
        QFETCH(bool, warning);
        if (french)
            QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        start();
        orba2sim_set_parameter(137, sgcsconf);
        orba2sim_set_parameter(138, drvconf);
        open();
        QCOMPARE(text("IntensiteStaticText"), expected);
        const QColor textColour = child<QLabel>("IntensiteStaticText")->palette().color(QPalette::WindowText);
        const QColor spinColour = child<QSpinBox>("CSSpinEdit")->palette().color(QPalette::Base);
        QCOMPARE(textColour == kRed, warning);
        QCOMPARE(spinColour == kRed, warning);
    }

    void editsChangeOnlyTheHeldWordsUntilSent()
    {
        start();
        open();
        showPage("TabSheet1");
        board_->clearTrace();

        child<QComboBox>("CHMComboBox")->setCurrentIndex(1);
        child<QComboBox>("FastDecayTimeComboBox")->setCurrentIndex(9);
        child<QSpinBox>("SineWaveOffsetSpinEdit")->setValue(0);
        QCOMPARE(text("StatusBar1Panel1"), QStringLiteral("CHOPCONF = 0x94994"));
        QVERIFY(!child<QWidget>("HSTRSpinEdit")->isEnabled());
        QVERIFY(child<QWidget>("SineWaveOffsetLabel")->isEnabled());

        child<QSpinBox>("CSSpinEdit")->setValue(30);
        QCOMPARE(text("IntensiteStaticText"), QStringLiteral("RMS = 2.830  -  Peak = 4.000"));
        child<QComboBox>("VSENSEComboBox")->setCurrentIndex(1); // the current follows the sense voltage
        QCOMPARE(text("IntensiteStaticText"), QStringLiteral("RMS = 1.510  -  Peak = 2.130"));
        QCOMPARE(child<QLabel>("IntensiteStaticText")->palette().color(QPalette::WindowText) == kRed, false);
        QCOMPARE(text("StatusBar1Panel4"), QStringLiteral("DRVCONF = 0xEF050"));

        // Settings moved on the first page carry their bars along, silently.
        child<QSpinBox>("SGTSpinEdit")->setValue(-20);
        child<QSpinBox>("SEMINSpinEdit")->setValue(5);
        QCOMPARE(child<QSlider>("SGTTrackBar")->value(), -20);
        QCOMPARE(child<QSlider>("MinHysteresisTrackBar")->value(), 5);
        QCOMPARE(text("MinHysteresisText"), QStringLiteral("Min Stallguard = 5"));
        QCOMPARE(text("StallGuardStaticText"), QStringLiteral("StallGuard level = -20"));
        QCOMPARE(points(3).first().y(), 160.0);

        QVERIFY2(board_->calls().isEmpty(), qPrintable(board_->calls().join(QLatin1Char('\n'))));
        QCOMPARE(orba2sim_get_parameter(137), 0xD0505);

        // The next showing replaces what was not sent.
        window_->hide();
        open();
        QCOMPARE(child<QSpinBox>("CSSpinEdit")->value(), 5);
        QCOMPARE(child<QComboBox>("CHMComboBox")->currentIndex(), 0);
        QCOMPARE(text("StatusBar1Panel1"), QStringLiteral("CHOPCONF = 0x901B4"));
    }

    void sendStoresAndSendsExactlyTheShownWords()
    {
        start();
        orba2sim_set_parameter(134, 0xE0300); // another register's address: never sent as such
        open();
        showPage("TabSheet1");
        child<QSpinBox>("TOFFSpinEdit")->setValue(7);
        child<QComboBox>("SEDNComboBox")->setCurrentIndex(2);
        child<QCheckBox>("SFILTCheckBox")->setChecked(false);
        child<QComboBox>("SLPLComboBox")->setCurrentIndex(0);
        QCOMPARE(text("StatusBar1Panel0"), QStringLiteral("DRVCTRL = 0x20300"));
        board_->clearTrace();
        const uint32_t startMs = orba2sim_now_ms();
        child<QPushButton>("SendButton")->click();

        const int parameters[5] = {134, 135, 136, 137, 138};
        for (int panel = 0; panel < 5; ++panel) {
            QCOMPARE(static_cast<uint32_t>(orba2sim_get_parameter(parameters[panel])), statusWord(panel));
            QCOMPARE(orba2sim_get_chip_register(panel), statusWord(panel));
        }
        QStringList expected;
        for (const int panel : {0, 3, 4, 2, 1}) {
            const uint32_t word = statusWord(panel);
            expected << QStringLiteral("_ORBA_ExtSPIControl(3, <%1>, &) = 1").arg(word, 6, 16, QLatin1Char('0'))
                     << QStringLiteral("_ORBA_WriteParameter(%1, %2, 1, 1000) = 1").arg(parameters[panel]).arg(word);
        }
        QStringList calls = board_->calls();
        for (QString& call : calls)
            call = call.section(QStringLiteral(" -> "), 0, 0);
        QCOMPARE(calls, expected);
        QCOMPARE(orba2sim_now_ms() - startMs, 25U); // 5 ms after each register
        QVERIFY(messages_->messages().empty());
    }

    void sendTellsWhichRegistersTheBoardRefused()
    {
        // Parameters from 136 on do not exist on this board.
        start("[board]\nlocked=0\nparameter_count=136\n");
        orba2sim_set_parameter(134, 0x00008);
        orba2sim_set_parameter(135, 0x909B4);
        open();
        QVERIFY(messages_->messages().empty());
        QCOMPARE(text("StatusBar1Panel0"), QStringLiteral("DRVCTRL = 0x0008"));
        QCOMPARE(text("StatusBar1Panel1"), QStringLiteral("CHOPCONF = 0x909B4"));
        // The unreadable registers keep the settings shown and a word that
        // carries their own address.
        const uint32_t smarten = statusWord(2);
        QCOMPARE(smarten & 0xE0000U, 0xA0000U);
        QCOMPARE(statusWord(3) & 0xE0000U, 0xC0000U);
        QCOMPARE(statusWord(4) & 0xE0000U, 0xE0000U);
        QCOMPARE(child<QSpinBox>("SEMINSpinEdit")->value(), static_cast<int>(smarten & 0xF));

        child<QPushButton>("SendButton")->click();
        QCOMPARE(orba2sim_get_chip_register(2), smarten);
        QCOMPARE(messages_->texts(),
                 QStringList{QStringLiteral("Envoi incomplet : la carte n'a pas accepté SGCSCONF (paramètre 137), "
                                            "DRVCONF (paramètre 138), SMARTEN (paramètre 136).")});
        QCOMPARE(messages_->messages()[0].caption, QStringLiteral("Erreur"));

        messages_->clear();
        orba2sim_set_plugged(0);
        child<QPushButton>("SendButton")->click();
        QCOMPARE(messages_->messages().size(), size_t(1));
        QVERIFY(messages_->texts()[0].contains(QStringLiteral("DRVCTRL (paramètre 134)")));
        QVERIFY(messages_->texts()[0].contains(QStringLiteral("CHOPCONF (paramètre 135)")));
    }

    void tickAsksForTheReadOutOfTheCurvesShown()
    {
        start();
        open();
        child<QCheckBox>("AutorefreshCheckBox")->setChecked(true);
        board_->clearTrace();

        // At rest with threshold 5: StallGuard 680; SmartEnergy at its minimum.
        tick();
        QCOMPARE(board_->calls().first(), QStringLiteral("_ORBA_ExtSPIControl(3, <0ef020>, &) = 1 -> <a84800>"));
        QCOMPARE(text("StatusText"), QStringLiteral("0xA8480  SG = 672   SE = 1"));
        QCOMPARE(points(1).last(), QPointF(97, 672));
        QVERIFY(qAbs(points(2).last().y() - 0.1827) < 0.0001); // SmartEnergy level 1 on the 310 mV scale
        QCOMPARE(lamp("STSTStatus"), kGreen);

        // The legend hides the current curve: the full StallGuard value is read.
        QChart* chart = window_->chart();
        QLegendMarker* marker = chart->legend()->markers(window_->series(2)).first();
        emit marker->clicked();
        QVERIFY(!window_->series(2)->isVisible());
        QVERIFY(marker->isVisible()); // so that it can be clicked back
        QCOMPARE(marker->label(), QStringLiteral("☐ Courant RMS"));
        board_->clearTrace();
        tick();
        QCOMPARE(board_->calls().first(), QStringLiteral("_ORBA_ExtSPIControl(3, <0ef010>, &) = 1 -> <aa0800>"));
        QCOMPARE(text("StatusText"), QStringLiteral("0xAA080  SG = 680   SE = 0"));
        QCOMPARE(points(1).last(), QPointF(97, 680));
        QCOMPARE(window_->DRVCONFWord, 0xEF010U);
        QCOMPARE(child<QComboBox>("RDSELComboBox")->currentIndex(), 1);
        emit marker->clicked();
        QVERIFY(window_->series(2)->isVisible());
        QCOMPARE(marker->label(), QStringLiteral("☑ Courant RMS"));

        // A click of the mouse on the entry, through the view, does the same.
        auto* view = child<QChartView>("Chart1");
        const auto clickEntry = [&] {
            const QList<QGraphicsItem*> items = view->scene()->items();
            const auto entry = std::find_if(items.begin(), items.end(), [](QGraphicsItem* item) {
                auto* label = dynamic_cast<QGraphicsTextItem*>(item);
                return label != nullptr && label->toPlainText().endsWith(QStringLiteral("Courant RMS"));
            });
            QVERIFY(entry != items.end());
            const QPoint centre = view->mapFromScene((*entry)->sceneBoundingRect().center());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
        };
        clickEntry();
        QVERIFY(!window_->series(2)->isVisible());
        clickEntry();
        QVERIFY(window_->series(2)->isVisible());

        // Unsent DRVCONF edits stay off the chip: the tick repeats the word
        // the chip was given.
        showPage("TabSheet1");
        child<QCheckBox>("DISS2GCheckBox")->setChecked(true);
        board_->clearTrace();
        tick();
        QVERIFY(board_->calls().first().startsWith(QStringLiteral("_ORBA_ExtSPIControl(3, <0ef020>")));
        child<QPushButton>("SendButton")->click();
        board_->clearTrace();
        tick();
        QVERIFY(board_->calls().first().startsWith(QStringLiteral("_ORBA_ExtSPIControl(3, <0ef420>")));
    }

    void stallLampStaysLitHalfASecond_data()
    {
        QTest::addColumn<uint32_t>("clockOffset");
        QTest::newRow("tick count far from its wrap") << 0U;
        QTest::newRow("hold ending past the wrap") << 0xFFFFFFFFU - 400U;
    }

    void stallLampStaysLitHalfASecond()
    {
        QFETCH(uint32_t, clockOffset);
        start("[board]\nlocked=0\n[driver_chip]\nstall_speed=1000\n");
        open();
        clock_.offset = clockOffset - orba2sim_now_ms();
        tick();
        QCOMPARE(lamp("SGStatus"), buttonFace());

        QCOMPARE(_ORBA_MoveProfileRelBuf(5000, 0, 100000, 0, 0, 0, 0), 1); // Y well past the stall speed
        orba2sim_advance_ms(100);
        tick(0);
        QVERIFY(text("StatusText").endsWith(QStringLiteral("SG = 0   SE = 5")));
        QCOMPARE(lamp("SGStatus"), kFuchsia);
        QCOMPARE(lamp("STSTStatus"), buttonFace());
        const uint32_t stallMs = orba2sim_now_ms();

        QCOMPARE(_ORBA_SlowStopMotors(2), 1);
        tick(200);
        QCOMPARE(lamp("STSTStatus"), kGreen); // at rest, no stall in the reply
        QCOMPARE(lamp("SGStatus"), kFuchsia);
        tick(stallMs + 499 - orba2sim_now_ms());
        QCOMPARE(lamp("SGStatus"), kFuchsia);
        tick(1);
        QCOMPARE(lamp("SGStatus"), buttonFace());
    }

    void faultFlagsLightTheirLamps()
    {
        start();
        open();
        struct Flag {
            uint32_t bit;
            const char* lamp;
            QColor colour;
        };
        const Flag flags[] = {
            {0x02, "OTStatus", kRed},       {0x04, "OTPWStatus", kFuchsia}, {0x08, "S2GAStatus", kFuchsia},
            {0x10, "S2GBStatus", kFuchsia}, {0x20, "OLAStatus", kFuchsia},  {0x40, "OLBStatus", kFuchsia},
        };
        for (const Flag& flag : flags) {
            orba2sim_set_chip_flags(flag.bit);
            tick();
            for (const Flag& other : flags)
                QCOMPARE(lamp(other.lamp), &other == &flag ? flag.colour : buttonFace());
        }
    }

    void chartStripScrollsLeftAndRestartsAtEachShowing()
    {
        start();
        open();
        // Without Autorefresh the flags and the text refresh, the chart stands still.
        tick();
        QCOMPARE(lamp("STSTStatus"), kGreen);
        QVERIFY(!text("StatusText").isEmpty());
        QVERIFY(points(1).isEmpty());

        child<QCheckBox>("AutorefreshCheckBox")->setChecked(true);
        for (int i = 0; i < 100; ++i)
            tick();
        for (const int series : {1, 2, 5}) {
            const QList<QPointF> strip = points(series);
            QCOMPARE(strip.size(), 98);
            QCOMPARE(strip.first().x(), 0.0);
            QCOMPARE(strip.last().x(), 97.0);
            for (int i = 1; i < strip.size(); ++i)
                QCOMPARE(strip[i].x() - strip[i - 1].x(), 1.0);
        }
        // The newest sample enters at the right, the previous one moves left.
        QCOMPARE(_ORBA_MoveProfileRelBuf(60000, 0, 400000, 0, 0, 0, 0), 1);
        orba2sim_advance_ms(200);
        tick(0);
        const QList<QPointF> strip = points(1);
        QCOMPARE(strip.size(), 98);
        QCOMPARE(strip[96].y(), 672.0);
        QVERIFY(strip[97].y() < 672.0);

        window_->hide();
        open();
        for (const int series : {1, 2, 5})
            QVERIFY(points(series).isEmpty());
        QCOMPARE(points(3).size(), 2);
        QCOMPARE(child<QSlider>("PeriodeTrackBar")->value(), 150);
        QCOMPARE(window_->Timer1->interval(), 150);

        // A hidden window leaves the board alone.
        window_->hide();
        board_->clearTrace();
        tick();
        QVERIFY(board_->calls().isEmpty());
    }

    void vitesseIsTheSpeedOfYInHundredsOfPulsesPerSecond_data()
    {
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("period");
        QTest::addColumn<double>("plotted");
        QTest::newRow("forwards") << 20000 << 1000000 << 150 << 200.0;
        QTest::newRow("backwards") << 20000 << -1000000 << 150 << 200.0;
        QTest::newRow("at the shortest period") << 30000 << 1000000 << 5 << 300.0;
        QTest::newRow("above the axis") << 150000 << 10000000 << 150 << 1024.0;
    }

    void vitesseIsTheSpeedOfYInHundredsOfPulsesPerSecond()
    {
        QFETCH(int, speed);
        QFETCH(int, distance);
        QFETCH(int, period);
        QFETCH(double, plotted);
        start();
        open();
        child<QCheckBox>("AutorefreshCheckBox")->setChecked(true);
        // Far from 0 at rest: a position is not a speed.
        QCOMPARE(_ORBA_WritePosition(2, 0, -2000000, 0, 0, 0), 1);
        tick();
        tick(period);
        QCOMPARE(points(5).last().y(), 0.0);

        QCOMPARE(_ORBA_MoveSpeedRelBuf(2, speed, 0, distance, 0, 0, 0, 0), 1);
        for (int i = 0; i < 20; ++i)
            tick(period);
        QVERIFY2(qAbs(points(5).last().y() - plotted) <= plotted * 0.01,
                 qPrintable(QString::number(points(5).last().y())));

        // Stopped after a long run, it falls back to 0.
        QCOMPARE(_ORBA_SlowStopMotors(2), 1);
        tick(100);
        for (int i = 0; i < 10; ++i)
            tick(period);
        QCOMPARE(points(5).last().y(), 0.0);

        // A hidden curve costs no status read and plots 0.
        QCOMPARE(_ORBA_MoveSpeedRelBuf(2, speed, 0, distance, 0, 0, 0, 0), 1);
        window_->series(5)->setVisible(false);
        board_->clearTrace();
        tick(period);
        QCOMPARE(callsTo(QStringLiteral("_ORBA_GetBoardStatus")), 0);
        QCOMPARE(points(5).last().y(), 0.0);
    }

    void theChartIsRedrawnOnItsOwnWithEverySample()
    {
        start();
        open();
        child<QCheckBox>("AutorefreshCheckBox")->setChecked(true);
        auto* status = child<QLabel>("StatusText");
        status->clear();
        // Ticks faster than a screen: the chart takes them all at its next redraw.
        for (int i = 0; i < 12; ++i)
            tick(5);
        QVERIFY(window_->series(1)->points().isEmpty());
        QTRY_COMPARE(window_->series(1)->points().size(), 12);
        QCOMPARE(status->text(), QStringLiteral("0xA8480  SG = 672   SE = 1"));
        QCOMPARE(window_->series(5)->points().size(), 12);
        QCOMPARE(window_->series(1)->points().last().x(), 97.0);
    }

    void noReplyPlotsNothing()
    {
        start();
        open();
        child<QCheckBox>("AutorefreshCheckBox")->setChecked(true);
        tick();
        QCOMPARE(points(1).size(), 1);
        QCOMPARE(lamp("STSTStatus"), kGreen);

        orba2sim_set_fail("_ORBA_ExtSPIControl", 1);
        tick();
        QCOMPARE(points(1).size(), 1);
        QCOMPARE(text("StatusText"), QStringLiteral("Pas de réponse de la carte"));
        QCOMPARE(lamp("STSTStatus"), buttonFace());
        QVERIFY(messages_->messages().empty());

        orba2sim_set_fail("_ORBA_ExtSPIControl", 0);
        tick();
        QCOMPARE(points(1).size(), 2);
    }

    void liveTuningReachesChipAndStore_data()
    {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<bool>("tuningPage");
        QTest::addColumn<bool>("exchanged");
        QTest::addColumn<bool>("stored");
        QTest::newRow("threshold on Réglages") << "SGTTrackBar" << true << true << true;
        QTest::newRow("threshold elsewhere") << "SGTTrackBar" << false << false << false;
        QTest::newRow("min on Réglages") << "MinHysteresisTrackBar" << true << true << true;
        QTest::newRow("min elsewhere") << "MinHysteresisTrackBar" << false << false << true;
        QTest::newRow("max on Réglages") << "MaxHysteresisTrackBar" << true << true << true;
        QTest::newRow("max elsewhere") << "MaxHysteresisTrackBar" << false << false << true;
    }

    void liveTuningReachesChipAndStore()
    {
        QFETCH(QString, bar);
        QFETCH(bool, tuningPage);
        QFETCH(bool, exchanged);
        QFETCH(bool, stored);
        const bool threshold = bar == QStringLiteral("SGTTrackBar");
        const bool minimum = bar == QStringLiteral("MinHysteresisTrackBar");
        const QString spin = threshold ? QStringLiteral("SGTSpinEdit")
                             : minimum ? QStringLiteral("SEMINSpinEdit")
                                       : QStringLiteral("SEMAXSpinEdit");
        const int position = threshold ? -12 : minimum ? 9 : 15;
        const QString page = tuningPage ? QStringLiteral("TabSheetTunning") : QStringLiteral("TabSheet1");
        start();
        open();
        showPage(qPrintable(page));
        const int chipRegister = threshold ? 3 : 2;
        const int parameter = threshold ? 137 : 136;
        const uint32_t chipBefore = orba2sim_get_chip_register(chipRegister);
        const int32_t storedBefore = orba2sim_get_parameter(parameter);
        const int spinBefore = child<QSpinBox>(qPrintable(spin))->value();
        board_->clearTrace();

        child<QSlider>(qPrintable(bar))->setValue(position);

        const uint32_t held = threshold ? window_->SGCSCONFWord : window_->SMARTENWord;
        QCOMPARE(child<QSpinBox>(qPrintable(spin))->value(), exchanged || stored ? position : spinBefore);
        QCOMPARE(statusWord(chipRegister), held);
        QCOMPARE(orba2sim_get_chip_register(chipRegister), exchanged ? held : chipBefore);
        QCOMPARE(orba2sim_get_parameter(parameter), stored ? static_cast<int32_t>(held) : storedBefore);
        QCOMPARE(callsTo(QStringLiteral("_ORBA_ExtSPIControl")), exchanged ? 1 : 0);
        QCOMPARE(callsTo(QStringLiteral("_ORBA_WriteParameter")), stored ? 1 : 0);
    }

    void stallSpeedIsStoredWhenMoved()
    {
        start();
        open();
        board_->clearTrace();
        child<QSlider>("SGVminTrackBar")->setValue(42000);
        QCOMPARE(board_->calls(), QStringList{QStringLiteral("_ORBA_WriteParameter(139, 42000, 1, 1000) = 1")});
        QCOMPARE(text("SGVminText"), QStringLiteral("Vitesse mini. détection = 42000 Hz"));
        child<QSlider>("PeriodeTrackBar")->setValue(35);
        QCOMPARE(window_->Timer1->interval(), 35);
    }
};

QTEST_MAIN(DriverConfigWindowTest)
#include "driver_config_window_test.moc"
