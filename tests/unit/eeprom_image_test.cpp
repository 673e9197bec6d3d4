/*
 * Checks the EEPROM helpers: how an area is cut into read chunks of up to 62 bytes taken from the
 * end and write chunks of up to 57 bytes from the start, how addresses map to a grid of ten bytes
 * per row, and how cell text is parsed into a byte. It also checks how planEepromWrite turns an
 * edited EepromImage into write blocks. The plan tests build an image with readImage, edit it
 * through setText or markUnread, and flatten the plan with blocksOf before comparing.
 */
#include "memory/eeprom_image.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using memory::ByteSpan;
using memory::EepromImage;
using memory::EepromWriteBlock;

// One area size with its expected read and write spans; a ByteSpan reads as {start, length}, so
// {57, 5} covers bytes 57..61.
struct ChunkCase {
    int32_t size;
    std::vector<ByteSpan> reads;
    std::vector<ByteSpan> writes;
};

class EepromChunksTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(EepromChunksTest, ReadsFromTheEndWritesFromTheStart)
{
    const ChunkCase& c = GetParam();
    EXPECT_EQ(memory::eepromReadChunks(c.size), c.reads) << c.size;
    EXPECT_EQ(memory::eepromWriteChunks(c.size), c.writes) << c.size;
}

// Sizes of zero or below give no chunks. Reads cover the tail first, so 100 bytes give {38, 62}
// and then the short {0, 38}. Writes go forward, so 124 bytes give 57, 57 and the last 10 at 114.
INSTANTIATE_TEST_SUITE_P(Sizes, EepromChunksTest,
                         ::testing::Values(ChunkCase{0, {}, {}}, ChunkCase{-5, {}, {}},
                                           ChunkCase{25, {{0, 25}}, {{0, 25}}}, ChunkCase{57, {{0, 57}}, {{0, 57}}},
                                           ChunkCase{62, {{0, 62}}, {{0, 57}, {57, 5}}},
                                           ChunkCase{63, {{1, 62}, {0, 1}}, {{0, 57}, {57, 6}}},
                                           ChunkCase{100, {{38, 62}, {0, 38}}, {{0, 57}, {57, 43}}},
                                           ChunkCase{124, {{62, 62}, {0, 62}}, {{0, 57}, {57, 57}, {114, 10}}}));

TEST(EepromGrid, TenBytesPerRowAfterTheAddressColumn)
{
    EXPECT_EQ(memory::eepromRowCount(0), 0);
    // A partial row still counts as a row: 25 bytes need rows 0..2, and 31 bytes need four.
    EXPECT_EQ(memory::eepromRowCount(25), 3);
    EXPECT_EQ(memory::eepromRowCount(30), 3);
    EXPECT_EQ(memory::eepromRowCount(31), 4);
    EXPECT_EQ(memory::eepromRowCount(1024), 103);

    EXPECT_EQ(memory::eepromRowOf(24), 2);
    // Column 0 holds the address, so a byte sits one column right of its remainder: 24 % 10 = 4
    // gives column 5.
    EXPECT_EQ(memory::eepromColumnOf(24), 5);
    EXPECT_EQ(memory::eepromColumnOf(30), 1);
    // Reverse map: row 2, column 5 is 2 * 10 + 5 - 1 = 24, which lies inside the 25 bytes.
    EXPECT_EQ(memory::eepromAddressAt(2, 5, 25), 24);
    EXPECT_EQ(memory::eepromAddressAt(0, 10, 25), 9);
    // The address column and the unused end of a partial row hold no byte.
    EXPECT_EQ(memory::eepromAddressAt(1, 0, 25), std::nullopt);
    EXPECT_EQ(memory::eepromAddressAt(2, 6, 25), std::nullopt);
    EXPECT_EQ(memory::eepromAddressAt(3, 1, 25), std::nullopt);
    EXPECT_EQ(memory::eepromAddressAt(0, 11, 25), std::nullopt);
}

struct ByteCase {
    const char16_t* text;
    std::optional<uint8_t> expected;
};

class EepromByteTest : public ::testing::TestWithParam<ByteCase> {};

TEST_P(EepromByteTest, AcceptsWhatFitsAByte)
{
    const ByteCase& c = GetParam();
    EXPECT_EQ(memory::parseEepromByte(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

// Negatives down to -128 wrap as two's complement, so -1 gives 255. Hex takes the $ or 0x prefix.
// Values past a byte, empty text and stray letters are refused.
INSTANTIATE_TEST_SUITE_P(Texts, EepromByteTest,
                         ::testing::Values(ByteCase{u"0", 0}, ByteCase{u"255", 255}, ByteCase{u" 7", 7},
                                           ByteCase{u"-1", 255}, ByteCase{u"-128", 128}, ByteCase{u"$FF", 255},
                                           ByteCase{u"0x2c", 44}, ByteCase{u"256", std::nullopt},
                                           ByteCase{u"300", std::nullopt}, ByteCase{u"-129", std::nullopt},
                                           ByteCase{u"0x100", std::nullopt}, ByteCase{u"", std::nullopt},
                                           ByteCase{u"1O", std::nullopt}));

// An area of `size` bytes read whole, byte a holding a mod 256.
EepromImage readImage(int32_t size)
{
    EepromImage image(size);
    for (int32_t a = 0; a < size; ++a)
        image.setByte(a, static_cast<uint8_t>(a));
    return image;
}

// Joins the blocks of every step in step order, so a check need not know which chunk sent a block.
std::vector<EepromWriteBlock> blocksOf(const memory::EepromWritePlan& plan)
{
    std::vector<EepromWriteBlock> blocks;
    for (const memory::EepromWriteStep& step : plan.steps)
        blocks.insert(blocks.end(), step.blocks.begin(), step.blocks.end());
    return blocks;
}

TEST(EepromWritePlan, SendsOnlyTheChunksThatChanged)
{
    EepromImage image = readImage(100);
    // There is one step per write chunk, ending where that chunk ends, even when the step sends
    // nothing.
    memory::EepromWritePlan plan = memory::planEepromWrite(image);
    ASSERT_FALSE(plan.invalidAddress);
    ASSERT_EQ(plan.steps.size(), 2u);
    EXPECT_EQ(plan.steps[0].end, 57);
    EXPECT_EQ(plan.steps[1].end, 100);
    EXPECT_TRUE(blocksOf(plan).empty());

    // Typing a byte's own value in another form changes nothing.
    image.setText(5, QStringLiteral("0x05"));
    image.setText(6, QStringLiteral("6"));
    EXPECT_FALSE(image.isEdited(6));
    EXPECT_TRUE(blocksOf(memory::planEepromWrite(image)).empty());

    // -1 parses to 255, which differs from the 60 that was read, so the whole second chunk goes
    // out: 43 bytes from 57 to 99, with the new value at offset 3.
    image.setText(60, QStringLiteral("-1"));
    plan = memory::planEepromWrite(image);
    const std::vector<EepromWriteBlock> blocks = blocksOf(plan);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].address, 57);
    ASSERT_EQ(blocks[0].bytes.size(), 43u);
    EXPECT_EQ(blocks[0].bytes[0], 57);
    EXPECT_EQ(blocks[0].bytes[3], 255);
    EXPECT_EQ(blocks[0].bytes[42], 99);
    EXPECT_TRUE(plan.steps[0].blocks.empty());
}

TEST(EepromWritePlan, AnInvalidCellAnywhereStopsEverything)
{
    EepromImage image = readImage(100);
    image.setText(10, QStringLiteral("11")); // a real change in the first chunk
    // Both 80 and 90 are refused, because "300" does not fit a byte. The plan names the lowest
    // refused address and drops even the valid change at 10.
    image.setText(80, QStringLiteral("abc"));
    image.setText(90, QStringLiteral("300"));
    const memory::EepromWritePlan plan = memory::planEepromWrite(image);
    EXPECT_EQ(plan.invalidAddress, 80);
    EXPECT_TRUE(blocksOf(plan).empty());
}

TEST(EepromWritePlan, BytesThatWereNeverReadAreNotWrittenBack)
{
    // Bytes 0..37 could not be read (as when the second read of a 100-byte
    // area fails); they show 120.
    EepromImage image = readImage(100);
    image.markUnread({0, 38});
    EXPECT_EQ(image.text(3), QStringLiteral("120"));
    EXPECT_TRUE(blocksOf(memory::planEepromWrite(image)).empty());

    // A change in the first write chunk sends the bytes the user typed and
    // the ones that were read, never the placeholders left as they were.
    image.setText(20, QStringLiteral("7"));
    image.setText(40, QStringLiteral("8"));
    // Chunk 0..56 changed, so it is sent, but only as typed or read bytes: the typed unread byte
    // 20 goes alone, and bytes 38..56 form a second block with 8 at 40. The untouched placeholders
    // 0..19 and 21..37 are skipped.
    std::vector<EepromWriteBlock> blocks = blocksOf(memory::planEepromWrite(image));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], (EepromWriteBlock{20, {7}}));
    EXPECT_EQ(blocks[1].address, 38);
    ASSERT_EQ(blocks[1].bytes.size(), 19u);
    EXPECT_EQ(blocks[1].bytes[2], 8);
    EXPECT_EQ(blocks[1].bytes[18], 56);

    // Reading the byte again takes it back as the board's.
    image.setByte(20, 20);
    EXPECT_EQ(image.text(20), QStringLiteral("20"));
    // Bytes 21..37 are still unread, so byte 20 remains a block of its own, now carrying the read
    // value.
    blocks = blocksOf(memory::planEepromWrite(image));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], (EepromWriteBlock{20, {20}}));
}

} // namespace
