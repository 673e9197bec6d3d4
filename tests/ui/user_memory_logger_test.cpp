// The user memory logger against the virtual board, on a test clock: runs
// started at once or by a trigger bit, the log text, the end of a run after
// its duration, and independent windows.

#include "ui/user_memory_logger.h"

#include "board/entry_points.h"
#include "orba2_sim_control.h"
#include "support/clock.h"
#include "test_fixtures.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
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

    QString log() const { return child<QPlainTextEdit>("Memo1")->toPlainText(); }

private:
    QPointer<TLogUserMemory> window_;
};

} // namespace

class UserMemoryLoggerTest : public QObject {
    Q_OBJECT

private:
    TestClock clock_;
    std::unique_ptr<MessageRecorder> messages_;
    std::unique_ptr<ConnectedBoard> board_;

    // Lets the test clock run on to the logger's next tick, and runs it.
    void tick(Logger& logger, uint32_t ms)
    {
        clock_.now += ms;
        logger->Timer1Timer();
    }

private slots:
    void init()
    {
        clock_.now = 1000;
        support::setClock(&clock_);
        messages_ = std::make_unique<MessageRecorder>();
        board_ = std::make_unique<ConnectedBoard>();
        QLocale::setDefault(QLocale::c());
    }

    void cleanup()
    {
        board_.reset();
        messages_.reset();
        support::setClock(nullptr);
        QLocale::setDefault(QLocale::c());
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
        QCOMPARE(logger.log(), kHeader + "25;" + kCells + "\n51;" + kCells + "\n75;" + kCells + "\n100;" + kCells +
                                   "\n125;" + kCells + "\n");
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
        logger->ButtonStartLogClick();
        tick(logger, 10);
        const QString line = logger.log().section(QLatin1Char('\n'), 1, 1);
        QVERIFY2(line.startsWith(QStringLiteral("10;1,4012985E-45;0;1,5;")), qPrintable(line));
        QCOMPARE(line.count(QLatin1Char(';')), 11);

        // A cell that cannot be read leaves its field empty.
        orba2sim_set_fail("_ORBA_ReadUserMem", 1);
        tick(logger, 10);
        QCOMPARE(logger.log().section(QLatin1Char('\n'), 2, 2), QStringLiteral("20;;;;;;;;;;;"));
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
        logger->ButtonStartLogClick();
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
        QCOMPARE(logger.log(), kHeader + "0;" + kCells + "\n");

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
        logger->ButtonStartLogClick();
        _ORBA_MBControl = saved;

        QCOMPARE(messages_->messages().size(), size_t(1));
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Erreur"));
        QVERIFY(!logger->Timer1->isActive());
        QCOMPARE(logger.log(), QString());

        // Below 320 no bit is read, so the run starts at once.
        _ORBA_MBControl = nullptr;
        logger.settings(25, 100, 319);
        logger->ButtonStartLogClick();
        _ORBA_MBControl = saved;
        QVERIFY(logger->Timer1->isActive());
        QCOMPARE(logger.log(), kHeader);
    }

    void startStopClearAndQuit()
    {
        Logger logger;
        logger.settings(25, 1000, 0);
        logger->ButtonStartLogClick();
        tick(logger, 25);

        // Start again: a second header and the time starts over.
        logger->ButtonStartLogClick();
        tick(logger, 30);
        QCOMPARE(logger.log(), kHeader + "25;" + kCells + "\n" + kHeader + "30;" + kCells + "\n");

        // Clear empties the text; the run goes on without a header.
        logger.child<QPushButton>("ButtonClearLog")->click();
        tick(logger, 25);
        QCOMPARE(logger.log(), "55;" + kCells + "\n");

        logger.child<QPushButton>("ButtonStopLog")->click();
        QVERIFY(!logger->Timer1->isActive());
        QCOMPARE(logger.log(), "55;" + kCells + "\n");

        // Settings take effect at the next start only.
        logger.settings(40, 1000, 0);
        QCOMPARE(logger->Timer1->interval(), 25);
        logger->ButtonStartLogClick();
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
        first->ButtonStartLogClick();
        second->ButtonStartLogClick();
        tick(first, 25);
        QCOMPARE(first.log(), kHeader + "25;" + kCells + "\n");
        QCOMPARE(second.log(), kHeader);
        QVERIFY(second->isWaitingForTrigger());

        first->ButtonStopLogClick();
        QVERIFY(second->Timer1->isActive());
    }

    void doubleClickSelectsTheWholeLog()
    {
        Logger logger;
        logger->ButtonStartLogClick();
        tick(logger, 25);
        tick(logger, 25);
        auto* memo = logger.child<QPlainTextEdit>("Memo1");
        QTest::mouseDClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(memo->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')),
                 logger.log());
    }
};

QTEST_MAIN(UserMemoryLoggerTest)
#include "user_memory_logger_test.moc"
