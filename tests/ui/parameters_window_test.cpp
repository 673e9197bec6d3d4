// The parameters window against the virtual board: what a showing reads and
// shows, what the selected cell says, and what OK, Cancel, the factory
// reload and the parameter file send to the board.

#include "ui/parameters_window.h"

#include "board/entry_points.h"
#include "orba2_sim_control.h"
#include "params/parameter_catalogue.h"
#include "params/parameter_file.h"
#include "support/exchange.h"
#include "test_fixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using testing_ui::MessageRecorder;
using testing_ui::VirtualBoard;

namespace {

// Grid column of the "Value" cells; the header check below expects "Value" at this index. Typing,
// OK and the label all act on this column.
constexpr int kValue = TFormParametersArray::ColValue;

// Grid rows and catalogue entries share one index, so grid row 10 is the catalogue entry for board
// parameter 37. at() throws std::out_of_range rather than reading past the table.
const params::TParameterInfo& catalogueRow(int row)
{
    return ParameterTable.at(size_t(row));
}

// The virtual board, connected as the main window leaves it.
class ConnectedBoard : public VirtualBoard {
public:
    // Connecting and then clearing the trace keeps _ORBA_Connect out of every test's expected call
    // list, so a trace holds only what the window itself did.
    explicit ConnectedBoard(const char* scenario = nullptr) : VirtualBoard(scenario)
    {
        board::driverCall(_ORBA_Connect, 0);
        clearTrace();
    }
};

// Builds one line of the board trace for a write. Verify is always 1 and the timeout 1000, as the
// window sends them; result 1 is an accepted write and 0 a refused one.
QString writeCall(int32_t number, int32_t value, int result = 1)
{
    return QStringLiteral("_ORBA_WriteParameter(%1, %2, 1, 1000) = %3").arg(number).arg(value).arg(result);
}

// A stand-in for the parameter write that asks for the stop at the n-th call.
decltype(_ORBA_WriteParameter) gRealWriteParameter = nullptr;
// Counts down the writes still to pass before the stop is asked for; zero or below means no stop
// is pending.
int gStopAtWrite = 0;

int32_t stoppingWrite(int32_t number, int32_t value, int32_t verify, int32_t timeout)
{
    // Pre-decrement makes the n-th call the one that stops: with 120, calls 1 to 119 leave the
    // count above zero. Later calls push it below zero, so it never reaches zero again.
    if (--gStopAtWrite == 0)
        support::stopExchanges();
    // The write that asked for the stop still reaches the board, which is why the stopped-load
    // test expects exactly 120 writes in the trace.
    return gRealWriteParameter(number, value, verify, timeout);
}

// The window reads and writes this same path, since its messages are expected to quote it
// verbatim.
QString parameterFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ORBA2Prms.ini");
}

// WriteOnly truncates any earlier content. On a failed open, QVERIFY records the failure and
// returns from this helper only, not from the calling test.
void writeParameterFile(const QByteArray& text)
{
    QFile file(parameterFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Returns an empty array both for a missing file and for one that can't be opened, such as a
// directory at that path.
QByteArray parameterFileText()
{
    QFile file(parameterFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test builds its own board and window through start(); init() and cleanup() give every test
// a fresh message recorder and no parameter file.
class ParametersWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MessageRecorder> messages_;
    std::unique_ptr<ConnectedBoard> board_;
    std::unique_ptr<TFormParametersArray> window_;

    // The board is created before the window, so the window always meets an already connected
    // board. The constructor itself makes no board call, as the first test's full trace shows.
    void start(const char* scenario = nullptr)
    {
        board_ = std::make_unique<ConnectedBoard>(scenario);
        window_ = std::make_unique<TFormParametersArray>();
    }

    // Shows the window and forgets what showing it cost, read errors included.
    void showWindow()
    {
        // processEvents lets anything the showing queued run first, so the reads and any
        // read-error box are cleared rather than carried into the test's own checks.
        window_->show();
        QCoreApplication::processEvents();
        board_->clearTrace();
        messages_->clear();
    }

    template <typename T>
    T* child(const char* name) const
    {
        return testing_ui::findControl<T>(window_.get(), name);
    }

    QTableWidget* grid() const { return child<QTableWidget>("StringGrid1"); }
    // Assumes every cell already holds an item; a cell without one would dereference null.
    QString cell(int row, int column) const { return grid()->item(row, column)->text(); }
    void setCell(int row, int column, const QString& text) { grid()->item(row, column)->setText(text); }
    QString label() const { return child<QLabel>("LabelValue")->text(); }

    // Matching on the name plus "(" keeps one entry from matching another whose name merely begins
    // with it.
    QStringList callsTo(const QString& entry) const
    {
        QStringList found;
        for (const QString& call : board_->calls())
            if (call.startsWith(entry + QLatin1Char('(')))
                found << call;
        return found;
    }

    // Gives every parameter row its default in the grid, so OK has something to send.
    void fillValuesWithDefaults()
    {
        // Section rows are skipped, just as OK skips them, so every value OK converts is a valid
        // decimal.
        for (int row = 0; row < params::kParameterRowCount; ++row)
            if (!catalogueRow(row).isSection())
                setCell(row, kValue, QString::number(catalogueRow(row).defaultValue));
    }

    // The program's own parameter file, when one sits beside the test.
    QByteArray keptFile_;
    // Kept apart from keptFile_ because an empty file and a missing one both read back as an empty
    // array.
    bool hadFile_ = false;

private slots:
    // The tests use the real location beside the executable; a file someone
    // saved there from the program built in the same folder is put back.
    void initTestCase()
    {
        // Saved once before any test runs, because init() deletes the file before each test.
        hadFile_ = QFile::exists(parameterFile());
        keptFile_ = parameterFileText();
    }

    void cleanupTestCase()
    {
        // When no file existed at the start, the one the tests left behind has already been
        // removed by cleanup().
        if (hadFile_)
            writeParameterFile(keptFile_);
    }

    void init()
    {
        messages_ = std::make_unique<MessageRecorder>();
        QFile::remove(parameterFile());
    }

    void cleanup()
    {
        // The window is destroyed before the board it talks to, and the recorder last, so any box
        // raised on teardown still has a recorder.
        window_.reset();
        board_.reset();
        messages_.reset();
        QFile::remove(parameterFile());
        // remove() does not delete a directory that a test created at the file's path; rmdir does,
        // and it simply fails when nothing is there.
        QDir().rmdir(parameterFile());
    }

    void aShowingReadsEveryCataloguedParameterAndShowsIt()
    {
        // Scenario keys are board parameter numbers: parameter 3 shows in grid row 4 as 12000,
        // parameter 37 in row 10 as -1, and parameter 139 in row 117 as 2500.
        start("[parameters]\n37=-1\n139=2500\n96=-9999999\n3=12000\n");
        QCOMPARE(window_->windowTitle(), QStringLiteral("Paramètres Orbalink V2"));
        // Before its first showing, the label holds 61 dashes.
        QCOMPARE(label(), QString(61, QLatin1Char('-')));
        window_->show();

        QStringList expected;
        // A showing reads each non-section row once, in catalogue order, and makes no other call;
        // each expected value is whatever the simulator holds for that number.
        for (int row = 0; row < params::kParameterRowCount; ++row)
            if (!catalogueRow(row).isSection())
                expected << QStringLiteral("_ORBA_ReadParameter(%1, &) = 1 -> %2")
                                .arg(catalogueRow(row).number)
                                .arg(orba2sim_get_parameter(catalogueRow(row).number));
        QCOMPARE(board_->calls(), expected);
        QVERIFY(messages_->messages().empty());

        QCOMPARE(grid()->rowCount(), 118);
        QCOMPARE(grid()->columnCount(), 8);
        const QStringList headers = {"N°", "ID", "Name", "Value", "Unit", "Mini.", "Maxi.", "Description"};
        for (int column = 0; column < 8; ++column)
            QCOMPARE(grid()->horizontalHeaderItem(column)->text(), headers[column]);
        QVERIFY(!grid()->verticalHeader()->isVisible());
        QCOMPARE(grid()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        // Column 0 holds the grid row's own index. Row 10 shows -1 although its range is 0 to 1,
        // so a showing displays values as read, without clamping.
        const QList<QStringList> rows = {
            {"3", "------------", "DEPLACEMENTS", "0", "--", "0", "100000", "--"},
            {"4", "EE_DEFAULT_SPEED", "Default nominal speed", "12000", "Hz", "0", "100000", "Default nominal speed"},
            {"10", "EE_ASENS", "Sens rotation A", "-1", "", "0", "1", "Adjust A axes rotation direction"},
            {"38", "------------", "LIMIT SWITCH", "0", "--", "0", "0", "--"},
            {"63", "EE_OUTPUT_SET_NC_READY", "Output Set Board Ready", "0", "", "0", "-1",
             "Output seted when board is ready (unlocked)"},
            {"77", "LIMITEX_ZONE1", "Pos. X limite zone 1", "-9999999", "%", "-9999999", "9999999", "Limite zone 1"},
            {"84", "EE_THC_FMAX", "", "0", "Hz", "0", "100000", "Vitesse maxi du THC"},
            {"117", "EE_SGVMIN", "", "2500", "", "0", "250000", "Vitesse minimum detection décrochage (Hz)"},
        };
        for (const QStringList& expectedRow : rows) {
            const int row = expectedRow[0].toInt();
            for (int column = 0; column < 8; ++column)
                QCOMPARE(cell(row, column), expectedRow[column]);
        }
        // Every column keeps at least its nominal width.
        const int widths[] = {32, 175, 175, 80, 28, 63, 75, 392};
        for (int column = 0; column < 8; ++column)
            QVERIFY(grid()->columnWidth(column) >= widths[column]);
    }

    void everyShowingReadsTheBoardAgain()
    {
        start();
        window_->show();
        // The text typed here is lost because the next showing reads the board again and
        // overwrites the cell.
        setCell(10, kValue, QStringLiteral("1")); // typed, never sent
        window_->hide();
        orba2sim_set_parameter(139, 777);
        window_->show();
        QCOMPARE(cell(10, kValue), QStringLiteral("0"));
        QCOMPARE(cell(117, kValue), QStringLiteral("777"));
        // The read also updates the shared catalogue entry, not only the grid text.
        QCOMPARE(catalogueRow(117).value, 777);
    }

    void aReadFailureStopsReadingSaysWhereAndLeavesNoStaleValue()
    {
        // The board knows parameters 0..99 only: catalogue row 37 (parameter 128) is refused.
        start("[board]\nparameter_count=100\n[parameters]\n3=12000\n");
        window_->show();
        QCOMPARE(callsTo(QStringLiteral("_ORBA_ReadParameter")).last(),
                 QStringLiteral("_ORBA_ReadParameter(128, &) = 0"));
        // QTRY_COMPARE polls until the box appears. The box names grid row 37, not board parameter
        // 128.
        QTRY_COMPARE(messages_->texts(), QStringList{QStringLiteral("Erreur lecture du paramètre N°37")});
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Erreur"));
        // Rows read before the failure keep their values. The failed row and every row after it
        // are emptied, while section rows keep their fixed "0".
        QCOMPARE(cell(4, kValue), QStringLiteral("12000"));
        QCOMPARE(cell(36, kValue), QStringLiteral("0"));
        QCOMPARE(cell(37, kValue), QString());
        QCOMPARE(cell(38, kValue), QStringLiteral("0")); // a section row
        QCOMPARE(cell(117, kValue), QString());

        // A later showing that cannot read at all shows no value it read before,
        // and OK cannot send one back.
        window_->hide();
        // From here on, the next showing fails at its very first read, as the message naming row 0
        // shows.
        orba2sim_set_fail("_ORBA_ReadParameter", 1);
        messages_->clear();
        window_->show();
        QTRY_COMPARE(messages_->texts(), QStringList{QStringLiteral("Erreur lecture du paramètre N°0")});
        QCOMPARE(cell(4, kValue), QString());
        board_->clearTrace();
        messages_->clear();
        // BitBtn1Click is OK. The empty cell in row 0 fails conversion, so nothing is written and
        // the window stays open.
        window_->BitBtn1Click();
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("Invalid format for parameter N°0")});
        QVERIFY(callsTo(QStringLiteral("_ORBA_WriteParameter")).isEmpty());
        QVERIFY(window_->isVisible());
    }

    // Value cells show the number in decimal and hex; any other column shows the row's board
    // parameter number. Section row 3 reports 9999.
    void theLabelDescribesTheSelectedCell_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("valueText"); // typed in the row's "Value" cell first, unless null
        QTest::addColumn<QString>("expected");
        QTest::newRow("section value") << 3 << kValue << QString() << "Decimal = 0   //    Hexa = 0";
        QTest::newRow("section name") << 3 << 2 << QString() << "ID Value = 9999";
        QTest::newRow("board number, not row") << 10 << 1 << QString() << "ID Value = 37";
        QTest::newRow("description column") << 117 << 7 << QString() << "ID Value = 139";
        // -1 is shown in hex as its 32-bit two's-complement form.
        QTest::newRow("minus one") << 10 << kValue << "-1"
                                   << "Decimal = -1   //    Hexa = FFFFFFFF";
        // A "$" prefix marks hex: 0x3D090 is 3*65536 + 0xD090 = 196608 + 53392 = 250000.
        QTest::newRow("hexadecimal typed") << 117 << kValue << "$3D090"
                                           << "Decimal = 250000   //    Hexa = 3D090";
        // Empty text and text that doesn't parse both leave the label empty rather than showing a
        // stale number.
        QTest::newRow("empty") << 4 << kValue << ""
                               << "";
        QTest::newRow("not a number") << 4 << kValue << "12a"
                                      << "";
    }

    void theLabelDescribesTheSelectedCell()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, valueText);
        QFETCH(QString, expected);
        start();
        showWindow();
        // A null valueText keeps the value as read, while "" is not null and types an empty cell.
        if (!valueText.isNull())
            setCell(row, kValue, valueText);
        // Moving the current cell is what refreshes the label.
        grid()->setCurrentCell(row, column);
        QCOMPARE(label(), expected);
    }

    void onlyValueCellsOfParametersTakeTyping()
    {
        start();
        showWindow();
        QWidget* viewport = grid()->viewport();

        // A digit typed on a name goes into the row's "Value".
        grid()->setCurrentCell(10, 2);
        QTest::keyClicks(viewport, QStringLiteral("7"));
        QCOMPARE(grid()->currentRow(), 10);
        QCOMPARE(grid()->currentColumn(), kValue);
        auto* typed = qobject_cast<QLineEdit*>(grid()->indexWidget(grid()->currentIndex()));
        QVERIFY(typed != nullptr);
        QCOMPARE(typed->text(), QStringLiteral("7"));
        QCOMPARE(cell(10, 2), QStringLiteral("Sens rotation A"));
        // Escape drops the open edit so that it doesn't carry into the next case.
        QTest::keyClick(typed, Qt::Key_Escape);

        // A section row has nothing to send: the digit goes to the next "Value".
        grid()->setCurrentCell(3, kValue);
        QTest::keyClicks(viewport, QStringLiteral("7"));
        QCOMPARE(grid()->currentRow(), 4);
        QCOMPARE(cell(3, kValue), QStringLiteral("0"));
        QTest::keyClick(grid()->indexWidget(grid()->currentIndex()), Qt::Key_Escape);

        grid()->setCurrentCell(10, kValue);
        QTest::keyClicks(viewport, QStringLiteral("1"));
        auto* editor = qobject_cast<QLineEdit*>(grid()->indexWidget(grid()->currentIndex()));
        QVERIFY(editor != nullptr);
        QTest::keyClicks(editor, QStringLiteral("5"));
        // The cell only takes the committed text after the event loop turns, hence the
        // QTRY_COMPARE below.
        QTest::keyClick(editor, Qt::Key_Return); // the view takes the text on its next turn
        QTRY_COMPARE(cell(10, kValue), QStringLiteral("15"));
        // The label follows what was typed.
        QCOMPARE(label(), QStringLiteral("Decimal = 15   //    Hexa = F"));
    }

    void okWritesEveryParameterRowInOrderAndHides()
    {
        start("[parameters]\n3=12000\n");
        showWindow();
        setCell(10, kValue, QStringLiteral("1"));
        // "$100" is hex for 256, which OK writes to parameter 139.
        setCell(117, kValue, QStringLiteral("$100"));
        setCell(3, kValue, QStringLiteral("section rows are not read")); // never converted
        QTest::mouseClick(child<QPushButton>("BitBtn1"), Qt::LeftButton);

        QStringList expected;
        for (int row = 0; row < params::kParameterRowCount; ++row) {
            const params::TParameterInfo& info = catalogueRow(row);
            if (info.isSection())
                continue;
            // Row 10 and row 117 carry the typed values; row 4 carries the 12000 read from
            // parameter 3; every other parameter row carries the 0 the simulator held. OK writes
            // them all in catalogue order, with verify 1 and timeout 1000.
            const int32_t value = row == 10 ? 1 : row == 117 ? 256 : row == 4 ? 12000 : 0;
            expected << writeCall(info.number, value);
        }
        QCOMPARE(board_->calls(), expected);
        QCOMPARE(orba2sim_get_parameter(37), 1);
        QCOMPARE(orba2sim_get_parameter(139), 256);
        QVERIFY(messages_->messages().empty());
        QVERIFY(!window_->isVisible());
    }

    void anInvalidValueStopsOkBeforeAnyWrite_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        // The error names the grid row (10), not the board number (37).
        QTest::newRow("row index, not board number") << 10 << "abc";
        QTest::newRow("first row, empty") << 0 << "";
        QTest::newRow("last row, decimals") << 117 << "1.5";
        // 4294967296 is 2^32 and fits in no 32-bit integer, signed or unsigned.
        QTest::newRow("out of range") << 50 << "4294967296";
    }

    void anInvalidValueStopsOkBeforeAnyWrite()
    {
        QFETCH(int, row);
        QFETCH(QString, text);
        start();
        showWindow();
        setCell(row, kValue, text);
        window_->BitBtn1Click();
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("Invalid format for parameter N°%1").arg(row)});
        // A format error's caption is "Error", while board failures use "Erreur".
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Error"));
        QVERIFY(callsTo(QStringLiteral("_ORBA_WriteParameter")).isEmpty());
        QVERIFY(window_->isVisible());
    }

    void aRefusedWriteStopsOkAndSaysWhich()
    {
        start("[board]\nparameter_count=100\n");
        showWindow();
        // With every row holding a valid default, the first failure can only be the board's
        // refusal.
        fillValuesWithDefaults();
        window_->BitBtn1Click();
        const QStringList writes = callsTo(QStringLiteral("_ORBA_WriteParameter"));
        QCOMPARE(writes.last(), writeCall(128, 0, 0));
        // Parameter 3 sits in row 4 and received its catalogue default before the refusal, which
        // aborts OK without rolling anything back.
        QCOMPARE(writes.size(), 36);                // rows 0..37 less the sections 3 and 13
        QCOMPARE(orba2sim_get_parameter(3), 10000); // rows before the refusal stay written
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("Erreur écriture du paramètre N°37")});
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Erreur"));
        QVERIFY(window_->isVisible());
    }

    void aValueStillBeingTypedIsWrittenByOk()
    {
        start();
        showWindow();
        grid()->setCurrentCell(10, kValue);
        // The keystroke opens an editor holding "1" that has not been committed yet. Clicking OK
        // still writes that pending text.
        QTest::keyClicks(grid()->viewport(), QStringLiteral("1"));
        QVERIFY(grid()->indexWidget(grid()->currentIndex()) != nullptr);
        QTest::mouseClick(child<QPushButton>("BitBtn1"), Qt::LeftButton);
        QCOMPARE(orba2sim_get_parameter(37), 1);
        QVERIFY(!window_->isVisible());
    }

    void cancelAndEscapeHideWithoutWriting()
    {
        start();
        showWindow();
        setCell(10, kValue, QStringLiteral("1"));
        // BitBtn2 is Cancel.
        QTest::mouseClick(child<QPushButton>("BitBtn2"), Qt::LeftButton);
        QVERIFY(!window_->isVisible());

        window_->show();
        grid()->setCurrentCell(10, 2);
        // The current cell is a name cell with no editor open, so Escape reaches the window and
        // hides it.
        QTest::keyClick(grid(), Qt::Key_Escape);
        QVERIFY(!window_->isVisible());
        QVERIFY(callsTo(QStringLiteral("_ORBA_WriteParameter")).isEmpty());
        // Parameter 37 still holds the simulator's 0, not the typed 1.
        QCOMPARE(orba2sim_get_parameter(37), 0);
    }

    void factoryReloadAsksThenWritesEveryDefault()
    {
        start("[parameters]\n3=1\n37=1\n139=5\n");
        showWindow();
        window_->Button1Click(); // answered No
        QCOMPARE(messages_->texts(),
                 QStringList{QStringLiteral("Confirmez-vous le chargement des paramètres usine ?")});
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Confirmation"));
        QCOMPARE(messages_->messages().front().buttons, support::MessageButtons::YesNo);
        // Declining the confirmation makes no board call at all.
        QVERIFY(board_->calls().isEmpty());

        messages_->clear();
        // The queued Yes answers the next box, so the second click proceeds.
        messages_->queueAnswer(support::MessageAnswer::Yes);
        window_->Button1Click();
        QStringList expected;
        for (int row = 0; row < params::kParameterRowCount; ++row) {
            const params::TParameterInfo& info = catalogueRow(row);
            if (info.isSection())
                continue;
            // Each default is both written to the board and shown in the grid.
            expected << writeCall(info.number, info.defaultValue);
            QCOMPARE(cell(row, kValue), QString::number(info.defaultValue));
        }
        QCOMPARE(board_->calls(), expected);
        QCOMPARE(orba2sim_get_parameter(3), 10000);
        QCOMPARE(orba2sim_get_parameter(75), 100000);
        QCOMPARE(messages_->texts().last(), QStringLiteral("Chargement terminé"));
        QCOMPARE(messages_->messages().back().caption, QStringLiteral("Confirmation"));
        // Unlike OK, the factory reload leaves the window open.
        QVERIFY(window_->isVisible());
    }

    void aRefusedFactoryWriteStopsAndTheGridShowsWhatReachedTheBoard()
    {
        start("[board]\nparameter_count=100\n[parameters]\n3=1\n");
        // With 100 parameters, the read of row 37 (parameter 128) fails, so row 4 shows the
        // scenario's 1 and later rows are empty.
        showWindow(); // reading stops at row 37 too
        QCOMPARE(cell(4, kValue), QStringLiteral("1"));
        messages_->queueAnswer(support::MessageAnswer::Yes);
        window_->Button1Click();
        QCOMPARE(callsTo(QStringLiteral("_ORBA_WriteParameter")).last(), writeCall(128, 0, 0));
        QCOMPARE(messages_->texts().last(), QStringLiteral("Erreur écriture du paramètre N°37"));
        QCOMPARE(messages_->messages().back().caption, QStringLiteral("Erreur"));
        // Row 4 now shows the default that reached the board. Row 117, never written nor read,
        // stays empty.
        QCOMPARE(orba2sim_get_parameter(3), 10000);
        QCOMPARE(cell(4, kValue), QStringLiteral("10000"));
        QCOMPARE(cell(117, kValue), QString());
    }

    void saveWritesParameters0To399BesideTheExecutable()
    {
        // Saving covers board numbers 0 to 399, not just the catalogue rows, and reads each one
        // exactly once.
        start("[parameters]\n0=-5\n250=123456\n399=42\n");
        showWindow();
        window_->ButtonSauvegardeClick();
        QVERIFY(messages_->messages().empty());
        QCOMPARE(callsTo(QStringLiteral("_ORBA_ReadParameter")).size(), 400);

        // trimmed() drops the final newline. The 401 lines are the section header plus one key per
        // parameter.
        const QList<QByteArray> lines = parameterFileText().trimmed().split('\n');
        QCOMPARE(lines.size(), 401);
        QCOMPARE(lines[0], QByteArray("[Parametres ORBA2]"));
        // Keys follow numeric order, and values are written in signed decimal.
        for (int n = 0; n < 400; ++n)
            QCOMPARE(lines[n + 1],
                     "PRM_" + QByteArray::number(n) + "=" + QByteArray::number(orba2sim_get_parameter(n)));
        QCOMPARE(lines[1], QByteArray("PRM_0=-5"));
        QCOMPARE(lines[251], QByteArray("PRM_250=123456"));
        // The busy cursor set during saving has been removed again.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // A zero saved for a parameter the board lacks would reach the next,
    // larger board loaded from the file.
    // Parameters 0-99 from this board beside 100-399 from another one would
    // be a backup of no board: the file is left byte for byte, and a box
    // says which parameters were not read.
    void saveThatDidNotReadEveryParameterLeavesTheFileAlone()
    {
        // This file has another section and keys out of order; byte-for-byte equality shows a
        // failed save rewrites nothing.
        const QByteArray before("[Atelier]\nmachine=3\n[Parametres ORBA2]\nPRM_150=77\nPRM_5=1\n");
        writeParameterFile(before);
        start("[board]\nparameter_count=100\n[parameters]\n5=9\n");
        showWindow();
        window_->ButtonSauvegardeClick();
        QCOMPARE(parameterFileText(), before);
        // The unread parameters 100 to 399 are named as a single span.
        QCOMPARE(messages_->texts(),
                 QStringList{QStringLiteral("Les paramètres N°100-399 n'ont pas pu être lus : le fichier %1 n'a pas "
                                            "été modifié.")
                                 .arg(parameterFile())});
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Erreur"));
    }

    void saveWithoutAnswerFromTheBoardLeavesTheFileAlone()
    {
        const QByteArray before("[Parametres ORBA2]\nPRM_0=12\n");
        writeParameterFile(before);
        start();
        showWindow();
        // After this call the board no longer answers, so every read of the save fails.
        orba2sim_set_plugged(0);
        window_->ButtonSauvegardeClick();
        QCOMPARE(parameterFileText(), before);
        QCOMPARE(messages_->messages().size(), size_t(1));
        QVERIFY(messages_->texts().front().contains(parameterFile()));
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Erreur"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void loadWritesTheFileToTheBoardThenShowsTheBoard()
    {
        // CRLF endings, a "$" hex value, a non-integer and a value padded with spaces: "$200"
        // becomes 512 and " -3 " becomes -3.
        writeParameterFile("[Parametres ORBA2]\r\nPRM_37=1\r\nPRM_139=$200\r\nPRM_5=abc\r\nPRM_6= -3 \r\n");
        start("[parameters]\n5=55\n8=8\n");
        showWindow();
        window_->BitBtnChargeClick();
        // Not an integer: said, and not written; the rest is.
        QCOMPARE(
            messages_->texts(),
            QStringList{QStringLiteral("Valeur non entière dans %1 pour les paramètres N°5 : ils n'ont pas été écrits.")
                            .arg(parameterFile())});
        QCOMPARE(orba2sim_get_parameter(37), 1);
        QCOMPARE(orba2sim_get_parameter(139), 512);
        QCOMPARE(orba2sim_get_parameter(6), -3);
        // Parameter 5 keeps the board's 55. Parameter 8, absent from the file, gets the board's
        // own value written back.
        QCOMPARE(orba2sim_get_parameter(5), 55);
        QCOMPARE(orba2sim_get_parameter(8), 8); // absent: the board's own value goes back
        const QStringList writes = callsTo(QStringLiteral("_ORBA_WriteParameter"));
        // 399 writes: every number from 0 to 399 except the rejected parameter 5.
        QCOMPARE(writes.size(), 399);
        QVERIFY(writes.contains(writeCall(8, 8)));
        for (const QString& write : writes)
            QVERIFY(!write.startsWith(QStringLiteral("_ORBA_WriteParameter(5,")));
        // After the load, the grid shows what the board holds.
        QCOMPARE(cell(10, kValue), QStringLiteral("1"));
        QCOMPARE(cell(117, kValue), QStringLiteral("512"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // "Stop && Lock" during a load: it says how far it went, and the grid
    // keeps no value the board may no longer hold, so OK cannot undo the
    // part of the file that reached the board.
    void aStoppedLoadSaysHowFarItWentAndShowsNoStaleValue()
    {
        writeParameterFile("[Parametres ORBA2]\nPRM_0=7\n");
        start();
        showWindow();
        QVERIFY(!cell(10, kValue).isEmpty());
        // The stop is asked for on the 120th write, and that write still goes through.
        gStopAtWrite = 120;
        // Routes _ORBA_WriteParameter through stoppingWrite, storing the previous entry in
        // gRealWriteParameter, which stoppingWrite then calls.
        testing_ui::EntrySwap standIn(_ORBA_WriteParameter, stoppingWrite, gRealWriteParameter);
        window_->BitBtnChargeClick();
        QCOMPARE(callsTo(QStringLiteral("_ORBA_WriteParameter")).size(), 120);
        QCOMPARE(messages_->boxes(), QStringList{QStringLiteral("Erreur|Chargement des paramètres interrompu par "
                                                                "« Stop & Lock » : 120 paramètres traités sur 400.")});
        // Parameter 0 is written first, so the file's value reached the board before the stop.
        QCOMPARE(orba2sim_get_parameter(0), 7);
        // Values possibly overwritten on the board are cleared from the grid.
        QCOMPARE(cell(10, kValue), QString());
        QVERIFY(callsTo(QStringLiteral("_ORBA_ReadParameter")).size() <= 120); // no showing read after the stop
    }

    void aSavedFileLoadsBackOntoTheBoard()
    {
        // Round trip: the save captures -5 and 123456, the board is changed, and the load puts
        // both values back with no message.
        start("[parameters]\n0=-5\n250=123456\n");
        showWindow();
        window_->ButtonSauvegardeClick();
        orba2sim_set_parameter(0, 1);
        orba2sim_set_parameter(250, 2);
        window_->BitBtnChargeClick();
        QCOMPARE(orba2sim_get_parameter(0), -5);
        QCOMPARE(orba2sim_get_parameter(250), 123456);
        QVERIFY(messages_->messages().empty());
    }

    // Any of these would otherwise give every parameter its own value back
    // and look like a successful load, or never end reading.
    void loadOfWhatIsNoParameterFileSaysSoAndWritesNothing_data()
    {
        // A null array stands for a directory at the path; "" in the empty-section row is not
        // null.
        QTest::addColumn<QByteArray>("file"); // null: a directory in its place
        QTest::addColumn<QString>("said");
        QTest::newRow("no section") << QByteArray("[Parametres]\nPRM_5=1\n") << "n'a pas de section [Parametres ORBA2]";
        QTest::newRow("misspelt keys only")
            << QByteArray("[Parametres ORBA2]\nPMR_10=250\nPRM_09=1\nPRM_400=3\n") << "aucune clé PRM_0 à PRM_399";
        QTest::newRow("an empty section") << QByteArray("[Parametres ORBA2]\n") << "aucune clé PRM_0 à PRM_399";
        QTest::newRow("no integer") << QByteArray("[Parametres ORBA2]\nPRM_5=abc\n") << "aucune clé PRM_0 à PRM_399";
        // A valid file padded with 1 MiB of ';' exceeds the size limit.
        QTest::newRow("larger than 1 MiB")
            << QByteArray("[Parametres ORBA2]\nPRM_5=1\n") + QByteArray(1024 * 1024, ';') << "dépasse 1 Mio";
        QTest::newRow("a directory") << QByteArray() << "ce n'est pas un fichier ordinaire";
    }

    void loadOfWhatIsNoParameterFileSaysSoAndWritesNothing()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, said);
        if (file.isNull())
            QVERIFY(QDir().mkdir(parameterFile()));
        else
            writeParameterFile(file);
        start();
        showWindow();
        window_->BitBtnChargeClick();
        // The checks run before any board call, reads included.
        QVERIFY(board_->calls().isEmpty());
        QCOMPARE(messages_->messages().size(), size_t(1));
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Erreur"));
        QVERIFY2(messages_->texts().front().contains(said), qPrintable(messages_->texts().front()));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // A directory (or a device, a FIFO) under the file's name stays as it is.
    void saveOverWhatIsNoRegularFileSaysSoAndReplacesNothing()
    {
        QVERIFY(QDir().mkdir(parameterFile()));
        start();
        showWindow();
        window_->ButtonSauvegardeClick();
        // The directory survives the save untouched.
        QVERIFY(QFileInfo(parameterFile()).isDir());
        // No parameter is read when the target can't be written.
        QVERIFY(board_->calls().isEmpty());
        QCOMPARE(messages_->messages().size(), size_t(1));
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Erreur"));
        QVERIFY2(messages_->texts().front().contains(QStringLiteral("n'est pas un fichier ordinaire")),
                 qPrintable(messages_->texts().front()));
    }

    void writesTheBoardRefusedAreListedInOneBox()
    {
        // A file saved from a larger board, loaded into one of 300 parameters.
        writeParameterFile("[Parametres ORBA2]\nPRM_1=1\nPRM_300=5\nPRM_301=6\nPRM_399=9\n");
        start("[board]\nparameter_count=300\n");
        showWindow();
        window_->BitBtnChargeClick();
        QCOMPARE(messages_->texts(),
                 QStringList{QStringLiteral("La carte a refusé l'écriture des paramètres N°300-301, 399.")});
        QCOMPARE(orba2sim_get_parameter(1), 1);
        // Every one of the 300 board parameters is written, plus the three refused keys from the
        // file; numbers 302 to 398, absent from the file, are never tried. Refusals don't stop the
        // load.
        QCOMPARE(callsTo(QStringLiteral("_ORBA_WriteParameter")).size(), 300 + 3);
    }

    void loadWithoutAFileSaysSoAndWritesNothing()
    {
        start();
        showWindow();
        window_->BitBtnChargeClick();
        QVERIFY(callsTo(QStringLiteral("_ORBA_WriteParameter")).isEmpty());
        QCOMPARE(messages_->messages().size(), size_t(1));
        // The missing file is reported by its full path.
        QCOMPARE(messages_->texts().front(),
                 QStringLiteral("Fichier de paramètres introuvable : %1").arg(parameterFile()));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }
};

// QTEST_MAIN supplies main() with an application object. The .moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(ParametersWindowTest)
#include "parameters_window_test.moc"
