// The input/output cells: layout, colours and forcing texts from the masks
// the poll hands over, repaint of changed cells only, output toggling and
// the forcing menu against the virtual board.

#include "ui/frame_io_display.h"

#include "board/entry_points.h"
#include "orba2_sim_control.h"
#include "test_fixtures.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <vector>

namespace {

// These are the exact background colours the tests compare against. Inputs are red when on and
// pale red when off; outputs are green when on and pale green when off.
const QColor kInputOn(255, 0, 0);
const QColor kInputOff(255, 235, 235);
const QColor kOutputOn(0, 255, 0);
const QColor kOutputOff(234, 255, 235);

using testing_ui::CellSet; // (row, column)

// The parameters come as (column, row), but the model is indexed (row, column), so the order is
// swapped here. Every helper below takes the column first.
QVariant cellData(const TFrameIODisplayLocal& frame, int col, int row, int role)
{
    const QAbstractItemModel* model = frame.grid()->model();
    return model->data(model->index(row, col), role);
}

QColor colour(const TFrameIODisplayLocal& frame, int col, int row)
{
    return cellData(frame, col, row, Qt::BackgroundRole).value<QColor>();
}

QString text(const TFrameIODisplayLocal& frame, int col, int row)
{
    return cellData(frame, col, row, Qt::DisplayRole).toString();
}

// Builds a 32-character string from the input row, columns 1 to 32, writing "." for an empty cell.
// Position i in the string is input i+1; for example, replace(2, 1, …) sets input 3.
QString inputTexts(const TFrameIODisplayLocal& frame)
{
    QString all;
    for (int n = 1; n <= 32; ++n)
        all += text(frame, n, 1).isEmpty() ? QStringLiteral(".") : text(frame, n, 1);
    return all;
}

// Returns the cell's centre in viewport coordinates, which is what mouse clicks and context-menu
// events sent to grid()->viewport() expect.
QPoint centreOf(const TFrameIODisplayLocal& frame, int col, int row)
{
    return frame.grid()->visualRect(frame.grid()->model()->index(row, col)).center();
}

// The virtual board, plugged and connected as the main window leaves it.
class ConnectedBoard : public testing_ui::VirtualBoard {
public:
    // Connects the virtual board the way the main window would, then clears the trace. Each test
    // therefore sees only the calls made by the frame.
    ConnectedBoard()
    {
        board::driverCall(_ORBA_Connect, 0);
        clearTrace();
    }
};

// Writes both forcing masks in one direction-0 call starting at register 40. force0 lands in
// register 40 and force1 in register 41, which forcingActions later reads back.
void setBoardForcing(uint32_t force0, uint32_t force1)
{
    int32_t masks[2] = {int32_t(force0), int32_t(force1)};
    board::driverCall(_ORBA_CustomCommand, 0, 40, 2, masks);
}

// Finds a menu action by object name, using the names as the menu defines them; the result is null
// if no action has that name.
QAction* action(const TFrameIODisplayLocal& frame, const char* name)
{
    return frame.forcingMenu()->findChild<QAction*>(QLatin1String(name));
}

// Lists the six actions of the forcing menu. The separator N1 is left out because triggering it
// does nothing.
const char* const kActionNames[] = {"Pasdefocrage", "Forcage0",    "Forcage1",
                                    "Aucunforcage", "Toutforcer0", "Toutforcer1"};

// A stand-in for the mask read when the virtual board cannot give the answer
// a test needs; it records what would have reached the board.
int32_t gReadResult = 1;
// Records each write that fakeCustomCommand receives, as (first register, first value), so that a
// test can check exactly what would have been written.
std::vector<std::pair<int32_t, int32_t>> gWrites; // (register, value)

// Answers the two-register read (direction 2, first 40, count 2) with the masks 0x0F and 0xF0 and
// the result chosen in gReadResult. Any other call counts as a write: its first value is recorded
// and it reports 1.
int32_t fakeCustomCommand(int32_t direction, int32_t first, int32_t count, int32_t* values)
{
    if (direction == 2 && first == 40 && count == 2) {
        values[0] = 0x0F;
        values[1] = 0xF0;
        return gReadResult;
    }
    gWrites.emplace_back(first, values[0]);
    return 1;
}

} // namespace

class FrameIODisplayTest : public QObject {
    Q_OBJECT

private slots:
    // The grid has 33 columns (a label column plus 32 channels) and 3 rows (numbers, inputs,
    // outputs). Its width is 578 plus whatever the label column needs beyond 32 pixels; a 40-pixel
    // label column, for example, gives 586.
    void layoutOfTheGrid()
    {
        TFrameIODisplayLocal frame;
        QTableView* grid = frame.findChild<QTableView*>(QStringLiteral("IODisplayLocal"));
        QVERIFY(grid != nullptr);
        QCOMPARE(frame.height(), 60);
        QCOMPARE(grid->model()->columnCount(), 33);
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(grid->width(), 578 + grid->columnWidth(0) - 32);
        QCOMPARE(frame.width(), grid->width());
        for (int col = 1; col <= 32; ++col)
            QCOMPARE(grid->columnWidth(col), 17);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(grid->rowHeight(row), 15);
        QCOMPARE(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(grid->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(grid->selectionMode(), QAbstractItemView::NoSelection);

        // Row 0 holds the channel numbers in an 8-pixel font, and column 0 holds the row titles.
        // These fixed cells must never take the channel colours.
        QCOMPARE(text(frame, 0, 0), QString());
        QCOMPARE(text(frame, 0, 1), QStringLiteral("Entrées"));
        QCOMPARE(text(frame, 0, 2), QStringLiteral("Sorties"));
        for (int col = 1; col <= 32; ++col) {
            QCOMPARE(text(frame, col, 0), QString::number(col));
            QCOMPARE(cellData(frame, col, 0, Qt::FontRole).value<QFont>().pixelSize(), 8);
            // Fixed cells never take the channel colours.
            QVERIFY(colour(frame, col, 0) != kInputOff && colour(frame, col, 0) != kOutputOff);
        }

        // A new row height applies to all three rows at once.
        frame.setRowHeight(19);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(grid->rowHeight(row), 19);
    }

    void columnWidthFollowsGridWidth_data()
    {
        QTest::addColumn<int>("gridWidth");
        QTest::addColumn<int>("columnWidth");
        // Each row gives a grid width and the column width expected for it. Widths that fall
        // between steps round down, so 545 still gives 15.
        QTest::newRow("main window") << 514 << 15;
        QTest::newRow("frame default") << 578 << 17;
        QTest::newRow("rounds down") << 545 << 15;
        QTest::newRow("narrow") << 66 << 1;
    }

    void columnWidthFollowsGridWidth()
    {
        QFETCH(int, gridWidth);
        QFETCH(int, columnWidth);
        TFrameIODisplayLocal frame;
        frame.SetGridWidth(gridWidth);
        // The label column is at least 32 pixels and as wide as its labels
        // need; the grid grows by what it adds.
        const int labelColumn = frame.grid()->columnWidth(0);
        QVERIFY(labelColumn >= 32);
        QVERIFY(labelColumn > frame.grid()->fontMetrics().horizontalAdvance(QStringLiteral("Entrées")));
        // gridWidth does not include the label column's excess over 32 pixels, so the grid grows
        // by exactly that excess.
        QCOMPARE(frame.grid()->width(), gridWidth + labelColumn - 32);
        for (int col = 1; col <= 32; ++col)
            QCOMPARE(frame.grid()->columnWidth(col), columnWidth);
    }

    // Relaying out forgets the shown states, so the next poll repaints them,
    // but keeps the forcing texts.
    void setGridWidthForgetsStatesButKeepsForcing()
    {
        TFrameIODisplayLocal frame;
        // CellSet pairs are (row, column). Here input 1 and output 2 are shown on, and inputs 3
        // and 4 are forced to 0 and to 1.
        frame.ShowStates(0x1, 0x2);
        frame.ShowForcing(0x4, 0x8);
        frame.SetGridWidth(514);
        QCOMPARE(colour(frame, 1, 1), kInputOff);
        QCOMPARE(colour(frame, 2, 2), kOutputOff);
        QCOMPARE(text(frame, 3, 1), QStringLiteral("0"));
        QCOMPARE(text(frame, 4, 1), QStringLiteral("1"));

        // SetGridWidth put both cells back to off. Showing the same masks again must therefore
        // announce those two cells as changed, or the next poll would leave them wrong.
        QSignalSpy spy(frame.grid()->model(), &QAbstractItemModel::dataChanged);
        frame.ShowStates(0x1, 0x2);
        QCOMPARE(testing_ui::announcedCells(spy, Qt::BackgroundRole), (CellSet{{1, 1}, {2, 2}}));
        QCOMPARE(colour(frame, 1, 1), kInputOn);
    }

    void coloursFollowTheMasks()
    {
        TFrameIODisplayLocal frame;
        for (int n = 1; n <= 32; ++n) {
            QCOMPARE(colour(frame, n, 1), kInputOff);
            QCOMPARE(colour(frame, n, 2), kOutputOff);
        }
        // Bit n-1 of each mask is channel n; 0x80000001 therefore sets bits 0 and 31.
        const uint32_t inputs = 0x80000001u;  // inputs 1 and 32
        const uint32_t outputs = 0x00010004u; // outputs 3 and 17
        frame.ShowStates(inputs, outputs);
        for (int n = 1; n <= 32; ++n) {
            const bool in = n == 1 || n == 32;
            const bool out = n == 3 || n == 17;
            QCOMPARE(colour(frame, n, 1), in ? kInputOn : kInputOff);
            QCOMPARE(colour(frame, n, 2), out ? kOutputOn : kOutputOff);
            // IODisplayLocalGetCellColor(column, row) must agree with the colour the model reports
            // for the same cell.
            QCOMPARE(frame.IODisplayLocalGetCellColor(n, 1), colour(frame, n, 1));
            QCOMPARE(frame.IODisplayLocalGetCellColor(n, 2), colour(frame, n, 2));
        }
        // The frame keeps the last masks it showed, and the change detection below compares
        // against them.
        QCOMPARE(frame.inputs(), inputs);
        QCOMPARE(frame.outputs(), outputs);
    }

    void forcingTexts_data()
    {
        // A bit in force0 shows "0" and a bit in force1 shows "1". When both masks set the same
        // bit, "1" is shown, as in "both masks say 1".
        QTest::addColumn<uint>("force0");
        QTest::addColumn<uint>("force1");
        QTest::addColumn<QString>("texts"); // inputs 1..32, "." for empty
        const QString none(32, QLatin1Char('.'));
        QTest::newRow("nothing forced") << 0u << 0u << none;
        QTest::newRow("input 3 to 0") << 0x4u << 0u << QString(none).replace(2, 1, QStringLiteral("0"));
        QTest::newRow("input 32 to 1") << 0u << 0x80000000u << QString(none).replace(31, 1, QStringLiteral("1"));
        QTest::newRow("both masks say 1") << 0x1u << 0x1u << QString(none).replace(0, 1, QStringLiteral("1"));
        QTest::newRow("all to 0") << 0xFFFFFFFFu << 0u << QString(32, QLatin1Char('0'));
        QTest::newRow("all to 1") << 0u << 0xFFFFFFFFu << QString(32, QLatin1Char('1'));
    }

    void forcingTexts()
    {
        QFETCH(uint, force0);
        QFETCH(uint, force1);
        QFETCH(QString, texts);
        TFrameIODisplayLocal frame;
        // Shows a different pattern first, so each row proves that ShowForcing replaces the texts
        // rather than adding to them.
        frame.ShowForcing(0x12345678u, 0x0F0F0000u); // something else first
        frame.ShowForcing(force0, force1);
        QCOMPARE(inputTexts(frame), texts);
        for (int n = 1; n <= 32; ++n)
            QCOMPARE(text(frame, n, 2), QString()); // outputs never show text
    }

    // Repaints are checked through dataChanged, which is announced only for cells whose state
    // differs from the stored masks.
    void onlyChangedCellsAreRepainted()
    {
        TFrameIODisplayLocal frame;
        QSignalSpy spy(frame.grid()->model(), &QAbstractItemModel::dataChanged);

        // The stored masks start at 0: nothing to repaint.
        frame.ShowStates(0, 0);
        frame.ShowForcing(0, 0);
        QCOMPARE(spy.count(), 0);

        frame.ShowStates(0x4, 0x80000000u);
        QCOMPARE(testing_ui::announcedCells(spy, Qt::BackgroundRole), (CellSet{{1, 3}, {2, 32}}));
        spy.clear();

        frame.ShowStates(0x4, 0x80000000u);
        QCOMPARE(spy.count(), 0);

        // Every input flips: all 32 cells of that row, none of the other.
        frame.ShowStates(~0x4u, 0x80000000u);
        CellSet allInputs;
        for (int n = 1; n <= 32; ++n)
            allInputs.insert({1, n});
        QCOMPARE(testing_ui::announcedCells(spy, Qt::BackgroundRole), allInputs);
        QVERIFY(testing_ui::announcedCells(spy, Qt::DisplayRole).isEmpty());
        spy.clear();

        // A change in forcing announces texts over the whole input row, all 32 cells here, even
        // though only input 1 changed. Showing the same forcing again announces nothing.
        frame.ShowForcing(0x1, 0);
        QCOMPARE(testing_ui::announcedCells(spy, Qt::DisplayRole), allInputs);
        spy.clear();
        frame.ShowForcing(0x1, 0);
        QCOMPARE(spy.count(), 0);
    }

    void clickOnAnOutputAsksForTheOppositeOfWhatIsShown()
    {
        ConnectedBoard board;
        TFrameIODisplayLocal frame;

        // 0x10 is output 5. The click sends the opposite of what the frame shows, not of what the
        // board holds, so SetOutput(5, 0) is expected.
        frame.ShowStates(0, 0x10); // output 5 shown on, whatever the board says
        board.clearTrace();
        frame.actOnCell(5, 2);
        QCOMPARE(board.calls(), QStringList{QStringLiteral("_ORBA_SetOutput(5, 0) = 1")});

        frame.ShowStates(0, 0);
        board.clearTrace();
        frame.actOnCell(5, 2);
        QCOMPARE(board.calls(), QStringList{QStringLiteral("_ORBA_SetOutput(5, 1) = 1")});
        // The virtual board now has output 5 on. The cell itself stays off until a later
        // ShowStates call.
        QCOMPARE(orba2sim_get_outputs(), 0x10u);
        // The display waits for the next poll.
        QCOMPARE(colour(frame, 5, 2), kOutputOff);

        // A real click on the cell of output 32 reaches the same handler.
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        board.clearTrace();
        // A real left click at the centre of output 32 must end in the same SetOutput call. The
        // board's mask then gains bit 31 (0x80000010), and the forcing menu stays hidden.
        QTest::mouseClick(frame.grid()->viewport(), Qt::LeftButton, {}, centreOf(frame, 32, 2));
        QCOMPARE(board.calls(), QStringList{QStringLiteral("_ORBA_SetOutput(32, 1) = 1")});
        QCOMPARE(orba2sim_get_outputs(), 0x80000010u);
        QVERIFY(!frame.forcingMenu()->isVisible());
    }

    void clicksElsewhereDoNothing()
    {
        ConnectedBoard board;
        TFrameIODisplayLocal frame;
        board.clearTrace();
        for (const QPoint& cell :
             {QPoint(0, 0), QPoint(0, 1), QPoint(0, 2), QPoint(7, 0), QPoint(33, 2), QPoint(-1, -1)}) {
            frame.actOnCell(cell.x(), cell.y());
            QVERIFY(!frame.forcingMenu()->isVisible());
        }
        QCOMPARE(board.calls(), QStringList());
    }

    void clickOnAnInputSelectsItAndPopsUpTheMenu()
    {
        ConnectedBoard board;
        TFrameIODisplayLocal frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        board.clearTrace();

        // Moves the current cell to output 5 (row 2, column 5) first, so that the next step can
        // show actOnCell moving it to input 9.
        frame.grid()->setCurrentIndex(frame.grid()->model()->index(2, 5));
        frame.actOnCell(9, 1);
        QTRY_VERIFY(frame.forcingMenu()->isVisible());
        QCOMPARE(frame.grid()->currentIndex(), frame.grid()->model()->index(1, 9));
        frame.forcingMenu()->hide();

        QTest::mouseClick(frame.grid()->viewport(), Qt::LeftButton, {}, centreOf(frame, 7, 1));
        QTRY_VERIFY(frame.forcingMenu()->isVisible());
        QCOMPARE(frame.grid()->currentIndex().row(), 1);
        QCOMPARE(frame.grid()->currentIndex().column(), 7);
        // A click on an input attaches the menu to the grid as well as showing it. Opening the
        // menu must not call the board.
        QVERIFY(frame.isForcingMenuAttached());
        QCOMPARE(board.calls(), QStringList()); // opening the menu sends nothing
        frame.forcingMenu()->hide();
    }

    void forcingMenuItems()
    {
        TFrameIODisplayLocal frame;
        // The menu object is named PopupMenuForcage. It holds seven actions, including the
        // separator N1, and the object names are checked exactly as they are spelled.
        QMenu* menu = frame.findChild<QMenu*>(QStringLiteral("PopupMenuForcage"));
        QVERIFY(menu != nullptr);
        QStringList names;
        QStringList captions;
        for (const QAction* item : menu->actions()) {
            names << item->objectName();
            captions << (item->isSeparator() ? QStringLiteral("-") : item->text());
        }
        QCOMPARE(names, (QStringList{"Pasdefocrage", "Forcage0", "Forcage1", "N1", "Aucunforcage", "Toutforcer0",
                                     "Toutforcer1"}));
        QCOMPARE(captions,
                 (QStringList{QStringLiteral("Pas de forçage"), QStringLiteral("Forçage à 0"),
                              QStringLiteral("Forçage à 1"), QStringLiteral("-"), QStringLiteral("Aucun forçage"),
                              QStringLiteral("Tout forçer à 0"), QStringLiteral("Tout forçer à 1")}));
    }

    // Right click: an input cell gets selected and the menu opens as the
    // grid's context menu; anywhere else the menu is taken away.
    void rightClickOpensTheMenuOnInputsOnly()
    {
        TFrameIODisplayLocal frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QWidget* viewport = frame.grid()->viewport();
        // Sends a context-menu event at a cell's centre straight to the viewport, carrying both
        // the local and the global position, the way a right click would.
        const auto rightClick = [&](int col, int row) {
            const QPoint p = centreOf(frame, col, row);
            QContextMenuEvent event(QContextMenuEvent::Mouse, p, viewport->mapToGlobal(p));
            QApplication::sendEvent(viewport, &event);
        };

        rightClick(12, 1);
        QTRY_VERIFY(frame.forcingMenu()->isVisible());
        QCOMPARE(frame.grid()->currentIndex().column(), 12);
        QCOMPARE(frame.grid()->currentIndex().row(), 1);
        frame.forcingMenu()->hide();

        for (const QPoint& cell : {QPoint(12, 2), QPoint(0, 1), QPoint(12, 0)}) {
            rightClick(cell.x(), cell.y());
            // A right click on an output, on a title or on a number detaches the menu. qWait(20)
            // leaves time for the menu to appear by mistake before the check.
            QVERIFY(!frame.isForcingMenuAttached());
            QTest::qWait(20);
            QVERIFY2(!frame.forcingMenu()->isVisible(),
                     qPrintable(QStringLiteral("cell %1, %2").arg(cell.x()).arg(cell.y())));
            rightClick(12, 1); // attached again before the next try
            QTRY_VERIFY(frame.forcingMenu()->isVisible());
            frame.forcingMenu()->hide();
        }
    }

    void forcingActions_data()
    {
        // reads marks the single-input actions, which read the masks back from the board before
        // writing them. The whole-row actions write without reading.
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<int>("input");
        QTest::addColumn<uint>("board0");
        QTest::addColumn<uint>("board1");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<uint>("written0");
        QTest::addColumn<uint>("written1");
        QTest::addColumn<QString>("nextPollTexts");

        const QString none(32, QLatin1Char('.'));
        QTest::newRow("force input 3 to 1 while forced to 0")
            << "Forcage1" << 3 << 0x4u << 0u << true << 0u << 0x4u << QString(none).replace(2, 1, QStringLiteral("1"));
        QTest::newRow("force input 1 to 0 while forced to 1")
            << "Forcage0" << 1 << 0u << 0x1u << true << 0x1u << 0u << QString(none).replace(0, 1, QStringLiteral("0"));
        // Forcing input 2 to 1 with board masks 0x10 and 0x20 clears bit 0x2 from force0, which
        // stays 0x10, and sets it in force1, which becomes 0x22. Afterwards input 2 shows "1",
        // input 5 shows "0" and input 6 shows "1".
        QTest::newRow("force input 2 to 1, others kept") << "Forcage1" << 2 << 0x10u << 0x20u << true << 0x10u << 0x22u
                                                         << QString(none).replace(1, 1, "1").replace(4, 2, "01");
        // Releasing input 32 clears bit 31 in both masks: 0x80000001 becomes 0x1 and 0x80000000
        // becomes 0. Only input 1 then shows "0".
        QTest::newRow("release input 32 forced in both masks")
            << "Pasdefocrage" << 32 << 0x80000001u << 0x80000000u << true << 0x1u << 0u
            << QString(none).replace(0, 1, QStringLiteral("0"));
        QTest::newRow("no input forced") << "Aucunforcage" << 5 << 0x5u << 0x6u << false << 0u << 0u << none;
        QTest::newRow("all inputs to 0") << "Toutforcer0" << 5 << 0u << 0x6u << false << 0xFFFFFFFFu << 0u
                                         << QString(32, QLatin1Char('0'));
        QTest::newRow("all inputs to 1") << "Toutforcer1" << 5 << 0x5u << 0u << false << 0u << 0xFFFFFFFFu
                                         << QString(32, QLatin1Char('1'));
    }

    void forcingActions()
    {
        QFETCH(QString, actionName);
        QFETCH(int, input);
        QFETCH(uint, board0);
        QFETCH(uint, board1);
        QFETCH(bool, reads);
        QFETCH(uint, written0);
        QFETCH(uint, written1);
        QFETCH(QString, nextPollTexts);

        ConnectedBoard board;
        TFrameIODisplayLocal frame;
        // The board and the frame start with the same masks, as they would after a poll.
        setBoardForcing(board0, board1);
        frame.ShowForcing(board0, board1);
        const QString textsBefore = inputTexts(frame);
        frame.selectForForcing(input, 1);
        board.clearTrace();

        action(frame, qPrintable(actionName))->trigger();

        QStringList expected;
        // The trace expects an optional read that returns both masks, then two separate
        // one-register writes, register 40 before register 41.
        if (reads)
            expected << QStringLiteral("_ORBA_CustomCommand(2, 40, 2, &) = 1 -> %1 %2")
                            .arg(int32_t(board0))
                            .arg(int32_t(board1));
        expected << QStringLiteral("_ORBA_CustomCommand(0, 40, 1, &) = 1")
                 << QStringLiteral("_ORBA_CustomCommand(0, 41, 1, &) = 1");
        QCOMPARE(board.calls(), expected);
        QCOMPARE(uint(orba2sim_get_register(40)), written0);
        QCOMPARE(uint(orba2sim_get_register(41)), written1);

        // The texts change with the next poll, not before.
        QCOMPARE(inputTexts(frame), textsBefore);
        // Stands in for the next poll by showing what the board now holds.
        frame.ShowForcing(uint32_t(orba2sim_get_register(40)), uint32_t(orba2sim_get_register(41)));
        QCOMPARE(inputTexts(frame), nextPollTexts);
    }

    void forcingActionsNeedAnInputSelected_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("row");
        QTest::newRow("nothing selected") << -1 << -1;
        QTest::newRow("output cell") << 5 << 2;
        QTest::newRow("title of the inputs") << 0 << 1;
        QTest::newRow("number cell") << 4 << 0;
    }

    void forcingActionsNeedAnInputSelected()
    {
        QFETCH(int, col);
        QFETCH(int, row);
        ConnectedBoard board;
        TFrameIODisplayLocal frame;
        setBoardForcing(0x3, 0x4);
        // The menu is attached to input 7 first. Moving the current cell afterwards checks that
        // every action looks at the current selection rather than at the cell the menu was opened
        // for.
        frame.selectForForcing(7, 1); // the menu is attached, then
        frame.grid()->setCurrentIndex(frame.grid()->model()->index(row, col));
        board.clearTrace();
        for (const char* name : kActionNames) {
            action(frame, name)->trigger();
            QVERIFY2(board.calls().isEmpty(), name);
        }
        // Because no action reached the board, the forcing registers keep the values written at
        // the start.
        QCOMPARE(orba2sim_get_register(40), 0x3);
        QCOMPARE(orba2sim_get_register(41), 0x4);
    }

    // Once the menu is open, a real click on an output moves the selection
    // away from the inputs, and the forcing actions no longer apply.
    void outputClickTakesTheSelectionAwayFromInputs()
    {
        ConnectedBoard board;
        TFrameIODisplayLocal frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // Selects input 4 for forcing, then really clicks output 4. The click moves the current
        // cell to the output row, so even Toutforcer1, which does not read, must send nothing.
        frame.selectForForcing(4, 1);
        QTest::mouseClick(frame.grid()->viewport(), Qt::LeftButton, {}, centreOf(frame, 4, 2));
        board.clearTrace();
        action(frame, "Toutforcer1")->trigger();
        QCOMPARE(board.calls(), QStringList());
    }

    void failedMaskReadWritesNothing()
    {
        ConnectedBoard board;
        TFrameIODisplayLocal frame;
        frame.selectForForcing(3, 1);
        // With CustomCommand set to fail, each single-input action makes only its read call, and
        // no writes follow the failed read.
        orba2sim_set_fail("_ORBA_CustomCommand", 1);
        for (const char* name : {"Pasdefocrage", "Forcage0", "Forcage1"}) {
            const int before = orba2sim_call_count("_ORBA_CustomCommand");
            action(frame, name)->trigger();
            QVERIFY2(orba2sim_call_count("_ORBA_CustomCommand") == before + 1, name); // the read only
        }
        orba2sim_set_fail("_ORBA_CustomCommand", 0);
    }

    // Only 1 means the masks were read; any other answer is not trusted.
    void maskReadAnsweringOtherThanOneWritesNothing()
    {
        struct FakeDriver {
            // Swaps the driver's CustomCommand entry point for fakeCustomCommand. The destructor
            // puts the saved pointer back, even when a failed QVERIFY returns early.
            decltype(_ORBA_CustomCommand) saved = _ORBA_CustomCommand;
            FakeDriver() { _ORBA_CustomCommand = fakeCustomCommand; }
            ~FakeDriver() { _ORBA_CustomCommand = saved; }
        } fake;
        TFrameIODisplayLocal frame;
        frame.selectForForcing(3, 1);
        // Results of 0, 2 and -1 must all stop the writes.
        for (int32_t result : {0, 2, -1}) {
            gReadResult = result;
            gWrites.clear();
            action(frame, "Forcage1")->trigger();
            QVERIFY2(gWrites.empty(), qPrintable(QString::number(result)));
        }
        gReadResult = 1;
        gWrites.clear();
        action(frame, "Forcage1")->trigger();
        // The fake read returns 0x0F and 0xF0. Forcing input 3 (bit 0x4) to 1 clears that bit in
        // force0 (0x0F becomes 0x0B) and sets it in force1 (0xF0 becomes 0xF4).
        const std::vector<std::pair<int32_t, int32_t>> expected{{40, 0x0B}, {41, 0xF4}};
        QVERIFY(gWrites == expected);
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot as a test. Slots ending in _data
// supply the rows for the test of the same name.
QTEST_MAIN(FrameIODisplayTest)
#include "frame_io_display_test.moc"
