#include "memory/memory_log.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

using memory::LogFormat;
using memory::LoggedValues;

TEST(MemoryLog, HeaderNamesTheTenCells)
{
    EXPECT_EQ(memory::logHeader(), QStringLiteral("Temps;MEM0;MEM1;MEM2;MEM3;MEM4;MEM5;MEM6;MEM7;MEM8;MEM9\n"));
}

TEST(MemoryLog, LinesInBothFormats)
{
    QLocale::setDefault(QLocale::c());
    const LoggedValues values{0, 1, -1, 0x3FC00000, 100, INT32_MIN, 7, 8, 9, INT32_MAX};
    EXPECT_EQ(memory::logLine(25, values, LogFormat::Integer),
              QStringLiteral("25;0;1;-1;1069547520;100;-2147483648;7;8;9;2147483647;\r\n"));
    EXPECT_EQ(memory::logLine(4294967295u, values, LogFormat::Float),
              QStringLiteral("4294967295;0;1.4012985E-45;NAN;1.5;1.4012985E-43;0;9.8090893E-45;1.1210388E-44;"
                             "1.2611686E-44;NAN;\r\n"));

    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const LoggedValues ones{1, 1, 1, 1, 1, 1, 1, 1, 1, 0x3FC00000};
    EXPECT_EQ(memory::logLine(0, ones, LogFormat::Float),
              QStringLiteral("0;1,4012985E-45;1,4012985E-45;1,4012985E-45;1,4012985E-45;1,4012985E-45;"
                             "1,4012985E-45;1,4012985E-45;1,4012985E-45;1,4012985E-45;1,5;\r\n"));
    QLocale::setDefault(QLocale::c());
}

TEST(MemoryLog, AnUnreadCellLeavesItsFieldEmpty)
{
    LoggedValues values{5, 6, std::nullopt, 8, 9, 10, 11, 12, 13, std::nullopt};
    EXPECT_EQ(memory::logLine(3, values, LogFormat::Integer), QStringLiteral("3;5;6;;8;9;10;11;12;13;;\r\n"));
}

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

INSTANTIATE_TEST_SUITE_P(
    Blocks, TriggerBitTest,
    ::testing::Values(TriggerCase{11, 0x01, 320, true}, TriggerCase{11, 0x01, 321, false},
                      TriggerCase{11, 0xFE, 320, false}, TriggerCase{11, 0x80, 327, true},
                      TriggerCase{10, 0x01, 328, true}, TriggerCase{10, 0x01, 320, false},
                      TriggerCase{0, 0x80, 415, true}, TriggerCase{0, 0x7F, 415, false},
                      TriggerCase{0, 0x01, 408, true}, TriggerCase{5, 0x08, 371, true},
                      // Numbers outside 320..415 name no bit of the block.
                      TriggerCase{11, 0xFF, 319, false}, TriggerCase{0, 0xFF, 416, false}));

TEST(MemoryLog, TriggerNumbersStartAt320)
{
    EXPECT_FALSE(memory::isTriggerBitNumber(0));
    EXPECT_FALSE(memory::isTriggerBitNumber(319));
    EXPECT_TRUE(memory::isTriggerBitNumber(320));
    EXPECT_TRUE(memory::isTriggerBitNumber(415));
}

} // namespace
