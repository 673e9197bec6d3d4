/*
 * Tests CallJournal, which keeps the last recorded driver calls as text lines and can mirror them
 * to a file, and board::driverCall, which records calls made through the entry-point table. A call
 * is recorded in two steps: begin, with the arguments and a time stamp, then finish, with the
 * result and the same argument array once the library has run. Inputs therefore show as they were
 * at begin, and outputs, after the arrow, as they are at finish. A line reaches an open file only
 * when its call, and every call begun before it, has finished, and the file is appended to.
 */
#include "board/call_journal.h"
#include "board/entry_points.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using board::CallArg;
using board::CallJournal;
using board::Entry;

// Records one call as driverCall would: arguments first, then the library
// runs (`library` may write through the pointers), then the result.
std::string record(CallJournal& journal, Entry entry, std::vector<CallArg> args, int32_t result,
                   const std::function<void()>& library = {})
{
    // Closes the list with a default CallArg, the form CallsMadeDuringACallComeAfterIt passes
    // alone for a call without arguments; 42 is the time stamp that opens every expected line.
    args.emplace_back();
    const uint64_t call = journal.begin(entry, args.data(), 42);
    if (library)
        library();
    // finish reads the same array again, so whatever `library` wrote through the pointers is what
    // appears after the arrow.
    journal.finish(call, result, args.data());
    return journal.line(call);
}

// Returns the file's whole contents, or a marker that no expected text contains when the file
// cannot be opened, so a missing file fails the comparison.
std::string fileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll().toStdString();
}

TEST(CallJournalFormat, IntegersPointersAndOutputs)
{
    CallJournal journal(16);
    // Only the first 15 of 32 slots are set; the mask argument of each call decides how many of
    // them the line shows, from all 15 down to none for a mask of 0.
    int32_t status[32] = {416, 1000, 0, 0, 0, 0, 0, 1, 6, 516, 1018, 508, 0, 0, 31};
    int32_t info[3] = {2, 14, 201};
    int32_t registers[2] = {-5, 7};
    int32_t local = 3;
    // As the cases show, a pointer argument prints as & or null, and the arrow with its outputs
    // appears only for a non-zero result through a non-null pointer that has something selected to
    // show.
    struct Case {
        Entry entry;
        std::vector<CallArg> args;
        int32_t result;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {Entry::_ORBA_SetOutput, {3, -1}, 1, "42 _ORBA_SetOutput(3, -1) = 1"},
        {Entry::_ORBA_Disconnect, {}, 0, "42 _ORBA_Disconnect() = 0"},
        {Entry::_ORBA_MoveProfileRelBuf, {10000, 0, 0, -100000, 0, 0, 2147483647}, 1,
         "42 _ORBA_MoveProfileRelBuf(10000, 0, 0, -100000, 0, 0, 2147483647) = 1"},
        {Entry::_ORBA_GetSysInfo, {76, info}, 1, "42 _ORBA_GetSysInfo(76, &) = 1 -> 2 14 201"},
        {Entry::_ORBA_GetBoardStatus, {4251391, status}, 1,
         "42 _ORBA_GetBoardStatus(4251391, &) = 1 -> 416 1000 0 0 0 0 0 1 6 516 1018 508 0 0 31"},
        // Bits 18 and 19 select nothing: the board answers the other two only.
        {Entry::_ORBA_GetBoardStatus, {0xC0003, status}, 1, "42 _ORBA_GetBoardStatus(786435, &) = 1 -> 416 1000"},
        {Entry::_ORBA_GetBoardStatus, {0, status}, 1, "42 _ORBA_GetBoardStatus(0, &) = 1"},
        // A failed call wrote nothing worth showing; a null pointer none at all.
        {Entry::_ORBA_GetBoardStatus, {3, status}, 0, "42 _ORBA_GetBoardStatus(3, &) = 0"},
        {Entry::_ORBA_GetBoardStatus, {3, static_cast<int32_t*>(nullptr)}, 0, "42 _ORBA_GetBoardStatus(3, null) = 0"},
        {Entry::_ORBA_GetOutputAll, {status}, 1, "42 _ORBA_GetOutputAll(&) = 1 -> 416"},
        {Entry::_ORBA_CustomCommand, {2, 40, 2, registers}, 1, "42 _ORBA_CustomCommand(2, 40, 2, &) = 1 -> -5 7"},
        {Entry::_ORBA_CustomCommand, {0, 41, 1, registers}, 1, "42 _ORBA_CustomCommand(0, 41, 1, &) = 1"},
        {Entry::_ORBA_MoveSpeedRelLocalBuf, {1, 500, 10, 0, 0, 0, 0, &local}, 1,
         "42 _ORBA_MoveSpeedRelLocalBuf(1, 500, 10, 0, 0, 0, 0, &) = 1 -> 3"},
        {Entry::_ORBA_MoveSpeedRelLocalBuf, {1, 500, 10, 0, 0, 0, 0, static_cast<int32_t*>(nullptr)}, 1,
         "42 _ORBA_MoveSpeedRelLocalBuf(1, 500, 10, 0, 0, 0, 0, null) = 1"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(record(journal, c.entry, c.args, c.result), c.expected);
}

TEST(CallJournalFormat, BytesAndTexts)
{
    CallJournal journal(16);
    // Bytes 0 to 79, so each hex slice reveals its offset: sent + 10 prints 0a0b0c and sent + 0x4e
    // prints 4e4f.
    uint8_t sent[80];
    for (int i = 0; i < 80; ++i)
        sent[i] = static_cast<uint8_t>(i);
    uint8_t received[3] = {};
    uint8_t eeprom[4] = {0x01, 0x02, 0xfe, 0xff};
    // Only the first and the last of the twelve bytes are non-zero, so a dump that dropped or
    // reordered bytes would not match.
    uint8_t bits[12] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    const uint8_t* noBytes = nullptr;
    std::string first57;
    // Two hex digits per byte for bytes 0 to 56, high nibble first: the prefix that the 60-byte
    // write is cut to before "...".
    for (int i = 0; i < 57; ++i)
        first57 += "0123456789abcdef"[i >> 4], first57 += "0123456789abcdef"[i & 15];

    // Text arguments print quoted, with quote and backslash escaped and the newline as \x0a, while
    // é passes unchanged; a negative byte count prints an empty <>.
    struct Case {
        Entry entry;
        std::vector<CallArg> args;
        int32_t result;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {Entry::_ORBA_WriteEEPROM, {16, 3, static_cast<const uint8_t*>(sent + 10), 1, 100}, 1,
         "42 _ORBA_WriteEEPROM(16, 3, <0a0b0c>, 1, 100) = 1"},
        // More than the library takes in one call: shown cut.
        {Entry::_ORBA_WriteEEPROM, {0, 60, static_cast<const uint8_t*>(sent), 1, 100}, 0,
         "42 _ORBA_WriteEEPROM(0, 60, <" + first57 + "...>, 1, 100) = 0"},
        {Entry::_ORBA_WriteEEPROM, {0, -4, static_cast<const uint8_t*>(sent), 1, 100}, 0,
         "42 _ORBA_WriteEEPROM(0, -4, <>, 1, 100) = 0"},
        {Entry::_ORBA_WriteEEPROM, {0, 3, noBytes, 1, 100}, 0, "42 _ORBA_WriteEEPROM(0, 3, null, 1, 100) = 0"},
        {Entry::_ORBA_PushPulsesData, {2, static_cast<const uint8_t*>(sent + 0x4e)}, 1,
         "42 _ORBA_PushPulsesData(2, <4e4f>) = 1"},
        {Entry::_ORBA_ReadEEPROM, {0, 4, eeprom}, 1, "42 _ORBA_ReadEEPROM(0, 4, &) = 1 -> <0102feff>"},
        {Entry::_ORBA_MBControl, {1, bits}, 1, "42 _ORBA_MBControl(1, &) = 1 -> <800000000000000000000001>"},
        {Entry::_ORBA_MBControl, {0, bits}, 1, "42 _ORBA_MBControl(0, &) = 1"},
        {Entry::_ORBA_ParametersDlg, {1, 1, 1, "Réglages \"A\\B\"\n"}, 0,
         "42 _ORBA_ParametersDlg(1, 1, 1, \"Réglages \\\"A\\\\B\\\"\\x0a\") = 0"},
        {Entry::_ORBA_ParametersDlg, {1, 1, 1, static_cast<const char*>(nullptr)}, 0,
         "42 _ORBA_ParametersDlg(1, 1, 1, null) = 0"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(record(journal, c.entry, c.args, c.result), c.expected);

    // The chip link: three bytes out, three back.
    const uint8_t word[3] = {0x0e, 0x00, 0x10};
    // The lambda fills `received` while the call is open, so the three bytes after the arrow are
    // the ones read at finish.
    EXPECT_EQ(record(journal, Entry::_ORBA_ExtSPIControl, {3, word, received}, 1,
                     [&] { std::memcpy(received, "\xaa\x08\x00", 3); }),
              "42 _ORBA_ExtSPIControl(3, <0e0010>, &) = 1 -> <aa0800>");

    // The console packet is shown as sent, although the library answers in
    // the same buffer.
    uint8_t console[64] = {1, 3};
    // console's first bytes change to 00 ff inside the call, yet the argument still shows 0103, so
    // the input was copied at begin; both dumps show two bytes of the 64-byte buffer.
    EXPECT_EQ(
        record(journal, Entry::_ORBA_BasicControl, {1, console}, 1, [&] { console[0] = 0x00, console[1] = 0xff; }),
        "42 _ORBA_BasicControl(1, <0103>) = 1 -> <00ff>");
}

TEST(CallJournalFormat, LargeRecordsKeepEveryValue)
{
    // Four slots for the four records of each round, so the second round lands on the same slots
    // and must replace their stored blocks in full.
    CallJournal journal(4);
    int32_t status[21];
    int32_t registers[256];
    std::string statusText = "42 _ORBA_GetBoardStatus(8388607, &) = 1 ->";
    // 21 status values and 256 registers, all different, so a cut or stale block would change the
    // text.
    for (int i = 0; i < 21; ++i)
        status[i] = -1000 * i, statusText += " " + std::to_string(-1000 * i);
    std::string registersText = "42 _ORBA_CustomCommand(2, 0, 256, &) = 1 ->";
    for (int i = 0; i < 256; ++i)
        registers[i] = i * 7, registersText += " " + std::to_string(i * 7);
    // A 300-character title, expected back whole with no cut.
    const std::string title(300, 'x');

    // Each goes round the ring twice, so that stored blocks are also reused.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(record(journal, Entry::_ORBA_GetBoardStatus, {0x7FFFFF, status}, 1), statusText);
        EXPECT_EQ(record(journal, Entry::_ORBA_CustomCommand, {2, 0, 256, registers}, 1), registersText);
        EXPECT_EQ(record(journal, Entry::_ORBA_ParametersDlg, {1, 0, 1, title.c_str()}, 1),
                  "42 _ORBA_ParametersDlg(1, 0, 1, \"" + title + "\") = 1");
        EXPECT_EQ(record(journal, Entry::_ORBA_SetOutput, {1, 1}, 1), "42 _ORBA_SetOutput(1, 1) = 1");
    }
}

TEST(CallJournalRing, KeepsTheLastCallsAndForgetsOnClear)
{
    // 12 calls into 5 slots keep calls 7 to 11: first() is the oldest number held and end() is one
    // past the newest, and numbers keep counting after the ring wraps.
    CallJournal journal(5);
    for (int i = 0; i < 12; ++i)
        record(journal, Entry::_ORBA_SetOutput, {i, 1}, i % 3 == 0 ? 0 : 1);
    ASSERT_EQ(journal.first(), 7u);
    ASSERT_EQ(journal.end(), 12u);
    for (uint64_t call = 7; call < 12; ++call) {
        EXPECT_EQ(journal.line(call),
                  "42 _ORBA_SetOutput(" + std::to_string(call) + ", 1) = " + (call % 3 == 0 ? "0" : "1"));
        EXPECT_EQ(journal.resultOf(call), call % 3 == 0 ? 0 : 1);
        EXPECT_EQ(journal.entryOf(call), Entry::_ORBA_SetOutput);
    }
    // A call that has left the ring gives an empty line and Entry::Count as its entry.
    EXPECT_EQ(journal.line(6), "");
    EXPECT_EQ(journal.entryOf(6), Entry::Count);

    // clear leaves first() equal to end(), and the next call is then the only one held.
    journal.clear();
    EXPECT_EQ(journal.first(), journal.end());
    record(journal, Entry::_ORBA_Connect, {0}, 1);
    EXPECT_EQ(journal.end() - journal.first(), 1u);
    EXPECT_EQ(journal.line(journal.first()), "42 _ORBA_Connect(0) = 1");
}

// A library dialog runs its own event loop, whose ticks call the library
// again before the dialog's call returns: the dialog keeps its place first,
// in the ring and in the file, as in the library's trace.
TEST(CallJournalRing, CallsMadeDuringACallComeAfterIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.txt"));
    CallJournal journal(8);
    ASSERT_EQ(journal.openFile(path), QString());
    std::vector<CallArg> dialog = {CallArg()};
    // begin alone already gives a line, with ? for the result until finish.
    const uint64_t outer = journal.begin(Entry::_ORBA_UserMBBitDlg, dialog.data(), 10);
    EXPECT_EQ(journal.line(outer), "10 _ORBA_UserMBBitDlg() = ?");
    // The nested SetOutput finishes first, yet nothing is written to the file while the dialog's
    // call is still open.
    record(journal, Entry::_ORBA_SetOutput, {2, 0}, 1);
    EXPECT_EQ(fileText(path), "");
    // Finishing the outer call writes both lines, outer first, and the nested call is numbered
    // outer + 1.
    journal.finish(outer, 0, dialog.data());
    EXPECT_EQ(fileText(path), "10 _ORBA_UserMBBitDlg() = 0\n42 _ORBA_SetOutput(2, 0) = 1\n");
    EXPECT_EQ(journal.line(outer + 1), "42 _ORBA_SetOutput(2, 0) = 1");
}

TEST(CallJournalFile, EveryLineIsInTheFileOnceTheCallReturns)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.txt"));
    {
        // A line from an earlier run, so the test can see that openFile appends rather than
        // truncates.
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier run\n");
    }
    CallJournal journal(8);
    record(journal, Entry::_ORBA_Connect, {0}, 1);
    ASSERT_EQ(journal.openFile(path), QString());
    // What was held already goes first; the file is appended to.
    EXPECT_EQ(fileText(path), "earlier run\n42 _ORBA_Connect(0) = 1\n");
    // Each line is in the file by the time record returns, with no separate flush.
    record(journal, Entry::_ORBA_SetOutput, {7, 1}, 0);
    EXPECT_EQ(fileText(path), "earlier run\n42 _ORBA_Connect(0) = 1\n42 _ORBA_SetOutput(7, 1) = 0\n");
    // Effacer empties the window, not the file.
    journal.clear();
    record(journal, Entry::_ORBA_SetOutput, {8, 1}, 1);
    EXPECT_EQ(fileText(path),
              "earlier run\n42 _ORBA_Connect(0) = 1\n42 _ORBA_SetOutput(7, 1) = 0\n42 _ORBA_SetOutput(8, 1) = 1\n");
    // After closeFile, calls still go into the ring but no longer into the file.
    journal.closeFile();
    record(journal, Entry::_ORBA_SetOutput, {9, 1}, 1);
    EXPECT_EQ(fileText(path).find("(9, 1)"), std::string::npos);
}

TEST(CallJournalFile, UnwritablePathsAreReported)
{
    QTemporaryDir dir;
    CallJournal journal(8);
    record(journal, Entry::_ORBA_Connect, {0}, 1);
    const QString missing = dir.filePath(QStringLiteral("no/such/dir/journal.txt"));
    // The error text names the path and the system's reason.
    const QString error = journal.openFile(missing);
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("No such file"))) << error.toStdString();
    // save reports failure as a non-empty message and success as an empty one.
    EXPECT_FALSE(journal.save(dir.path()).isEmpty()); // a directory
    EXPECT_FALSE(journal.save(missing).isEmpty());
    // Writing to a full device fails at the end.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        EXPECT_FALSE(journal.save(QStringLiteral("/dev/full")).isEmpty());
        // A file that opens but takes no line is given up and says why.
        ASSERT_EQ(journal.openFile(QStringLiteral("/dev/full")), QString());
        EXPECT_TRUE(journal.fileError().contains(QStringLiteral("No space left"))) << journal.fileError().toStdString();
        record(journal, Entry::_ORBA_SetOutput, {1, 1}, 1);
        journal.closeFile();
        // Once closed, fileError still names the device that failed.
        EXPECT_TRUE(journal.fileError().contains(QStringLiteral("/dev/full")));
    }
}

TEST(CallJournalFile, SaveWritesTheCallsHeld)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.txt"));
    // Two slots for three calls: save writes only the two held, oldest first, one per line.
    CallJournal journal(2);
    for (int i = 1; i <= 3; ++i)
        record(journal, Entry::_ORBA_SetOutput, {i, 0}, 1);
    ASSERT_EQ(journal.save(path), QString());
    EXPECT_EQ(fileText(path), "42 _ORBA_SetOutput(2, 0) = 1\n42 _ORBA_SetOutput(3, 0) = 1\n");
}

// ------------------------------------------------------------ through driverCall

int32_t fakeSetOutput(int32_t, int32_t)
{
    return 1;
}

// Writes input × 10 and fails for input 0, so only the successful call shows an output: 4 gives
// 40.
int32_t fakeGetInput(int32_t input, int32_t* state)
{
    *state = input * 10;
    return input > 0 ? 1 : 0;
}

TEST(CallJournalDriverCall, EveryTablePointerIsKnownByItsPlace)
{
// ORBA2_ENTRY_POINTS expands this check once per table entry, so every entry-point variable must
// map back by its address to the Entry whose name is its own.
#define ORBA2_CHECK_PLACE(name, group, params) EXPECT_STREQ(board::entryName(board::entryOfPointer(&name)), #name);
    ORBA2_ENTRY_POINTS(ORBA2_CHECK_PLACE)
#undef ORBA2_CHECK_PLACE
    int32_t (*elsewhere)(int32_t, int32_t) = nullptr;
    EXPECT_EQ(board::entryOfPointer(&elsewhere), Entry::Count);
}

TEST(CallJournalDriverCall, CallsThroughTheTableAreRecorded)
{
    // The entry points are global function pointers; the test puts its own functions in and
    // restores the saved pointers at the end.
    const auto savedSetOutput = _ORBA_SetOutput;
    const auto savedGetInput = _ORBA_GetInput;
    _ORBA_SetOutput = fakeSetOutput;
    _ORBA_GetInput = fakeGetInput;
    // The process-wide journal may already hold calls, so counting starts from its current end.
    CallJournal& journal = board::journal();
    const uint64_t before = journal.end();

    // true goes in as the second int32 and prints as 1.
    EXPECT_EQ(board::driverCall(_ORBA_SetOutput, 12, true), 1);
    int32_t state = 0;
    EXPECT_EQ(board::driverCall(_ORBA_GetInput, 4, &state), 1);
    EXPECT_EQ(board::driverCall(_ORBA_GetInput, 0, &state), 0);
    // An entry point the library lacks is never called: nothing to record.
    _ORBA_GetInput = nullptr;
    EXPECT_EQ(board::driverCall(_ORBA_GetInput, 4, &state), 0);

    // Three records for four calls: the null entry point added none.
    ASSERT_EQ(journal.end() - before, 3u);
    // Drops the leading time stamp, which here is real time rather than the fixed 42.
    auto withoutTime = [&](uint64_t call) {
        const std::string line = journal.line(call);
        return line.substr(line.find(' ') + 1);
    };
    EXPECT_EQ(withoutTime(before), "_ORBA_SetOutput(12, 1) = 1");
    EXPECT_EQ(withoutTime(before + 1), "_ORBA_GetInput(4, &) = 1 -> 40");
    EXPECT_EQ(withoutTime(before + 2), "_ORBA_GetInput(0, &) = 0");
    // The time counts from the program's start.
    const uint32_t ms = std::stoul(journal.line(before));
    EXPECT_LE(ms, board::journalClockMs());
    _ORBA_SetOutput = savedSetOutput;
    _ORBA_GetInput = savedGetInput;
}

} // namespace
