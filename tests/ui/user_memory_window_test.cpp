// The user memory window against the virtual board: cells shown three ways,
// rows rewritten only when the board's value changes, values typed in any
// form written back, and no board traffic while hidden.

#include "ui/user_memory_window.h"

#include "board/entry_points.h"
#include "memory/cell_text.h"
#include "orba2_sim_control.h"
#include "test_fixtures.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <bit>
#include <memory>
#include <optional>

using testing_ui::MessageRecorder;
using testing_ui::VirtualBoard;

namespace {

class ConnectedBoard : public VirtualBoard {
public:
    explicit ConnectedBoard(const char* scenario) : VirtualBoard(scenario)
    {
        // Connecting and then wiping the trace leaves each test seeing only the calls the window
        // itself makes.
        board::driverCall(_ORBA_Connect, 0);
        clearTrace();
    }
};

// Holds the real system-info entry point while fixedCountSysInfo is installed in its place; it
// must be set before the swap, since every other mask is passed on to it.
decltype(_ORBA_GetSysInfo) gRealSysInfo = nullptr;
int32_t gReportedCount = 0;

// Stands in for the board's system-info call: only the cell-count mask gets the test's
// gReportedCount, written into values[0] with a return of 1, so the window can be given counts the
// scenario file cannot express.
int32_t fixedCountSysInfo(int32_t mask, int32_t* values)
{
    if (mask != SYSINFO_USER_MEMORY_CELLS)
        return gRealSysInfo(mask, values);
    values[0] = gReportedCount;
    return 1;
}

} // namespace

class UserMemoryWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing_ui::ClockAndLocale> clockAndLocale_;
    std::unique_ptr<MessageRecorder> messages_;
    std::unique_ptr<ConnectedBoard> board_;
    std::unique_ptr<TFormUserMemory> window_;

    // The default scenario gives the board 12 cells, which differs from the 10 rows the window
    // starts with, so a test can tell whether the count was asked for.
    void start(const char* scenario = "[board]\nuser_memory_cells=12\n")
    {
        board_ = std::make_unique<ConnectedBoard>(scenario);
        window_ = std::make_unique<TFormUserMemory>();
    }

    // Looks the grid up by object name, so renaming the widget breaks every test here.
    QTableWidget* grid() const { return window_->findChild<QTableWidget*>(QStringLiteral("AdvStringGrid1")); }

    // Cells that have no item yet read as an empty string instead of dereferencing null.
    QString text(int row, int column) const
    {
        const QTableWidgetItem* item = grid()->item(row, column);
        return item == nullptr ? QString() : item->text();
    }

    QStringList rowTexts(int row) const { return {text(row, 1), text(row, 2), text(row, 3)}; }

    // What the user typed ends up in the cell, then editing ends.
    void typeInCell(int row, int column, const QString& typed)
    {
        grid()->item(row, column)->setText(typed);
        // writeEditedCell takes the column first and the row second.
        window_->writeEditedCell(column, row);
    }

    int callsTo(const QString& name) const { return board_->callsTo(name); }

private slots:
    void init()
    {
        clockAndLocale_ = std::make_unique<testing_ui::ClockAndLocale>();
        messages_ = std::make_unique<MessageRecorder>();
    }

    // Objects are released in reverse of their creation order, window first and the recorded
    // messages and locale last.
    void cleanup()
    {
        window_.reset();
        board_.reset();
        messages_.reset();
        clockAndLocale_.reset();
    }

    void showsEveryCellThreeWays()
    {
        start();
        // The French locale makes the headers French and the float column use a comma separator.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        orba2sim_set_user_memory(0, 1);
        orba2sim_set_user_memory(1, -1);
        orba2sim_set_user_memory(2, 0x3FC00000);
        orba2sim_set_user_memory(3, INT32_MIN);
        orba2sim_set_user_memory(11, 123456);
        // Before the first showing, the window has 10 rows; the board's count is only asked for at
        // show.
        QCOMPARE(window_->cellCount(), 10);
        QCOMPARE(grid()->rowCount(), 10);

        window_->show();
        // The trace must record the count query returning the scenario's 12.
        QVERIFY(board_->calls().contains(QStringLiteral("_ORBA_GetSysInfo(256, &) = 1 -> 12")));
        QCOMPARE(window_->windowTitle(), QStringLiteral("User Memory"));
        QCOMPARE(grid()->rowCount(), 12);
        QCOMPARE(grid()->columnCount(), 4);
        const QStringList headers{"N°", "Signé 32 bits", "Hexadécimal", "Réel"};
        for (int column = 0; column < 4; ++column)
            QCOMPARE(grid()->horizontalHeaderItem(column)->text(), headers[column]);
        for (int row = 0; row < 12; ++row) {
            QCOMPARE(text(row, 0), QString::number(row));
            QVERIFY(!(grid()->item(row, 0)->flags() & Qt::ItemIsEditable));
        }

        window_->refreshCells();
        // Float texts follow from the bit pattern: 1 is the smallest denormal, -1 (all bits set)
        // is a NaN, 0x3FC00000 is 1.5, and 0x80000000 is negative zero shown as "0".
        QCOMPARE(rowTexts(0), (QStringList{"1", "0x00000001", "1,4012985E-45"}));
        QCOMPARE(rowTexts(1), (QStringList{"-1", "0xFFFFFFFF", "NAN"}));
        QCOMPARE(rowTexts(2), (QStringList{"1069547520", "0x3FC00000", "1,5"}));
        QCOMPARE(rowTexts(3), (QStringList{"-2147483648", "0x80000000", "0"}));
        QCOMPARE(rowTexts(4), (QStringList{"0", "0x00000000", "0"}));
        // A row scrolled into view is filled at the next tick.
        grid()->scrollToBottom();
        window_->refreshCells();
        QCOMPARE(rowTexts(11), (QStringList{"123456", "0x0001E240", "1,729987E-40"}));
    }

    void rowsAreRewrittenOnlyWhenTheBoardsValueChanges()
    {
        start();
        window_->show();
        window_->refreshCells();
        // The spy is attached only after the first fill, so it counts just the rewrites made by
        // later ticks.
        QSignalSpy changes(grid()->model(), &QAbstractItemModel::dataChanged);

        window_->refreshCells();
        QCOMPARE(changes.count(), 0);

        orba2sim_set_user_memory(5, 77);
        window_->refreshCells();
        // 77 is 0x4D. Its float text uses a point because this test leaves the locale as the
        // fixture set it.
        QCOMPARE(rowTexts(5), (QStringList{"77", "0x0000004D", "1.0789998E-43"}));
        // Every change signal raised by the tick must concern row 5 alone.
        for (const QList<QVariant>& args : changes)
            QCOMPARE(args.at(0).value<QModelIndex>().row(), 5);

        // A failed read leaves the rows as they were.
        orba2sim_set_user_memory(5, 78);
        // While reads fail, row 5 keeps 77 even though the board now holds 78. Clearing the
        // failure brings 78 at the next tick.
        orba2sim_set_fail("_ORBA_ReadUserMem", 1);
        window_->refreshCells();
        QCOMPARE(text(5, 1), QStringLiteral("77"));
        orba2sim_set_fail("_ORBA_ReadUserMem", 0);
        window_->refreshCells();
        QCOMPARE(text(5, 1), QStringLiteral("78"));
    }

    // A board that stops answering leaves old values on screen: they are
    // greyed and the caption says so, until the next good read.
    void valuesThatCannotBeReadAreShownOutdated()
    {
        start();
        window_->show();
        window_->refreshCells();
        const QColor normal = grid()->item(5, 1)->foreground().color();
        orba2sim_set_user_memory(5, 77);

        // Unplugging makes the next read fail, so the caption gains a suffix and the cells are
        // greyed.
        orba2sim_set_plugged(0);
        window_->refreshCells();
        QVERIFY2(window_->windowTitle().startsWith(QStringLiteral("User Memory - ")),
                 qPrintable(window_->windowTitle()));
        QVERIFY(window_->windowTitle().contains(QStringLiteral("ne répond pas")));
        for (int row = 0; row < 10; ++row) {
            QVERIFY(window_->isRowOutdated(row));
            for (int column = 1; column <= 3; ++column)
                QCOMPARE(grid()->item(row, column)->foreground().color(),
                         grid()->palette().color(QPalette::Disabled, QPalette::Text));
        }
        // Row 5 still shows the 0 read before the board was unplugged, not the 77 set afterwards.
        QCOMPARE(text(5, 1), QStringLiteral("0"));

        // The next good read brings the values back.
        orba2sim_set_plugged(1);
        // Replugging alone is not enough: the board must be connected again before a read can
        // succeed.
        QCOMPARE(_ORBA_Connect(0), 1);
        window_->refreshCells();
        QCOMPARE(window_->windowTitle(), QStringLiteral("User Memory"));
        QCOMPARE(text(5, 1), QStringLiteral("77"));
        // A good read restores the colour captured before the failure.
        QCOMPARE(grid()->item(5, 1)->foreground().color(), normal);
        QVERIFY(!window_->isRowOutdated(5));
    }

    void valuesTypedInAnyFormAreWritten_data()
    {
        QTest::addColumn<bool>("frenchSeparator");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<int32_t>>("written");
        // An empty expectation means the text must be rejected: nothing is written and the cell
        // stays as it was.
        const std::optional<int32_t> none;
        // oneAndAHalf is the bit pattern 0x3FC00000, which is what a typed 1.5 must store.
        const int32_t oneAndAHalf = std::bit_cast<int32_t>(1.5f);
        QTest::newRow("decimal") << false << 1 << "-42" << std::optional<int32_t>(-42);
        // The decimal column accepts "$FF" as hexadecimal and stores 255.
        QTest::newRow("decimal, hexadecimal text") << false << 1 << "$FF" << std::optional<int32_t>(255);
        QTest::newRow("hexadecimal") << false << 2 << "0x10" << std::optional<int32_t>(16);
        QTest::newRow("negative hexadecimal") << false << 2 << "-0x10" << std::optional<int32_t>(-16);
        QTest::newRow("float, comma separator") << true << 3 << "1.5" << std::optional<int32_t>(oneAndAHalf);
        QTest::newRow("float, point separator") << false << 3 << "1.5" << std::optional<int32_t>(oneAndAHalf);
        // A comma is accepted even when the regional separator is a point.
        QTest::newRow("float, comma typed, point separator")
            << false << 3 << "1,5" << std::optional<int32_t>(oneAndAHalf);
        QTest::newRow("float exponent") << true << 3 << "-2,5E-3"
                                        << std::optional<int32_t>(std::bit_cast<int32_t>(-2.5e-3f));
        QTest::newRow("decimal, not a number") << false << 1 << "abc" << none;
        // 2147483648 is one past INT32_MAX, so it is refused instead of wrapping.
        QTest::newRow("decimal, beyond 32 bits") << false << 1 << "2147483648" << none;
        QTest::newRow("hexadecimal, not a number") << false << 2 << "0xZZ" << none;
        QTest::newRow("float, not a number") << true << 3 << "1,5x" << none;
        // 1E39 exceeds the largest single-precision value of about 3.4E38, so it is refused.
        QTest::newRow("float, beyond a single") << true << 3 << "1E39" << none;
    }

    void valuesTypedInAnyFormAreWritten()
    {
        QFETCH(bool, frenchSeparator);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(std::optional<int32_t>, written);
        start();
        if (frenchSeparator)
            QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        orba2sim_set_user_memory(4, 1000);
        window_->show();
        window_->refreshCells();
        const QStringList before = rowTexts(4);
        // The trace is cleared so the write made by typing is the only call left to check.
        board_->clearTrace();

        typeInCell(4, column, typed);
        if (written) {
            // A write returning 1 is the only board call expected; no read or second write may
            // follow the edit.
            QCOMPARE(board_->calls(), QStringList{QStringLiteral("_ORBA_WriteUserMem(4, %1) = 1").arg(*written)});
            QCOMPARE(orba2sim_get_user_memory(4), *written);
        } else {
            QCOMPARE(callsTo("_ORBA_WriteUserMem"), 0);
            QCOMPARE(orba2sim_get_user_memory(4), 1000);
        }

        // At the next tick the row shows what the board holds, in all three
        // forms: no empty cell, no text the board does not hold.
        window_->refreshCells();
        const int32_t value = orba2sim_get_user_memory(4);
        QCOMPARE(rowTexts(4), (QStringList{memory::cellDecimalText(value), memory::cellHexText(value),
                                           memory::cellFloatText(value)}));
        // A rejected entry must leave all three texts exactly as they were before typing.
        if (!written)
            QCOMPARE(rowTexts(4), before);
    }

    void writingTheValueAlreadyHeldStillShowsIt()
    {
        start();
        orba2sim_set_user_memory(2, 16);
        window_->show();
        window_->refreshCells();
        typeInCell(2, 2, QStringLiteral("0x10"));
        // Right after typing, the cell is empty. The next tick must refill it even though the
        // board's value (16) did not change.
        QCOMPARE(text(2, 2), QString()); // taken, until the next tick
        window_->refreshCells();
        QCOMPARE(rowTexts(2), (QStringList{"16", "0x00000010", "2.2420775E-44"}));

        // Typing the shown float text for 16 stores 16 again, so the text round-trips to the same
        // bits.
        typeInCell(2, 3, QStringLiteral("2.2420775E-44"));
        QCOMPARE(orba2sim_get_user_memory(2), 16);
        window_->refreshCells();
        QCOMPARE(text(2, 3), QStringLiteral("2.2420775E-44"));
    }

    void theFloatEntryShowsTheRegionalSeparatorAtOnce()
    {
        start();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        window_->show();
        window_->refreshCells();
        orba2sim_set_fail("_ORBA_ReadUserMem", 1); // keep the row from being rewritten
        typeInCell(1, 3, QStringLiteral("0.25"));
        // The typed point is shown as a comma immediately, before any tick. The stored bits are
        // those of 0.25f.
        QCOMPARE(text(1, 3), QStringLiteral("0,25"));
        QCOMPARE(orba2sim_get_user_memory(1), std::bit_cast<int32_t>(0.25f));
    }

    void typingInACellAndTheRowBeingEdited()
    {
        start();
        window_->show();
        // Waiting for exposure lets editItem open a real line editor inside the view.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->refreshCells();

        QTableWidget* view = grid();
        view->setCurrentCell(3, 2);
        view->editItem(view->item(3, 2));
        auto* editor = view->findChild<QLineEdit*>();
        QVERIFY(editor != nullptr);

        // While the user types in row 3, the tick leaves that row alone.
        orba2sim_set_user_memory(3, 99);
        orba2sim_set_user_memory(6, 66);
        window_->refreshCells();
        // Row 3 is being edited, so the tick leaves 0 there while row 6 picks up 66.
        QCOMPARE(text(3, 1), QStringLiteral("0"));
        QCOMPARE(text(6, 1), QStringLiteral("66"));

        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("0x1F"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Committing with Return may go through the event loop, so the board is polled until it
        // holds 31 (0x1F).
        QTRY_COMPARE(orba2sim_get_user_memory(3), 31);
        window_->refreshCells();
        QCOMPARE(rowTexts(3), (QStringList{"31", "0x0000001F", "4.3440252E-44"}));
    }

    void theTickReadsTheBoardOnlyWhileShown()
    {
        start();
        window_->refreshCells();
        QCOMPARE(callsTo("_ORBA_ReadUserMem"), 0);
        // A window that was never shown has its timer stopped and reads nothing.
        QVERIFY(!window_->Timer1->isActive());

        window_->show();
        QVERIFY(window_->Timer1->isActive());
        // While shown, the timer ticks every 50 ms.
        QCOMPARE(window_->Timer1->interval(), 50);
        window_->refreshCells();
        QVERIFY(callsTo("_ORBA_ReadUserMem") > 0);

        window_->findChild<QPushButton*>(QStringLiteral("BitBtnClose"))->click();
        QVERIFY(!window_->isVisible());
        QVERIFY(!window_->Timer1->isActive());
        board_->clearTrace();
        window_->refreshCells();
        QCOMPARE(callsTo("_ORBA_ReadUserMem"), 0);

        // A library without the read entry point is never polled.
        window_->show();
        orba2sim_set_user_memory(0, 5);
        const auto saved = _ORBA_ReadUserMem;
        // The entry point is nulled only around one tick and restored right after, so later tests
        // see the real function.
        _ORBA_ReadUserMem = nullptr;
        window_->refreshCells();
        _ORBA_ReadUserMem = saved;
        // The 5 set on the board never appears because no read was attempted.
        QCOMPARE(text(0, 1), QStringLiteral("0"));
    }

    void theCountComesFromTheBoardAtEachShowing_data()
    {
        QTest::addColumn<int>("reported");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("messages");
        QTest::newRow("no cells") << 0 << 0 << 0;
        QTest::newRow("three cells") << 3 << 3 << 0;
        // A negative count and 65537 both give an empty grid plus one message; zero gives an empty
        // grid silently.
        QTest::newRow("negative") << -1 << 0 << 1;
        QTest::newRow("implausible") << (1 << 16) + 1 << 0 << 1;
    }

    void theCountComesFromTheBoardAtEachShowing()
    {
        QFETCH(int, reported);
        QFETCH(int, rows);
        QFETCH(int, messages);
        start();
        window_->show();
        window_->refreshCells();
        // The first showing uses the scenario's 12 cells, so any later row count proves the count
        // was asked for again.
        QCOMPARE(grid()->rowCount(), 12);
        window_->hide();

        gReportedCount = reported;
        gRealSysInfo = _ORBA_GetSysInfo;
        // The fake is installed only for this one show and removed right after, so only that
        // showing sees the reported count.
        _ORBA_GetSysInfo = fixedCountSysInfo;
        window_->show();
        _ORBA_GetSysInfo = gRealSysInfo;

        QCOMPARE(grid()->rowCount(), rows);
        QCOMPARE(int(messages_->messages().size()), messages);
        board_->clearTrace();
        window_->refreshCells();
        // Each tick reads once per row, so an empty grid makes no reads at all.
        QCOMPARE(callsTo("_ORBA_ReadUserMem"), rows);
        for (int row = 0; row < rows; ++row)
            QCOMPARE(text(row, 0), QString::number(row));
    }
};

// QTEST_MAIN builds the application object and runs every private slot as a test, with init and
// cleanup around each.
QTEST_MAIN(UserMemoryWindowTest)
#include "user_memory_window_test.moc"
