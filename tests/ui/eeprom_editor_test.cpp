// The EEPROM editor against the virtual board: the area read from its end
// when shown, the grid, the chunked write-back of what changed only, and the
// pause of the main poll around both transfers.

#include "ui/eeprom_editor.h"

#include "../common/stepping_clock.h"

#include "board/entry_points.h"
#include "orba2_sim_control.h"
#include "support/clock.h"
#include "support/exchange.h"
#include "support/poll_flags.h"
#include "test_fixtures.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using testing_ui::EntrySwap;
using testing_ui::MessageRecorder;
using testing_ui::VirtualBoard;

namespace {

// The virtual board's EEPROM holds a recognisable pattern: byte a = 7a mod 256.
uint8_t patternByte(int address)
{
    return static_cast<uint8_t>(address * 7);
}

// Writes the pattern over addresses 0 to size-1 in one call, so each test starts from known bytes;
// with size 100, address 38 holds 266 mod 256 = 10.
void fillBoardEeprom(int size)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (int a = 0; a < size; ++a)
        bytes[static_cast<size_t>(a)] = patternByte(a);
    orba2sim_set_eeprom(0, size, bytes.data());
}

uint8_t boardByte(int address)
{
    uint8_t value = 0;
    // Reads through the simulator's own accessor rather than a driver entry point, so checking a
    // byte adds no read call of its own to what callsTo() reports.
    orba2sim_get_eeprom(address, 1, &value);
    return value;
}

// Stand-ins that record what the poll flag was during each transfer and can
// fail chosen reads, then hand the call to the virtual board.
decltype(_ORBA_ReadEEPROM) gRealRead = nullptr;
decltype(_ORBA_WriteEEPROM) gRealWrite = nullptr;
decltype(_ORBA_GetSysInfo) gRealSysInfo = nullptr;
std::vector<int32_t> gPollFlagSeen;
// Address of the read chunk to fail; -1 matches no chunk, since chunk addresses are never
// negative.
int32_t gFailReadAt = -1;
// Runs before each chunk read, as the user's clicks and the timers would.
std::function<void()> gBeforeRead;
// Size that fixedSizeSysInfo reports; only anEmptyOrImplausibleSizeReadsNothing sets it.
int32_t gReportedSize = 0;

int32_t recordingRead(int32_t address, int32_t count, uint8_t* bytes)
{
    // Recorded before the hook and the failure check, so a chunk that is made to fail is still
    // counted.
    gPollFlagSeen.push_back(PollSuspended);
    if (gBeforeRead)
        gBeforeRead();
    // Returning 0 without calling the board makes this chunk fail while the others still reach it.
    if (address == gFailReadAt)
        return 0;
    return gRealRead(address, count, bytes);
}

// Runs at each chunk write, before the board gets it.
std::function<void()> gBeforeWrite;

int32_t recordingWrite(int32_t address, int32_t count, const uint8_t* bytes, int32_t verify, int32_t timeout)
{
    // Recorded before gBeforeWrite runs, so a stop raised from the hook still leaves an entry for
    // this chunk.
    gPollFlagSeen.push_back(PollSuspended);
    if (gBeforeWrite)
        gBeforeWrite();
    return gRealWrite(address, count, bytes, verify, timeout);
}

int32_t fixedSizeSysInfo(int32_t mask, int32_t* values)
{
    // Only the size query is answered here; any other mask still goes to the virtual board.
    if (mask != SYSINFO_EEPROM_SIZE)
        return gRealSysInfo(mask, values);
    values[0] = gReportedSize;
    // Returns 1 as the count of values filled in, whatever size was set, including zero or a
    // negative one.
    return 1;
}

class ConnectedBoard : public VirtualBoard {
public:
    explicit ConnectedBoard(const char* scenario) : VirtualBoard(scenario)
    {
        // Connects before the trace is cleared, so the connection's own calls never appear in what
        // the tests compare.
        board::driverCall(_ORBA_Connect, 0);
        clearTrace();
    }
};

} // namespace

class EepromEditorTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MessageRecorder> messages_;
    std::unique_ptr<ConnectedBoard> board_;
    std::unique_ptr<TFormEEPROMEditor> editor_;

    void start(int size)
    {
        // Builds a scenario text with a [board] section whose eeprom_size is the requested size;
        // for 25 this is "[board]\neeprom_size=25\n".
        const QByteArray scenario = QByteArrayLiteral("[board]\neeprom_size=") + QByteArray::number(size) + '\n';
        board_ = std::make_unique<ConnectedBoard>(scenario.constData());
        // Filled after the board is created and before the trace is cleared, so the pattern writes
        // do not show up among the editor's calls.
        fillBoardEeprom(size);
        board_->clearTrace();
        // Created last, after the board is connected and filled, so its first show reads the
        // pattern.
        editor_ = std::make_unique<TFormEEPROMEditor>();
    }

    // Looks the grid up by its object name on each call instead of keeping a pointer.
    QTableView* grid() const { return editor_->findChild<QTableView*>(QStringLiteral("StringGrid1")); }

    QString cell(int row, int column) const
    {
        const QAbstractItemModel* model = grid()->model();
        // Returns the cell's display text, which is empty for a cell past the last address.
        return model->data(model->index(row, column)).toString();
    }

    void type(int address, const QString& text)
    {
        QAbstractItemModel* model = grid()->model();
        // Address to cell: row address/10, column address%10+1, because column 0 holds the row's
        // first address; address 57 becomes row 5, column 8. A failed QVERIFY here only returns
        // from this helper, not from the test.
        QVERIFY(model->setData(model->index(address / 10, address % 10 + 1), text));
    }

    QStringList callsTo(const QString& name) const
    {
        QStringList found;
        for (const QString& call : board_->calls())
            if (call.startsWith(name))
                found << call.section(QStringLiteral(" = "), 0, 0);
        return found;
    }

    void pressOk() { editor_->findChild<QPushButton*>(QStringLiteral("BitBtnOk"))->click(); }

private slots:
    void init()
    {
        messages_ = std::make_unique<MessageRecorder>();
        PollSuspended = 0;
        gPollFlagSeen.clear();
        gFailReadAt = -1;
    }

    void cleanup()
    {
        // The editor goes first, so it never outlives the board it talks to.
        editor_.reset();
        board_.reset();
        messages_.reset();
    }

    void showingReadsTheAreaFromItsEnd_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<int>("rows");
        QTest::newRow("25 bytes") << 25 << QStringList{"_ORBA_ReadEEPROM(0, 25, &)"} << 3;
        QTest::newRow("62 bytes") << 62 << QStringList{"_ORBA_ReadEEPROM(0, 62, &)"} << 7;
        // Read from the end in chunks of up to 62: with 100 bytes, 38..99 comes first, then the 38
        // bytes 0..37; rows are the size divided by 10, rounded up.
        QTest::newRow("100 bytes") << 100 << QStringList{"_ORBA_ReadEEPROM(38, 62, &)", "_ORBA_ReadEEPROM(0, 38, &)"}
                                   << 10;
        // 130 bytes read as 68..129, then 6..67, then 0..5, giving 13 rows.
        QTest::newRow("130 bytes") << 130
                                   << QStringList{"_ORBA_ReadEEPROM(68, 62, &)", "_ORBA_ReadEEPROM(6, 62, &)",
                                                  "_ORBA_ReadEEPROM(0, 6, &)"}
                                   << 13;
    }

    void showingReadsTheAreaFromItsEnd()
    {
        QFETCH(int, size);
        QFETCH(QStringList, reads);
        QFETCH(int, rows);
        start(size);
        {
            EntrySwap swap(_ORBA_ReadEEPROM, recordingRead, gRealRead);
            editor_->show();
        }

        QCOMPARE(editor_->windowTitle(), QStringLiteral("EEPROM Data Editor"));
        QCOMPARE(callsTo("_ORBA_GetSysInfo"), QStringList{"_ORBA_GetSysInfo(128, &)"});
        QCOMPARE(callsTo("_ORBA_ReadEEPROM"), reads);
        // One entry of 1 per read chunk: the poll was paused for each one and given back
        // afterwards, as the next line checks.
        QCOMPARE(gPollFlagSeen, std::vector<int32_t>(static_cast<size_t>(reads.size()), 1));
        QCOMPARE(PollSuspended, 0);

        const QAbstractItemModel* model = grid()->model();
        QCOMPARE(model->rowCount(), rows);
        // Eleven columns: one address label followed by ten bytes.
        QCOMPARE(model->columnCount(), 11);
        for (int row = 0; row < rows; ++row)
            QCOMPARE(cell(row, 0), QString::number(row * 10));
        for (int address = 0; address < size; ++address)
            QCOMPARE(cell(address / 10, address % 10 + 1), QString::number(patternByte(address)));
        // The unused end of a partial last row holds nothing and cannot be edited.
        if (size % 10 != 0) {
            const QModelIndex unused = model->index(rows - 1, size % 10 + 1);
            QCOMPARE(model->data(unused).toString(), QString());
            QVERIFY(!(model->flags(unused) & Qt::ItemIsEditable));
        }
        // The address label in column 0 cannot be edited.
        QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(!editor_->findChild<QProgressBar*>(QStringLiteral("ProgressBarWriteData"))->isVisible());
    }

    void okWritesBackOnlyTheChunksThatChanged()
    {
        start(100);
        editor_->show();

        // Nothing changed: nothing sent, the window closes.
        pressOk();
        QVERIFY(callsTo("_ORBA_WriteEEPROM").isEmpty());
        QVERIFY(!editor_->isVisible());

        editor_->show();
        board_->clearTrace();
        // "$2C" is read as hex, 44, and "-1" is stored as 255; both fall in chunk 57..99. Address
        // 5 gets its old value back, so chunk 0..56 counts as unchanged and only one write goes
        // out.
        type(60, QStringLiteral("$2C"));
        type(61, QStringLiteral("-1"));
        type(5, QString::number(patternByte(5))); // its own value again
        {
            EntrySwap swap(_ORBA_WriteEEPROM, recordingWrite, gRealWrite);
            pressOk();
        }

        const QStringList writes = callsTo("_ORBA_WriteEEPROM");
        QCOMPARE(writes.size(), 1);
        QVERIFY2(writes[0].startsWith(QStringLiteral("_ORBA_WriteEEPROM(57, 43, <")), qPrintable(writes[0]));
        // Each write is sent with the arguments 1 and 1000 after the data, as the recorded call
        // shows.
        QVERIFY(writes[0].endsWith(QStringLiteral(">, 1, 1000)")));
        QCOMPARE(boardByte(60), uint8_t(44));
        QCOMPARE(boardByte(61), uint8_t(255));
        QCOMPARE(boardByte(59), patternByte(59));
        QCOMPARE(boardByte(99), patternByte(99));
        QCOMPARE(gPollFlagSeen, std::vector<int32_t>{1});
        QCOMPARE(PollSuspended, 0);
        QVERIFY(!editor_->isVisible());
        // A write that succeeds shows no message.
        QVERIFY(messages_->messages().empty());
    }

    void everyChunkGoesOutWhenEveryChunkChanged()
    {
        start(130);
        editor_->show();
        // One change in each of the three chunks, 0..56, 57..113 and 114..129, so all three are
        // written, the last one being 16 bytes long.
        type(0, QStringLiteral("1"));
        type(57, QStringLiteral("2"));
        type(129, QStringLiteral("3"));
        pressOk();
        const QStringList writes = callsTo("_ORBA_WriteEEPROM");
        QCOMPARE(writes.size(), 3);
        QVERIFY(writes[0].startsWith(QStringLiteral("_ORBA_WriteEEPROM(0, 57, <01")));
        QVERIFY(writes[1].startsWith(QStringLiteral("_ORBA_WriteEEPROM(57, 57, <02")));
        QVERIFY(writes[2].startsWith(QStringLiteral("_ORBA_WriteEEPROM(114, 16, <")));
        QVERIFY(writes[2].endsWith(QStringLiteral("03>, 1, 1000)")));
        // After the last chunk the progress bar shows 100.
        QCOMPARE(editor_->findChild<QProgressBar*>(QStringLiteral("ProgressBarWriteData"))->value(), 100);
    }

    void anInvalidCellStopsBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not a number") << QStringLiteral("abc");
        QTest::newRow("empty") << QString();
        QTest::newRow("above a byte") << QStringLiteral("300");
        QTest::newRow("below a signed byte") << QStringLiteral("-129");
    }

    void anInvalidCellStopsBeforeAnythingIsWritten()
    {
        QFETCH(QString, text);
        start(100);
        editor_->show();
        // The change at address 10 is valid and falls in an earlier chunk, yet it is not written
        // either: every cell is checked before the first write.
        type(10, QStringLiteral("11")); // a real change in an earlier chunk
        type(80, text);
        pressOk();

        QCOMPARE(messages_->texts(), QStringList{"Data 80 is invalid"});
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Error"));
        QVERIFY(callsTo("_ORBA_WriteEEPROM").isEmpty());
        QCOMPARE(boardByte(10), patternByte(10));
        QVERIFY(editor_->isVisible());
        // The first invalid cell, address 80 at row 8 column 1, becomes the current cell.
        QCOMPARE(grid()->currentIndex(), grid()->model()->index(8, 1));
        QCOMPARE(PollSuspended, 0);

        // Corrected, the same OK writes both changes.
        type(80, QStringLiteral("12"));
        pressOk();
        // Both changed chunks, 0..56 and 57..99, are written once the cell is corrected.
        QCOMPARE(callsTo("_ORBA_WriteEEPROM").size(), 2);
        QCOMPARE(boardByte(10), uint8_t(11));
        QCOMPARE(boardByte(80), uint8_t(12));
        QVERIFY(!editor_->isVisible());
    }

    void aFailedWriteKeepsTheWindowAndItsEdits()
    {
        start(100);
        editor_->show();
        type(3, QStringLiteral("200"));
        // The virtual board now fails every write until this is set back to 0.
        orba2sim_set_fail("_ORBA_WriteEEPROM", 1);
        pressOk();

        QCOMPARE(messages_->texts(), QStringList{"Error while transfering EEPROM data"});
        QCOMPARE(messages_->messages().front().caption, QStringLiteral("Error"));
        QVERIFY(editor_->isVisible());
        // The edit survives the failed write, so the next OK can send it again.
        QCOMPARE(cell(0, 4), QStringLiteral("200"));
        QCOMPARE(PollSuspended, 0);
        QVERIFY(!editor_->findChild<QProgressBar*>(QStringLiteral("ProgressBarWriteData"))->isVisible());

        orba2sim_set_fail("_ORBA_WriteEEPROM", 0);
        pressOk();
        QCOMPARE(boardByte(3), uint8_t(200));
        QVERIFY(!editor_->isVisible());
    }

    void aSuspendedPollStaysSuspended()
    {
        // A transfer gives the poll back in the state it found it.
        start(25);
        // Already paused before the show: the editor must leave it at 1, not clear it to 0.
        PollSuspended = 1;
        editor_->show();
        type(0, QStringLiteral("9"));
        pressOk();
        QCOMPARE(PollSuspended, 1);
        QCOMPARE(boardByte(0), uint8_t(9));
    }

    void bytesThatCouldNotBeReadAreNeverWrittenBack()
    {
        start(100);
        EntrySwap swap(_ORBA_ReadEEPROM, recordingRead, gRealRead);
        // With 100 bytes the reads go 38..99, then 0..37, so the second read is the one at address
        // 0 that fails.
        gFailReadAt = 0; // the read of bytes 0..37 fails, at every showing
        editor_->show();

        // A failed chunk raises no message; its cells show "120" and get a background colour
        // instead.
        QVERIFY(messages_->messages().empty());
        for (int address = 0; address < 38; ++address)
            QCOMPARE(cell(address / 10, address % 10 + 1), QStringLiteral("120"));
        QCOMPARE(cell(3, 9), QString::number(patternByte(38)));
        const QModelIndex unread = grid()->model()->index(0, 1);
        QVERIFY(grid()->model()->data(unread, Qt::BackgroundRole).isValid());

        // Left as they are, they are not written.
        board_->clearTrace();
        pressOk();
        QVERIFY(callsTo("_ORBA_WriteEEPROM").isEmpty());

        // A change in the same chunk sends what was read or typed, never the
        // placeholders, which would overwrite the board's real bytes.
        editor_->show();
        board_->clearTrace();
        type(40, QStringLiteral("1"));
        type(2, QStringLiteral("2"));
        pressOk();
        const QStringList writes = callsTo("_ORBA_WriteEEPROM");
        QCOMPARE(writes.size(), 2);
        // Chunk 0..56 is sent in pieces: of unread addresses 0..37 only the typed byte 2 goes out,
        // as a 1-byte write, and the read bytes 38..56 go out as 19 bytes together with address
        // 40.
        QCOMPARE(writes[0], QStringLiteral("_ORBA_WriteEEPROM(2, 1, <02>, 1, 1000)"));
        QVERIFY(writes[1].startsWith(QStringLiteral("_ORBA_WriteEEPROM(38, 19, <")));
        for (int address = 0; address < 38; ++address)
            QCOMPARE(boardByte(address), address == 2 ? uint8_t(2) : patternByte(address));
        QCOMPARE(boardByte(40), uint8_t(1));
    }

    // "Stop && Lock" during the read: the bytes not read yet are unread, so
    // OK never writes them back; during the write: the window keeps what
    // was typed, and the next OK writes it all.
    void aStoppedExchangeSaysHowFarItWentAndLosesNothing()
    {
        // The reads go 558..619, 496..557, 434..495 and so on down to 0..61.
        start(620); // ten chunks of 62, read from the end
        EntrySwap swap(_ORBA_ReadEEPROM, recordingRead, gRealRead);
        int reads = 0;
        gBeforeRead = [&] {
            // The stop is raised during the fourth read, yet that read still reaches the board, so
            // four chunks, 372..619, are read and 0..371 stay unread.
            if (++reads == 4)
                support::stopExchanges();
        };
        editor_->show();
        gBeforeRead = nullptr;
        QCOMPARE(callsTo("_ORBA_ReadEEPROM").size(), 4);
        QCOMPARE(messages_->boxes(), QStringList{QStringLiteral(
                                         "Erreur|Lecture de l'EEPROM interrompue par « Stop & Lock » : 4 blocs lus sur "
                                         "10. Les octets non lus sont en couleur et ne seront pas réécrits.")});
        // Row 61, column 10 is address 619, the last byte, from the first chunk read; cell 0,1
        // holds the unread placeholder.
        QCOMPARE(cell(61, 10), QString::number(patternByte(619)));
        QCOMPARE(cell(0, 1), QStringLiteral("120"));
        QCOMPARE(PollSuspended, 0);

        // Changes on both sides of the stop's line: only what was read or typed goes out.
        messages_->clear();
        type(0, QStringLiteral("1"));
        // Address 0 lies in write chunk 0..56 and address 600 in chunk 570..619, so two chunks
        // count as changed.
        type(600, QStringLiteral("2"));
        board_->clearTrace();
        EntrySwap writeSwap(_ORBA_WriteEEPROM, recordingWrite, gRealWrite);
        // Called on each write before it reaches the board, so the first write, of the typed byte
        // 0 alone, still goes out and the exchange stops before the second.
        gBeforeWrite = [] { support::stopExchanges(); };
        pressOk();
        gBeforeWrite = nullptr;
        QCOMPARE(callsTo("_ORBA_WriteEEPROM"), QStringList{"_ORBA_WriteEEPROM(0, 1, <01>, 1, 1000)"});
        QCOMPARE(messages_->boxes(), QStringList{QStringLiteral(
                                         "Erreur|Écriture de l'EEPROM interrompue par « Stop & Lock » : 1 blocs écrits "
                                         "sur 2. Les données de l'éditeur sont conservées.")});
        QVERIFY(editor_->isVisible());
        QCOMPARE(PollSuspended, 0);
        // The edits were kept, so this OK writes what is still outstanding.
        pressOk();
        QCOMPARE(boardByte(0), uint8_t(1));
        QCOMPARE(boardByte(600), uint8_t(2));
        // Unread and not typed, address 1 keeps the board's own value.
        QCOMPARE(boardByte(1), patternByte(1)); // unread, never written
        QVERIFY(!editor_->isVisible());
    }

    // A read over a slow link: the bar shows how far it has gone, the window
    // keeps being painted (the event loop turns), and nothing the user does
    // meanwhile starts another exchange or closes the window.
    void aLongReadShowsItsProgressAndTakesNoInput()
    {
        start(620); // ten chunks of 62
        testing_common::SteppingClock clock;
        // Each clock reading advances 60, so the editor treats every chunk as slow enough to
        // repaint and process events between chunks.
        clock.step = 60; // each chunk "takes" long enough to repaint
        support::setClock(&clock);
        EntrySwap<decltype(_ORBA_ReadEEPROM)> swap(_ORBA_ReadEEPROM, recordingRead, gRealRead);
        auto* bar = editor_->findChild<QProgressBar*>(QStringLiteral("ProgressBarWriteData"));
        int timerRuns = 0;
        QTimer timer;
        timer.setInterval(0);
        // A zero-interval timer only fires while the event loop turns, so a count above zero shows
        // that events were processed during the read.
        connect(&timer, &QTimer::timeout, [&] { ++timerRuns; });
        timer.start();
        QList<int> progress;
        gBeforeRead = [&] {
            // Records the bar's value before each chunk, or -1 if it is hidden; ten chunks of 62
            // give 0, 10, … 90.
            progress << (bar->isVisible() ? bar->value() : -1);
            // Every way of ending or starting an exchange is tried during the read; the checks
            // below show that none of them writes, closes the window or adds a read.
            pressOk();
            editor_->findChild<QPushButton*>(QStringLiteral("BitBtnCancel"))->click();
            editor_->BitBtnOkClick();
            editor_->close();
        };
        editor_->show();
        gBeforeRead = nullptr;
        support::setClock(nullptr);

        // The bar counts completed chunks out of ten, so it reads 0 before the first chunk and 90
        // before the last.
        QCOMPARE(progress, (QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
        QVERIFY(timerRuns > 0);
        QVERIFY(!bar->isVisible());
        QVERIFY(editor_->isVisible());
        // The exchanging state is over once the read has ended.
        QVERIFY(!editor_->isExchanging());
        QCOMPARE(callsTo(QStringLiteral("_ORBA_ReadEEPROM")).size(), 10);
        QVERIFY(callsTo(QStringLiteral("_ORBA_WriteEEPROM")).isEmpty());
        QCOMPARE(cell(61, 10), QString::number(patternByte(619)));
        QCOMPARE(PollSuspended, 0);

        // Once read, the window answers again.
        type(0, QStringLiteral("1"));
        pressOk();
        QCOMPARE(boardByte(0), uint8_t(1));
        QVERIFY(!editor_->isVisible());
    }

    void cancelAndTheTitleBarDiscard()
    {
        start(25);
        editor_->show();
        type(4, QStringLiteral("99"));
        editor_->findChild<QPushButton*>(QStringLiteral("BitBtnCancel"))->click();
        QVERIFY(!editor_->isVisible());

        editor_->show();
        QCOMPARE(cell(0, 5), QString::number(patternByte(4)));
        type(4, QStringLiteral("98"));
        editor_->close();
        QVERIFY(!editor_->isVisible());
        QVERIFY(callsTo("_ORBA_WriteEEPROM").isEmpty());
        QCOMPARE(boardByte(4), patternByte(4));
    }

    void anEmptyOrImplausibleSizeReadsNothing_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("reported");
        // A size of 0 reads nothing and shows no message; a negative size, or one above 1 << 20,
        // reads nothing and shows one message.
        QTest::newRow("no EEPROM") << 0 << false;
        QTest::newRow("negative") << -4 << true;
        QTest::newRow("beyond any EEPROM") << (1 << 20) + 1 << true;
    }

    void anEmptyOrImplausibleSizeReadsNothing()
    {
        QFETCH(int, size);
        QFETCH(bool, reported);
        start(25);
        editor_->show();
        // This edit from an earlier show must not survive: the OK after the new show writes
        // nothing and address 1 keeps its pattern value.
        type(1, QStringLiteral("5"));
        editor_->hide();
        board_->clearTrace();

        gReportedSize = size;
        {
            EntrySwap swap(_ORBA_GetSysInfo, fixedSizeSysInfo, gRealSysInfo);
            editor_->show();
        }

        QVERIFY(callsTo("_ORBA_ReadEEPROM").isEmpty());
        QCOMPARE(messages_->messages().size(), reported ? size_t(1) : size_t(0));
        pressOk();
        QVERIFY(callsTo("_ORBA_WriteEEPROM").isEmpty());
        QVERIFY(!editor_->isVisible());
        QCOMPARE(boardByte(1), patternByte(1));
    }

    void typingIntoACellAndPressingOk()
    {
        start(25);
        editor_->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor_.get()));
        QTableView* view = grid();
        // The cell current from the start is address 0's byte, never an
        // address label.
        QVERIFY(!view->currentIndex().isValid() || view->currentIndex() == view->model()->index(0, 1));

        // Row 1, column 3 is address 10 + 3 - 1 = 12.
        const QModelIndex target = view->model()->index(1, 3); // address 12
        view->setCurrentIndex(target);
        QVERIFY(view->editTriggers() != QAbstractItemView::NoEditTriggers);
        view->edit(target);
        auto* editorBox = view->findChild<QLineEdit*>();
        QVERIFY(editorBox != nullptr);
        editorBox->selectAll();
        // "0x7F" is read as hex, 127, like "$2C" above.
        QTest::keyClicks(editorBox, QStringLiteral("0x7F"));
        // OK takes what is still in the cell's edit box.
        pressOk();
        QCOMPARE(boardByte(12), uint8_t(0x7F));
    }
};

QTEST_MAIN(EepromEditorTest)
#include "eeprom_editor_test.moc"
