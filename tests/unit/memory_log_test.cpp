/*
 * Checks the memory log helpers, starting with the header and the ';'-separated lines for ten
 * cells in integer or float form. It also covers the bit test on a trigger block, the thinning of
 * curve points, and the LogCurves sampler. Finally it checks LogText, which keeps lines with their
 * own endings and exports CRLF text. Float fields reinterpret a cell's 32 bits, and separators
 * follow the default QLocale, so those tests set the locale first.
 */
#include "memory/memory_log.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

using memory::LogFormat;
using memory::LoggedValues;

TEST(MemoryLog, HeaderNamesTheTenCells)
{
    // The header ends in a bare \n, while logged lines end in ;\r\n; csv() later makes the endings
    // uniform.
    EXPECT_EQ(memory::logHeader(), QStringLiteral("Temps;MEM0;MEM1;MEM2;MEM3;MEM4;MEM5;MEM6;MEM7;MEM8;MEM9\n"));
}

TEST(MemoryLog, LinesInBothFormats)
{
    QLocale::setDefault(QLocale::c());
    const LoggedValues values{0, 1, -1, 0x3FC00000, 100, INT32_MIN, 7, 8, 9, INT32_MAX};
    EXPECT_EQ(memory::logLine(25, values, LogFormat::Integer),
              QByteArrayLiteral("25;0;1;-1;1069547520;100;-2147483648;7;8;9;2147483647;\r\n"));
    // The time is unsigned, so 4294967295 prints whole. Read as floats, 1 is the smallest
    // subnormal, -1 and INT32_MAX have every exponent bit set and print NAN, and INT32_MIN is
    // negative zero.
    EXPECT_EQ(memory::logLine(4294967295u, values, LogFormat::Float),
              QByteArrayLiteral("4294967295;0;1.4012985E-45;NAN;1.5;1.4012985E-43;0;9.8090893E-45;1.1210388E-44;"
                                "1.2611686E-44;NAN;\r\n"));

    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const LoggedValues ones{1, 1, 1, 1, 1, 1, 1, 1, 1, 0x3FC00000};
    EXPECT_EQ(memory::logLine(0, ones, LogFormat::Float),
              QByteArrayLiteral("0;1,4012985E-45;1,4012985E-45;1,4012985E-45;1,4012985E-45;1,4012985E-45;"
                                "1,4012985E-45;1,4012985E-45;1,4012985E-45;1,4012985E-45;1,5;\r\n"));
    QLocale::setDefault(QLocale::c());
}

TEST(MemoryLog, AnUnreadCellLeavesItsFieldEmpty)
{
    LoggedValues values{5, 6, std::nullopt, 8, 9, 10, 11, 12, 13, std::nullopt};
    EXPECT_EQ(memory::logLine(3, values, LogFormat::Integer), QByteArrayLiteral("3;5;6;;8;9;10;11;12;13;;\r\n"));
}

// One byte of an otherwise zero block, a bit number, and whether that bit should read as set.
struct TriggerCase {
    int byteIndex;
    uint8_t byteValue;
    int32_t bit;
    bool expected;
};

class TriggerBitTest : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerBitTest, BitsCountFromTheLastByte)
{
    const TriggerCase& c = GetParam();
    memory::TriggerBlock block{};
    block[static_cast<size_t>(c.byteIndex)] = c.byteValue;
    EXPECT_EQ(memory::triggerBitValue(block, c.bit), c.expected)
        << "byte " << c.byteIndex << " = " << int(c.byteValue) << ", bit " << c.bit;
}

// Bit n sits in byte 11 - (n - 320) / 8, at bit (n - 320) % 8. For 371, 51 / 8 = 6 gives byte 5,
// and 51 % 8 = 3 gives mask 0x08. 415 is the top bit of byte 0.
INSTANTIATE_TEST_SUITE_P(Blocks, TriggerBitTest,
                         ::testing::Values(TriggerCase{11, 0x01, 320, true}, TriggerCase{11, 0x01, 321, false},
                                           TriggerCase{11, 0xFE, 320, false}, TriggerCase{11, 0x80, 327, true},
                                           TriggerCase{10, 0x01, 328, true}, TriggerCase{10, 0x01, 320, false},
                                           TriggerCase{0, 0x80, 415, true}, TriggerCase{0, 0x7F, 415, false},
                                           TriggerCase{0, 0x01, 408, true}, TriggerCase{5, 0x08, 371, true},
                                           // Numbers outside 320..415 name no bit of the block.
                                           TriggerCase{11, 0xFF, 319, false}, TriggerCase{0, 0xFF, 416, false}));

TEST(MemoryLog, CurvesAreDrawnWithoutTheInsideOfFlatRuns)
{
    using Points = std::vector<QPointF>;
    struct Case {
        Points logged;
        QList<QPointF> drawn;
    };
    // A run of equal y keeps only its first and last points. A two-point run, and values that keep
    // changing, come back unchanged.
    const Case cases[] = {
        {{}, {}},
        {{{0, 1}}, {{0, 1}}},
        {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}},
        {{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {{0, 1}, {3, 1}}},
        // The corners of a step stay where they were.
        {{{0, 1}, {1, 1}, {2, 1}, {3, 5}, {4, 5}, {5, 5}}, {{0, 1}, {2, 1}, {3, 5}, {5, 5}}},
        {{{0, 1}, {1, 2}, {2, 3}}, {{0, 1}, {1, 2}, {2, 3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memory::drawnPoints(c.logged), c.drawn);
}

TEST(MemoryLog, ALongRunIsThinnedOnACommonGrid)
{
    memory::LogCurves curves;
    LoggedValues values{};
    // Lines are 5 time units apart. Cell 0 rises by one per line, and cell 1 is missing on every
    // third line.
    for (uint32_t line = 0; line < 10000; ++line) {
        values[0] = static_cast<int32_t>(line);
        values[1] = line % 3 == 0 ? std::optional<int32_t>() : std::optional<int32_t>(7);
        curves.add(line * 5, values, LogFormat::Integer);
    }
    const std::vector<QPointF>& first = curves.points(0);
    // Thinning keeps between half of kMaxCurvePoints and all of it.
    EXPECT_LE(first.size(), size_t(memory::LogCurves::kMaxCurvePoints));
    EXPECT_GE(first.size(), size_t(memory::LogCurves::kMaxCurvePoints / 2));
    // Samples kept every stride lines, from the first line on.
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_DOUBLE_EQ(first[i].x(), i * curves.stride() * 0.005) << i;
    EXPECT_DOUBLE_EQ(curves.minY(), 0);
    EXPECT_DOUBLE_EQ(curves.maxY(), 9999);
    // x is the logged time times 0.001, so the last line, at time 9999 * 5, gives 49.995.
    EXPECT_DOUBLE_EQ(curves.maxX(), 49.995);
    curves.clear();
    EXPECT_TRUE(curves.isEmpty());
    EXPECT_TRUE(curves.points(0).empty());
}

TEST(MemoryLog, TheLogTextKeepsItsLineEndsAndTheFileEndsEachInCrLf)
{
    memory::LogText log;
    log.appendLine(memory::logHeader().toUtf8());
    QString longLine(70000, QLatin1Char('7')); // past a whole block
    log.appendLine("5;1;\r\n");
    log.appendLine((longLine + QStringLiteral(";\r\n")).toUtf8());
    log.appendLine("15;3;\r\n");
    // line() returns a line without its ending, whether it was \n or \r\n.
    EXPECT_EQ(log.lineCount(), 4);
    EXPECT_EQ(log.line(0), QStringLiteral("Temps;MEM0;MEM1;MEM2;MEM3;MEM4;MEM5;MEM6;MEM7;MEM8;MEM9"));
    EXPECT_EQ(log.line(2), longLine + QStringLiteral(";"));
    EXPECT_EQ(log.line(3), QStringLiteral("15;3;"));
    // Counts the characters of a line without its ending: 70000 sevens and a ';'.
    EXPECT_EQ(log.longestLine(), 70001);
    EXPECT_EQ(log.text(),
              memory::logHeader() + QStringLiteral("5;1;\r\n") + longLine + QStringLiteral(";\r\n15;3;\r\n"));
    EXPECT_EQ(log.text(1, 1), QStringLiteral("5;1;\r\n"));
    // csv() returns bytes with every line ending in CRLF, including the header that was stored
    // with \n.
    EXPECT_EQ(log.csv(), QByteArray("Temps;MEM0;MEM1;MEM2;MEM3;MEM4;MEM5;MEM6;MEM7;MEM8;MEM9\r\n5;1;\r\n") +
                             longLine.toLatin1() + QByteArray(";\r\n15;3;\r\n"));
    log.clear();
    EXPECT_EQ(log.lineCount(), 0);
    EXPECT_EQ(log.text(), QString());
    EXPECT_EQ(log.csv(), QByteArray());
}

TEST(MemoryLog, TriggerNumbersStartAt320)
{
    EXPECT_FALSE(memory::isTriggerBitNumber(0));
    EXPECT_FALSE(memory::isTriggerBitNumber(319));
    EXPECT_TRUE(memory::isTriggerBitNumber(320));
    EXPECT_TRUE(memory::isTriggerBitNumber(415));
}

} // namespace
