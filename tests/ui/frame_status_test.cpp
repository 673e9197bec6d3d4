// The status lamps: which bit lights which lamp, what each row is called and
// hinted, and that an unchanged word repaints nothing.

#include "test_fixtures.h"
#include "ui/frame_status.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QSet>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <vector>

namespace {

// Picks the word a lamp reads: a lamp marked S follows the first argument of UpdateStatus, one
// marked E follows the second.
enum Word { S, E };

// One lamp as the documentation sheet gives it; the lamp cell is at (row, column), its label sits
// in the next column (column + 1), and the hint is the tooltip expected over either cell.
struct ExpectedLamp {
    int row;
    int column; // lamp column: 0 (left half) or 2 (right half)
    Word word;
    // Bit index, 0 to 31, read from the chosen word as (word >> bit) & 1.
    int bit;
    const char* label;
    const char* hint;
};

// What the technician reads on the board's documentation sheet.
const std::vector<ExpectedLamp> kLamps = {
    {0, 0, S, 7, "Enable", "B7 registre status"},
    {1, 0, S, 10, "Origine", "B10 registre status"},
    {2, 0, S, 12, "Palpage", "B12 registre status"},
    {3, 0, S, 19, "Attente Entrée", "B19 registre status"},
    {4, 0, S, 14, "Ecriture EEPROM", "B14 registre status"},
    {5, 0, S, 5, "Buffer vide", "B5 registre status"},
    {6, 0, S, 17, "Sur-Vitesse", "non renseigné"},
    {7, 0, S, 0, "Interpol. X", "Status B0"},
    {8, 0, S, 1, "Interpol. Y", "Status B1"},
    {9, 0, S, 2, "Interpol. Z", "Status B2"},
    {10, 0, S, 3, "Interpol. A", "Status B3"},
    {11, 0, S, 4, "Interpol. B", "Status B4"},
    {12, 0, S, 27, "Limite X", "B27 registre status"},
    {13, 0, S, 28, "Limite Y", "B28 registre status"},
    {14, 0, S, 29, "Limite Z", "B29 registre status"},
    {15, 0, S, 30, "Limite A", "B30 registre status"},
    {16, 0, S, 31, "Limite B", "B31 registre status"},
    {17, 0, E, 7, "Basic Running", "B7 registre status étendu"},
    {18, 0, E, 5, "Basic TX Overrun", "B5 registre status étendu"},
    {19, 0, E, 6, "Basic RX Overrun", "B6 registre status étendu"},
    {20, 0, E, 16, "Modbus Received", "non renseigné"},
    {21, 0, E, 17, "User Prm changed", "stsBit(49) or IsMBPrmChanged"},
    {22, 0, E, 9, "Receipe changed", "stsBit(41)"},
    {0, 2, S, 8, "Verrouillée", "B8 registre status"},
    {1, 2, S, 11, "Erreur Origine", "B11 registre status"},
    {2, 2, S, 13, "Erreur Palpage", "B13 registre status"},
    {3, 2, S, 20, "Timeout Entrée", "B20 registre status"},
    {4, 2, S, 15, "Erreur EEPROM", "B15 registre status"},
    {5, 2, S, 6, "Buffer gelé", "B6 registre status"},
    {6, 2, S, 21, "THC Activé", "B21 registre status"},
    {7, 2, S, 22, "Move. X", "B22 registre status"},
    {8, 2, S, 23, "Move. Y", "B23 registre status"},
    {9, 2, S, 24, "Move. Z", "B24 registre status"},
    {10, 2, S, 25, "Move. A", "B25 registre status"},
    {11, 2, S, 26, "Move. B", "B26 registre status"},
    {12, 2, E, 0, "Sens X+", "B0 registre status étendu"},
    {13, 2, E, 1, "Sens Y+", "B1 registre status étendu"},
    {14, 2, E, 2, "Sens Z+", "B2 registre status étendu"},
    {15, 2, E, 3, "Sens A+", "B3 registre status étendu"},
    {16, 2, E, 4, "Sens B+", "B4 registre status étendu"},
    {17, 2, E, 18, "Homing X", "stsBit(50) - B18 registre status étendu"},
    {18, 2, E, 19, "Home X Error", "stsBit(51) - B19 registre status étendu"},
    {19, 2, E, 20, "Homing Y", "stsBit(52) - B20 registre status étendu"},
    {20, 2, E, 21, "Home Y Error", "stsBit(53) - B21 registre status étendu"},
    {21, 2, E, 22, "Homing Z", "stsBit(54) - B22 registre status étendu"},
    {22, 2, E, 23, "Home Z Error", "stsBit(55) - B23 registre status étendu"},
    {23, 2, E, 24, "Homing A", "stsBit(56) - B24 registre status étendu"},
    {24, 2, E, 25, "Home A Error", "stsBit(57) - B25 registre status étendu"},
    {25, 2, E, 26, "Homing B", "stsBit(58) - B26 registre status étendu"},
    {26, 2, E, 27, "Home B Error", "stsBit(59) - B27 registre status étendu"},
};

// Expected background of a lit lamp; kGrey is the background of an unlit one once painted.
const QColor kRed(255, 0, 0);
const QColor kGrey(239, 239, 239);

// Only the "Enable" lamp (status bit 7) is inverted: it is red while the bit is clear and grey
// once the bit is set.
bool litWhenClear(const ExpectedLamp& lamp)
{
    return lamp.word == S && lamp.bit == 7;
}

// Reads the model directly, so an invalid QVariant means the cell was never painted rather than
// painted with some colour.
QVariant background(const QTableView* grid, int row, int column)
{
    return grid->model()->data(grid->model()->index(row, column), Qt::BackgroundRole);
}

// Empty both for labels not yet written and for lamp cells, which never carry text.
QString display(const QTableView* grid, int row, int column)
{
    return grid->model()->data(grid->model()->index(row, column), Qt::DisplayRole).toString();
}

// Failure text for QVERIFY2, e.g. "Enable (row 0, column 0)".
QString describe(const ExpectedLamp& lamp)
{
    return QStringLiteral("%1 (row %2, column %3)").arg(QString::fromUtf8(lamp.label)).arg(lamp.row).arg(lamp.column);
}

using testing_ui::CellSet; // (row, column)

// The (row, column) cells of every lamp of one word, to compare with the cells a dataChanged
// announced; kLamps gives 29 cells for S and 21 for E.
CellSet lampCells(Word word)
{
    CellSet cells;
    for (const ExpectedLamp& lamp : kLamps)
        if (lamp.word == word)
            cells.insert({lamp.row, lamp.column});
    return cells;
}

} // namespace

// Each slot builds its own TFrameStatus, so no state from one case reaches the next.
class FrameStatusTest : public QObject {
    Q_OBJECT

private:
    // Tall enough for all 32 rows, so every cell has a place under the mouse.
    void showWhole(TFrameStatus& frame)
    {
        // 32 rows of 17 px plus 8 spare gives 552 px; 260 px is wider than the two 17 px lamp
        // columns and two 100 px label columns together.
        frame.resize(260, 32 * 17 + 8);
        frame.show();
        // Waits until the frame is on screen so visualRect and the mouse positions taken from it
        // use the grid's shown geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
    }

    // visualRect is in viewport coordinates, the same ones GrilleStatusMouseMove takes.
    QPoint centreOf(const TFrameStatus& frame, int row, int column)
    {
        return frame.grid()->visualRect(frame.grid()->model()->index(row, column)).center();
    }

    // Calls the move handler directly rather than through an event;
    // realMouseMoveSetsTheHintThatShows covers the event path.
    void moveTo(TFrameStatus& frame, int row, int column)
    {
        const QPoint p = centreOf(frame, row, column);
        frame.GrilleStatusMouseMove(p.x(), p.y());
    }

private slots:
    void gridHasItsNameAndShape()
    {
        TFrameStatus frame;
        // Looked up by object name rather than through grid(), so the name "GrilleStatus" itself
        // is checked.
        QTableView* grid = frame.findChild<QTableView*>(QStringLiteral("GrilleStatus"));
        QVERIFY(grid != nullptr);
        // Four columns: left lamp, left label, right lamp, right label.
        QCOMPARE(grid->model()->columnCount(), 4);
        QCOMPARE(grid->model()->rowCount(), 32);
        for (int row = 0; row < 32; ++row)
            QCOMPARE(grid->rowHeight(row), 17);
        QCOMPARE(grid->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    // Nothing is drawn before the first update; the first update lays out
    // the columns, writes the labels and paints the lamps of every word that
    // differs from its start value, so a status word of 0 stays unpainted.
    void firstUpdateWritesLabelsAndPaintsOnlyChangedWords()
    {
        TFrameStatus frame;
        QTableView* grid = frame.grid();
        for (const ExpectedLamp& lamp : kLamps) {
            QVERIFY(display(grid, lamp.row, lamp.column + 1).isEmpty());
            QVERIFY(!background(grid, lamp.row, lamp.column).isValid());
        }
        // Widths are only set by the first UpdateStatus, so before it column 0 must not already be
        // 17.
        QVERIFY(grid->columnWidth(0) != 17);

        // The status word starts at 0, so its lamps stay unpainted, "Enable" included; the
        // extended lamps come out grey, so that word's start value is not 0.
        frame.UpdateStatus(0, 0);

        QCOMPARE(grid->columnWidth(0), 17);
        QCOMPARE(grid->columnWidth(1), 100);
        QCOMPARE(grid->columnWidth(2), 17);
        QCOMPARE(grid->columnWidth(3), 100);
        for (const ExpectedLamp& lamp : kLamps) {
            QCOMPARE(display(grid, lamp.row, lamp.column + 1), QString::fromUtf8(lamp.label));
            QVERIFY2(display(grid, lamp.row, lamp.column).isEmpty(), qPrintable(describe(lamp)));
            const QVariant colour = background(grid, lamp.row, lamp.column);
            if (lamp.word == S)
                QVERIFY2(!colour.isValid(), qPrintable(describe(lamp)));
            else
                QCOMPARE(colour.value<QColor>(), kGrey);
        }

        // 0x80 is bit 7 alone: "Enable" turns grey because it is inverted, every other status lamp
        // is grey, and the extended lamps keep their grey.
        frame.UpdateStatus(0x80, 0);
        for (const ExpectedLamp& lamp : kLamps)
            QVERIFY2(background(grid, lamp.row, lamp.column).value<QColor>() == kGrey, qPrintable(describe(lamp)));

        // Status now differs from 0x80, so its lamps repaint: "Enable" red with bit 7 clear, the
        // rest grey.
        frame.UpdateStatus(0, 0);
        QCOMPARE(background(grid, 0, 0).value<QColor>(), kRed); // "Enable"
        QCOMPARE(background(grid, 0, 2).value<QColor>(), kGrey);
        QCOMPARE(frame.lastStatus(), 0u);
        QCOMPARE(frame.lastExtStatus(), 0u);
    }

    // Each single bit of each word lights exactly its own lamp (or, for
    // "Enable", darkens it) and leaves the other word's lamps as they were.
    void eachBitDrivesExactlyItsLamp()
    {
        TFrameStatus frame;
        QTableView* grid = frame.grid();
        // Fixed words for the side not being swept, with both set and clear bits, so lit and unlit
        // lamps on the idle word are checked; 0x0F0F0F0F has bit 7 clear, so "Enable" stays red
        // while E is swept.
        const uint32_t otherStatus = 0x0F0F0F0Fu;
        const uint32_t otherExt = 0x00FF00F0u;
        // Set first so that the first swept value is a change from what the frame holds.
        frame.UpdateStatus(otherStatus, otherExt);

        for (Word word : {S, E}) {
            for (int bit = 0; bit < 32; ++bit) {
                // One bit only; status bits 9, 16 and 18 have no lamp, so for them every status
                // lamp is grey and only "Enable" is red.
                const uint32_t value = 1u << bit;
                if (word == S)
                    frame.UpdateStatus(value, otherExt);
                else
                    frame.UpdateStatus(otherStatus, value);

                for (const ExpectedLamp& lamp : kLamps) {
                    // What the lamp's word holds right now: the swept value for the swept word,
                    // otherwise the fixed pattern.
                    const uint32_t shown = lamp.word == word ? value : lamp.word == S ? otherStatus : otherExt;
                    const bool bitSet = (shown >> lamp.bit) & 1u;
                    // Red when the bit's state differs from the lamp's inversion flag: "Enable"
                    // with bit 7 set gives true == true, so grey.
                    const QColor expected = bitSet != litWhenClear(lamp) ? kRed : kGrey;
                    const QColor actual = background(grid, lamp.row, lamp.column).value<QColor>();
                    QVERIFY2(actual == expected, qPrintable(QStringLiteral("%1 with %2 bit %3")
                                                                .arg(describe(lamp))
                                                                .arg(word == S ? "status" : "extended")
                                                                .arg(bit)));
                }
            }
        }
    }

    void unchangedWordRepaintsNothingAndChangedWordRepaintsAllItsLamps()
    {
        TFrameStatus frame;
        frame.UpdateStatus(0x1234, 0x5678);
        // Attached after the first update, so only the later calls are counted.
        QSignalSpy spy(frame.grid()->model(), &QAbstractItemModel::dataChanged);

        frame.UpdateStatus(0x1234, 0x5678);
        // Identical words must emit no dataChanged at all, not even one with unchanged colours.
        QCOMPARE(spy.count(), 0);

        // One changed bit still repaints every lamp of its word, no other.
        frame.UpdateStatus(0x1235, 0x5678);
        // 0x1234 to 0x1235 flips only bit 0, yet all 29 status lamps must be announced and none of
        // the 21 extended ones.
        QCOMPARE(testing_ui::announcedCells(spy, Qt::BackgroundRole), lampCells(S));
        spy.clear();

        frame.UpdateStatus(0x1235, 0x5679);
        QCOMPARE(testing_ui::announcedCells(spy, Qt::BackgroundRole), lampCells(E));
        spy.clear();

        frame.UpdateStatus(0, 0);
        // Both words change, so all 50 lamp cells are announced together.
        QCOMPARE(testing_ui::announcedCells(spy, Qt::BackgroundRole), lampCells(S) | lampCells(E));
        QVERIFY(testing_ui::announcedCells(spy, Qt::DisplayRole).isEmpty()); // labels are written once
    }

    // One row per lamp, named by its label, so a failure names the lamp.
    void hintOfEveryLampRow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("lampColumn");
        QTest::addColumn<QString>("hint");
        for (const ExpectedLamp& lamp : kLamps)
            QTest::newRow(lamp.label) << lamp.row << lamp.column << QString::fromUtf8(lamp.hint);
    }

    // Checks the lamp cell and its label, which must give the same hint.
    void hintOfEveryLampRow()
    {
        QFETCH(int, row);
        QFETCH(int, lampColumn);
        QFETCH(QString, hint);
        TFrameStatus frame;
        showWhole(frame);
        frame.UpdateStatus(0, 0);

        for (int column : {lampColumn, lampColumn + 1}) {
            // A known wrong text, so the compare proves the move wrote the hint.
            frame.grid()->setToolTip(QStringLiteral("stale"));
            frame.GrilleStatusMouseMove(-5, -5); // leave any cell first
            moveTo(frame, row, column);
            QCOMPARE(frame.grid()->toolTip(), hint);
            // hintCol/hintRow hold the cell the hint was last chosen for.
            QCOMPARE(frame.hintCol(), column);
            QCOMPARE(frame.hintRow(), row);
        }
    }

    void hintChangesOnlyWhenTheCellChanges()
    {
        TFrameStatus frame;
        showWhole(frame);
        frame.UpdateStatus(0, 0);
        // 999999 is the remembered cell before any move, so the first move over a real cell counts
        // as a change.
        QCOMPARE(frame.hintCol(), 999999);
        QCOMPARE(frame.hintRow(), 999999);

        moveTo(frame, 5, 1);
        QCOMPARE(frame.grid()->toolTip(), QStringLiteral("B5 registre status"));

        // Moving inside the same cell leaves everything alone.
        frame.grid()->setToolTip(QStringLiteral("untouched"));
        const QRect cell = frame.grid()->visualRect(frame.grid()->model()->index(5, 1));
        // One pixel inside the cell's top-left corner is still cell (5, 1), so the hint must not
        // be rewritten.
        frame.GrilleStatusMouseMove(cell.left() + 1, cell.top() + 1);
        QCOMPARE(frame.grid()->toolTip(), QStringLiteral("untouched"));

        // Label to lamp is another cell, with the same text.
        moveTo(frame, 5, 0);
        QCOMPARE(frame.hintCol(), 0);
        QCOMPARE(frame.grid()->toolTip(), QStringLiteral("B5 registre status"));

        // Outside the cells: remembered as (-1, -1), the hint text stays.
        const int pastLastColumn = frame.grid()->columnViewportPosition(3) + 100 + 5;
        frame.GrilleStatusMouseMove(pastLastColumn, cell.center().y());
        QCOMPARE(frame.hintCol(), -1);
        QCOMPARE(frame.hintRow(), -1);
        QCOMPARE(frame.grid()->toolTip(), QStringLiteral("B5 registre status"));

        // Coming back to a cell after leaving sets its hint again.
        frame.grid()->setToolTip(QStringLiteral("stale"));
        // (-1, -1) differs from (5, 0), so this move is a change and writes the hint again.
        moveTo(frame, 5, 0);
        QCOMPARE(frame.grid()->toolTip(), QStringLiteral("B5 registre status"));
    }

    void rowsWithoutALampGetABlankHint_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("hint");
        // Row 23 still has a right-hand lamp, yet its left label gets the blank " ": the hint
        // depends on the half, not just the row.
        QTest::newRow("left label, row 23") << 23 << 1 << QStringLiteral(" ");
        QTest::newRow("left lamp, row 26") << 26 << 0 << QStringLiteral(" ");
        // Row 26 holds the last right-hand lamp, so its hint is still the full one; row 27 on that
        // side is blank.
        QTest::newRow("right lamp, row 26") << 26 << 2 << QStringLiteral("stsBit(59) - B27 registre status étendu");
        QTest::newRow("right label, row 27") << 27 << 3 << QStringLiteral(" ");
        QTest::newRow("left lamp, row 31") << 31 << 0 << QStringLiteral(" ");
        QTest::newRow("right lamp, row 31") << 31 << 2 << QStringLiteral(" ");
    }

    void rowsWithoutALampGetABlankHint()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, hint);
        TFrameStatus frame;
        showWhole(frame);
        frame.UpdateStatus(0, 0);
        // Starting on (0, 0) makes the next move always a change of cell, so a hint is written for
        // it.
        moveTo(frame, 0, 0);
        moveTo(frame, row, column);
        QCOMPARE(frame.grid()->toolTip(), hint);
    }

    // The handler is reached by real mouse moves over the grid, and the
    // tooltip the platform shows is the grid's hint.
    void realMouseMoveSetsTheHintThatShows()
    {
        TFrameStatus frame;
        showWhole(frame);
        frame.UpdateStatus(0, 0);
        QWidget* viewport = frame.grid()->viewport();
        // Row 2, column 3 is the label of "Erreur Palpage", bit 13 of the status word.
        const QPoint p = centreOf(frame, 2, 3);

        // Sent to the viewport, the widget that receives the grid's mouse events, with no button
        // held.
        QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QCOMPARE(frame.hintCol(), 3);
        QCOMPARE(frame.grid()->toolTip(), QStringLiteral("B13 registre status"));

        // A ToolTip help event makes Qt show the widget's toolTip text; QTRY_COMPARE waits because
        // the tooltip can appear after the event returns.
        QHelpEvent help(QEvent::ToolTip, p, viewport->mapToGlobal(p));
        QApplication::sendEvent(viewport, &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("B13 registre status"));
        // Hidden so the tooltip does not stay up into later cases.
        QToolTip::hideText();
    }
};

// QTEST_MAIN here builds a QApplication, which widget classes like TFrameStatus need.
QTEST_MAIN(FrameStatusTest)
#include "frame_status_test.moc"
