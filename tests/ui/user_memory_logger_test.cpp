// The user memory logger against the virtual board, on a test clock: runs
// started at once or by a trigger bit, the log text, the end of a run after
// its duration, independent windows, the saved file and the chart.

#include "ui/log_view.h"
#include "ui/user_memory_logger.h"

#include "board/entry_points.h"
#include "orba2_sim_control.h"
#include "support/clock.h"
#include "test_fixtures.h"

#include <QApplication>
#include <QChart>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <memory>

using testing_ui::MessageRecorder;
using testing_ui::VirtualBoard;

namespace {

class TestClock final : public support::Clock {
public:
    uint32_t now = 1000;
    uint32_t tickCount() override { return now; }
    void sleep(uint32_t milliseconds) override { now += milliseconds; }
};

class ConnectedBoard : public VirtualBoard {
public:
    ConnectedBoard() : VirtualBoard(nullptr)
    {
        board::driverCall(_ORBA_Connect, 0);
        for (int cell = 0; cell < 10; ++cell)
            orba2sim_set_user_memory(cell, cell * 11 - 20);
        clearTrace();
    }
};

const QString kHeader = QStringLiteral("Temps;MEM0;MEM1;MEM2;MEM3;MEM4;MEM5;MEM6;MEM7;MEM8;MEM9\n");
const QString kCells = QStringLiteral("-20;-9;2;13;24;35;46;57;68;79;");

// A logger window; it deletes itself when closed.
class Logger {
public:
    Logger() : window_(new TLogUserMemory) { window_->show(); }
    ~Logger() { delete window_.data(); }
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    TLogUserMemory* operator->() const { return window_.data(); }
    TLogUserMemory* get() const { return window_.data(); }

    template <typename T>
    T* child(const char* name) const
    {
        return testing_ui::findControl<T>(window_.get(), name);
    }

    void settings(int period, int duration, int trigger, bool asFloat = false)
    {
        child<QSpinBox>("UpDownPeriode")->setValue(period);
        child<QSpinBox>("UpDownDuree")->setValue(duration);
        child<QSpinBox>("UpDownBitTrigger")->setValue(trigger);
        child<QRadioButton>(asFloat ? "RadioFormatFloat" : "RadioFormatEntier")->setChecked(true);
    }

    QString log() const { return window_->log().text(); }

private:
    QPointer<TLogUserMemory> window_;
};

} // namespace

class UserMemoryLoggerTest : public QObject {
    Q_OBJECT

private:
    TestClock clock_;
    std::unique_ptr<testing_ui::ClockAndLocale> clockAndLocale_;
    std::unique_ptr<MessageRecorder> messages_;
    std::unique_ptr<ConnectedBoard> board_;

    // Lets the test clock run on to the logger's next tick, and runs it.
    void tick(Logger& logger, uint32_t ms)
    {
        clock_.now += ms;
        logger->sampleCells();
    }

private slots:
    void init()
    {
        clock_.now = 1000;
        clockAndLocale_ = std::make_unique<testing_ui::ClockAndLocale>(&clock_);
        messages_ = std::make_unique<MessageRecorder>();
        board_ = std::make_unique<ConnectedBoard>();
    }

    void cleanup()
    {
        board_.reset();
        messages_.reset();
        clockAndLocale_.reset();
    }

    void startsIdleWithItsDefaults()
    {
        Logger logger;
        QCOMPARE(logger->windowTitle(), QStringLiteral("Log Variables utilisateur"));
        QVERIFY(logger->parentWidget() == nullptr);
        QVERIFY(!logger->Timer1->isActive());
        QCOMPARE(logger.log(), QString());
        QVERIFY(logger.child<QRadioButton>("RadioFormatEntier")->isChecked());
        struct Range {
            const char* upDown;
            const char* edit;
            int minimum, maximum, value;
        };
        const Range ranges[] = {{"UpDownPeriode", "EditPeriode", 5, 1000, 25},
                                {"UpDownDuree", "EditDuree", 5, 60000, 1000},
                                {"UpDownBitTrigger", "EditBitTrigger", 0, 415, 0}};
        for (const Range& r : ranges) {
            auto* upDown = logger.child<QSpinBox>(r.upDown);
            QCOMPARE(upDown->minimum(), r.minimum);
            QCOMPARE(upDown->maximum(), r.maximum);
            QCOMPARE(upDown->value(), r.value);
            QCOMPARE(logger.child<QLineEdit>(r.edit)->text(), QString::number(r.value));
        }
    }

    void aRunLogsAtItsPeriodUntilItsDurationIsExceeded()
    {
        Logger logger;
        logger.settings(25, 100, 0);
        logger.child<QPushButton>("ButtonStartLog")->click();
        QVERIFY(logger->Timer1->isActive());
        QCOMPARE(logger->Timer1->interval(), 25);
        QCOMPARE(logger.log(), kHeader);

        // The time column is the measured time, not the nominal period.
        const uint32_t steps[] = {25, 26, 24, 25};
        for (uint32_t step : steps)
            tick(logger, step);
        // 100 ms is not beyond the duration: the run goes on.
        QVERIFY(logger->Timer1->isActive());
        tick(logger, 25);
        QCOMPARE(logger.log(), kHeader + "25;" + kCells + "\r\n51;" + kCells + "\r\n75;" + kCells + "\r\n100;" +
                                   kCells + "\r\n125;" + kCells + "\r\n");
        // 125 ms is, and ends the run with that line.
        QVERIFY(!logger->Timer1->isActive());
    }

    void theLogFollowsTheBoardAndTheChosenFormat()
    {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        orba2sim_set_user_memory(0, 1);
        orba2sim_set_user_memory(1, 0);
        orba2sim_set_user_memory(2, 0x3FC00000);
        Logger logger;
        logger.settings(10, 1000, 0, true);
        logger->startLog();
        tick(logger, 10);
        const QString line = logger.log().section(QLatin1Char('\n'), 1, 1);
        QVERIFY2(line.startsWith(QStringLiteral("10;1,4012985E-45;0;1,5;")), qPrintable(line));
        QCOMPARE(line.count(QLatin1Char(';')), 11);

        // A cell that cannot be read leaves its field empty.
        orba2sim_set_fail("_ORBA_ReadUserMem", 1);
        tick(logger, 10);
        QCOMPARE(logger.log().section(QLatin1Char('\n'), 2, 2), QStringLiteral("20;;;;;;;;;;;\r"));
    }

    void aTriggeredRunWaitsForItsBit_data()
    {
        QTest::addColumn<int>("bit");
        QTest::newRow("first bit") << 320;
        QTest::newRow("a middle bit") << 371;
        QTest::newRow("last bit") << 415;
    }

    void aTriggeredRunWaitsForItsBit()
    {
        QFETCH(int, bit);
        Logger logger;
        logger.settings(25, 50, bit);
        logger->startLog();
        QVERIFY(logger->isWaitingForTrigger());
        QCOMPARE(logger->Timer1->interval(), 1);

        // Its neighbours do not start it.
        orba2sim_set_trigger_bit(bit == 415 ? 414 : bit + 1, 1);
        for (int i = 0; i < 5; ++i)
            tick(logger, 1);
        QCOMPARE(logger.log(), kHeader);
        QCOMPARE(orba2sim_call_count("_ORBA_MBControl"), 5);
        QCOMPARE(orba2sim_call_count("_ORBA_ReadUserMem"), 0);

        orba2sim_set_trigger_bit(bit, 1);
        tick(logger, 1);
        QVERIFY(!logger->isWaitingForTrigger());
        QCOMPARE(logger->Timer1->interval(), 25);
        QCOMPARE(logger.log(), kHeader + "0;" + kCells + "\r\n");

        tick(logger, 25);
        tick(logger, 26);
        QCOMPARE(logger.log().count(QLatin1Char('\n')), 4);
        QVERIFY(!logger->Timer1->isActive());
    }

    void withoutTheBitEntryPointATriggeredRunIsRefused()
    {
        const auto saved = _ORBA_MBControl;
        _ORBA_MBControl = nullptr;
        Logger logger;
        logger.settings(25, 100, 320);
        logger->startLog();
        _ORBA_MBControl = saved;

        QCOMPARE(messages_->messages().size(), size_t(1));
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Erreur"));
        QVERIFY(!logger->Timer1->isActive());
        QCOMPARE(logger.log(), QString());

        // Below 320 no bit is read, so the run starts at once.
        _ORBA_MBControl = nullptr;
        logger.settings(25, 100, 319);
        logger->startLog();
        _ORBA_MBControl = saved;
        QVERIFY(logger->Timer1->isActive());
        QCOMPARE(logger.log(), kHeader);
    }

    void startStopClearAndQuit()
    {
        Logger logger;
        logger.settings(25, 1000, 0);
        logger->startLog();
        tick(logger, 25);

        // Start again: a second header and the time starts over.
        logger->startLog();
        tick(logger, 30);
        QCOMPARE(logger.log(), kHeader + "25;" + kCells + "\r\n" + kHeader + "30;" + kCells + "\r\n");

        // Clear empties the text; the run goes on without a header.
        logger.child<QPushButton>("ButtonClearLog")->click();
        tick(logger, 25);
        QCOMPARE(logger.log(), "55;" + kCells + "\r\n");

        logger.child<QPushButton>("ButtonStopLog")->click();
        QVERIFY(!logger->Timer1->isActive());
        QCOMPARE(logger.log(), "55;" + kCells + "\r\n");

        // Settings take effect at the next start only.
        logger.settings(40, 1000, 0);
        QCOMPARE(logger->Timer1->interval(), 25);
        logger->startLog();
        QCOMPARE(logger->Timer1->interval(), 40);

        QPointer<TLogUserMemory> window(logger.get());
        logger.child<QPushButton>("ButtonQuitter")->click();
        QVERIFY(!window->isVisible());
        QVERIFY(!window->Timer1->isActive());
        QTRY_VERIFY(window.isNull());
    }

    void twoWindowsRunIndependently()
    {
        Logger first;
        Logger second;
        first.settings(25, 1000, 0);
        second.settings(10, 1000, 320, true);
        first->startLog();
        second->startLog();
        tick(first, 25);
        QCOMPARE(first.log(), kHeader + "25;" + kCells + "\r\n");
        QCOMPARE(second.log(), kHeader);
        QVERIFY(second->isWaitingForTrigger());

        first->stopLog();
        QVERIFY(second->Timer1->isActive());
    }

    void doubleClickSelectsTheWholeLog()
    {
        Logger logger;
        logger->startLog();
        tick(logger, 25);
        tick(logger, 25);
        auto* memo = logger.child<LogView>("Memo1");
        QTest::mouseDClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(memo->selectedText(), logger.log());
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), logger.log());

        // Lines picked with the mouse, as the log has them.
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(5, memo->fontMetrics().lineSpacing() + 2));
        QCOMPARE(memo->selectedText(), "25;" + kCells + "\r\n");
    }

    // What a spreadsheet opens: the log's text with every line, the header
    // included, ending in CR LF; runs after a Clear and after a new Start.
    void theSavedFileIsTheLogWithCrLfLineEnds()
    {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        const int32_t cells[] = {0x3FC00000, int32_t(0xC0200000), 1, 0, 0, 0, 0, 0, 0, 0};
        for (int cell = 0; cell < 10; ++cell)
            orba2sim_set_user_memory(cell, cells[cell]);
        QTemporaryDir directory;
        const QString name = directory.filePath(QStringLiteral("run"));
        Logger logger;
        logger->chooseSaveFile = [name](QWidget*) { return name; };
        logger.settings(25, 1000, 0, true);
        logger->startLog();
        tick(logger, 25);
        logger->clearLog();
        tick(logger, 25);
        logger->startLog();
        tick(logger, 30);
        logger.child<QPushButton>("ButtonSaveLog")->click();

        // The name the user gave, with the spreadsheet suffix.
        QFile file(name + QStringLiteral(".csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray floats = "1,5;-2,5;1,4012985E-45;0;0;0;0;0;0;0;";
        const QByteArray header = "Temps;MEM0;MEM1;MEM2;MEM3;MEM4;MEM5;MEM6;MEM7;MEM8;MEM9\r\n";
        QCOMPARE(file.readAll(), "50;" + floats + "\r\n" + header + "30;" + floats + "\r\n");
        QVERIFY(messages_->messages().empty());
        // The window keeps its log.
        QCOMPARE(logger.log(),
                 "50;" + QString::fromLatin1(floats) + "\r\n" + kHeader + "30;" + QString::fromLatin1(floats) + "\r\n");
    }

    void aFailedSaveNamesTheFileAndKeepsTheLog()
    {
        QTemporaryDir directory;
        QFile blocker(directory.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Not writable, even for root: its folder is a file.
        const QString name = directory.filePath(QStringLiteral("not-a-folder/run.csv"));
        Logger logger;
        logger->chooseSaveFile = [name](QWidget*) { return name; };
        logger->startLog();
        tick(logger, 25);
        const QString before = logger.log();
        logger->saveLog();

        QCOMPARE(messages_->messages().size(), size_t(1));
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Error"));
        QVERIFY2(messages_->texts().front().contains(name), qPrintable(messages_->texts().front()));
        QCOMPARE(logger.log(), before);
        QVERIFY(logger->Timer1->isActive());
        tick(logger, 25);
        QCOMPARE(logger.log().count(QLatin1Char('\n')), 3);

        // Cancelling the dialog writes nothing and says nothing.
        logger->chooseSaveFile = [](QWidget*) { return QString(); };
        logger->saveLog();
        QCOMPARE(messages_->messages().size(), size_t(1));
    }

    // The platform's dialog, answered by a timer as a user would: it offers
    // a CSV file by name, and saves where the user goes.
    void theSaveDialogOffersACsvFile()
    {
        QTemporaryDir directory;
        Logger logger;
        logger->startLog();
        logger->Timer1->stop(); // ticks come from the test only
        tick(logger, 25);
        QString offered;
        QTimer::singleShot(100, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            offered = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            dialog->setDirectory(directory.path());
            QMetaObject::invokeMethod(dialog, "accept");
        });
        logger->saveLog();
        QCOMPARE(offered, QStringLiteral("log.csv"));
        QFile file(directory.filePath(QStringLiteral("log.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QString(kHeader).replace("\n", "\r\n") + "25;" + kCells + "\r\n");
    }

    void theChartFollowsTheLog()
    {
        Logger logger;
        logger.settings(25, 1000, 0);
        logger->startLog();
        const uint32_t steps[] = {25, 26, 24};
        uint32_t elapsed = 0;
        for (uint32_t step : steps) {
            tick(logger, step);
            elapsed += step;
            orba2sim_set_user_memory(3, int32_t(elapsed) * 2);
        }
        logger->showPending();
        // One curve per cell, a point per line at its time in seconds; a cell
        // holding still is drawn from its first line to its last.
        QCOMPARE(logger->curve(3)->points(), (QList<QPointF>{{0.025, 13}, {0.051, 50}, {0.075, 102}}));
        QCOMPARE(logger->curve(0)->points(), (QList<QPointF>{{0.025, -20}, {0.075, -20}}));
        QCOMPARE(logger->curve(9)->name(), QStringLiteral("MEM9"));
        // The axes take in every value.
        const auto axes = logger->chart()->axes();
        for (QAbstractAxis* axis : axes) {
            auto* values = qobject_cast<QValueAxis*>(axis);
            if (axis->alignment() == Qt::AlignBottom) {
                QVERIFY(values->min() <= 0.025 && values->max() >= 0.075);
            } else {
                QVERIFY(values->min() <= -20 && values->max() >= 102);
            }
        }

        // The time axis is rounded up to its step (0.02 s here) and moves only
        // when the data passes it: a redraw within its range leaves both axes
        // alone.
        auto* time = qobject_cast<QValueAxis*>(logger->chart()->axes(Qt::Horizontal).first());
        auto* values = qobject_cast<QValueAxis*>(logger->chart()->axes(Qt::Vertical).first());
        QCOMPARE(time->max(), 0.14);
        QSignalSpy timeMoves(time, &QValueAxis::rangeChanged);
        QSignalSpy valueMoves(values, &QValueAxis::rangeChanged);
        tick(logger, 45); // 0.120 s
        logger->showPending();
        QCOMPARE(timeMoves.count(), 0);
        QCOMPARE(logger->curve(0)->points().last(), QPointF(0.12, -20));
        tick(logger, 21); // 0.141 s
        logger->showPending();
        QCOMPARE(timeMoves.count(), 1);
        QVERIFY(time->max() >= 0.141);
        QCOMPARE(valueMoves.count(), 0);

        // The legend hides and shows a curve, and stays clickable.
        QLegendMarker* marker = logger->chart()->legend()->markers(logger->curve(3)).first();
        emit marker->clicked();
        QVERIFY(!logger->curve(3)->isVisible());
        QVERIFY(marker->isVisible());
        emit marker->clicked();
        QVERIFY(logger->curve(3)->isVisible());

        // Clear empties the chart; the run goes on.
        logger->clearLog();
        QVERIFY(logger->curve(0)->points().isEmpty());
        tick(logger, 25);
        logger->showPending();
        QCOMPARE(logger->curve(0)->points(), (QList<QPointF>{{0.166, -20}}));

        // A new start, a new run on the chart; the text keeps both.
        logger->startLog();
        logger->Timer1->stop(); // ticks come from the test only
        logger->showPending();
        QVERIFY(logger->curve(0)->points().isEmpty());
        tick(logger, 25);
        // Drawn on its own shortly after, without being asked.
        QTRY_COMPARE(logger->curve(0)->points(), (QList<QPointF>{{0.025, -20}}));
        QCOMPARE(logger.log().count(QLatin1Char('\n')), 3);
    }

    // During a run the time axis runs past the last line, to the next round
    // step; once the run is over, by its end or by Stop, it ends at the last
    // line, so the run fills the chart's width.
    void aFinishedRunFillsTheChartsWidth()
    {
        for (const bool stopped : {false, true}) {
            Logger logger;
            logger.settings(25, stopped ? 1000 : 200, 0);
            logger->startLog();
            for (int line = 0; line < 7; ++line)
                tick(logger, 25);
            logger->showPending();
            auto* time = qobject_cast<QValueAxis*>(logger->chart()->axes(Qt::Horizontal).first());
            QVERIFY(time->max() > 0.175 + 1e-9);
            tick(logger, 25); // 0.200 s
            tick(logger, 25); // 0.225 s: past a 200 ms duration, the run ends
            if (stopped) {
                logger->showPending(); // the chart is up to date when Stop comes
                logger->stopLog();
            }
            QVERIFY(!logger->Timer1->isActive());
            QCOMPARE(time->min(), 0.025);
            QCOMPARE(time->max(), 0.225);
        }
    }

    // The text view follows the end of a growing log, unless the user has
    // scrolled away from it.
    void theViewFollowsTheEndUnlessScrolledAway()
    {
        Logger logger;
        logger->startLog();
        logger->Timer1->stop(); // ticks come from the test only
        auto* memo = logger.child<LogView>("Memo1");
        QScrollBar* bar = memo->verticalScrollBar();
        const int shown = memo->viewport()->height() / memo->fontMetrics().lineSpacing();
        for (int line = 0; line < shown * 3; ++line)
            tick(logger, 25);
        logger->showPending();
        QCOMPARE(bar->maximum(), logger->log().lineCount() - shown);
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(3);
        for (int line = 0; line < shown; ++line)
            tick(logger, 25);
        logger->showPending();
        QCOMPARE(bar->maximum(), logger->log().lineCount() - shown);
        QCOMPARE(bar->value(), 3);

        logger->clearLog();
        QCOMPARE(bar->maximum(), 0);
        for (int line = 0; line < shown * 2; ++line)
            tick(logger, 25);
        logger->showPending();
        QCOMPARE(bar->value(), logger->log().lineCount() - shown);
    }

    // Lines logged after a quiet spell show at once; a burst of lines is
    // shown at most twice a second, all of it.
    void theViewRefreshesAtOnceThenAtMostTwiceASecond()
    {
        Logger logger;
        logger->startLog();
        logger->Timer1->stop(); // ticks come from the test only
        logger->showPending();
        auto* memo = logger.child<LogView>("Memo1");
        QTest::qWait(600);

        tick(logger, 25);
        QTRY_COMPARE_WITH_TIMEOUT(memo->shownLines(), 2, 400);
        tick(logger, 25);
        tick(logger, 25);
        QTest::qWait(100);
        QCOMPARE(memo->shownLines(), 2);
        QTRY_COMPARE(memo->shownLines(), 4);
    }

    void aFullRunStaysWholeOnTheChart()
    {
        Logger logger;
        logger.settings(5, 60000, 0);
        logger->startLog();
        for (int line = 0; line < 12001; ++line) {
            orba2sim_set_user_memory(5, line);
            tick(logger, 5);
        }
        QVERIFY(!logger->Timer1->isActive());
        QCOMPARE(logger->log().lineCount(), 12002);
        logger->showPending();
        const QList<QPointF> points = logger->curve(5)->points();
        QVERIFY(points.size() <= memory::LogCurves::kMaxCurvePoints);
        QVERIFY(points.size() >= memory::LogCurves::kMaxCurvePoints / 2);
        QCOMPARE(points.first().x(), 0.005);
        QCOMPARE(points.last().x(), 60.005); // the last line, whatever the thinning
        for (int i = 1; i < points.size(); ++i)
            QVERIFY(points[i].x() > points[i - 1].x());
    }
};

QTEST_MAIN(UserMemoryLoggerTest)
#include "user_memory_logger_test.moc"
