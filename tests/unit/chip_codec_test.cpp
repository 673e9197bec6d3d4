// The stepper driver chip's register words, replies and coil current, and
// the byte framing of one exchange.

#include "board/entry_points.h"
#include "chip/coil_current.h"
#include "chip/register_codec.h"
#include "chip/spi_transfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace chip;

namespace {

// `word` is computed by encode when the table is built, so each case compares encode's output with
// the expected register word.
struct EncodeCase {
    const char* what;
    uint32_t word;
    uint32_t expected;
};

// clang-format off
const std::vector<EncodeCase> kEncodeCases = {
    {"DRVCTRL full steps", encode(DrvCtrl{.mres = 0}), 0x00008},
    {"DRVCTRL 1/256 with interpolation and double edge", encode(DrvCtrl{.intpol = true, .dedge = true, .mres = 8}),
     0x00300},
    {"DRVCTRL 1/16", encode(DrvCtrl{.intpol = true, .mres = 4}), 0x00204},
    {"DRVCTRL without resolution runs 1/8 step", encode(DrvCtrl{.intpol = true}), 0x00205},

    {"CHOPCONF standard", encode(ChopConf{.tbl = 2, .chm = 0, .hdec = 1, .hend = 0, .hstr = 4, .toff = 4}),
     0x909B4},
    {"CHOPCONF standard ignores the constant off-time settings",
     encode(ChopConf{.tbl = 2, .chm = 0, .hdec = 1, .hend = 0, .hstr = 4, .fdmode = true, .fastDecay = 15,
                     .sineWaveOffset = 12, .toff = 4}),
     0x909B4},
    {"CHOPCONF standard extremes", encode(ChopConf{.tbl = 3, .chm = 0, .rndtf = true, .hdec = 3, .hend = 12, .hstr = 8,
                                                   .toff = 15}),
     0x9BFFF},
    {"CHOPCONF constant off time, fast decay 1",
     encode(ChopConf{.tbl = 0, .chm = 1, .fdmode = true, .fastDecay = 1, .sineWaveOffset = 0, .toff = 2}), 0x85192},
    {"CHOPCONF constant off time ignores the standard settings",
     encode(ChopConf{.tbl = 0, .chm = 1, .hdec = 3, .hend = 12, .hstr = 8, .fdmode = true, .fastDecay = 1,
                     .sineWaveOffset = 0, .toff = 2}),
     0x85192},
    {"CHOPCONF fast decay 9 splits into bit 11 and bits 6..4",
     encode(ChopConf{.chm = 1, .fastDecay = 9, .sineWaveOffset = 0, .toff = 4}), 0x84994},
    {"CHOPCONF fast decay 7 stays below bit 11", encode(ChopConf{.chm = 1, .fastDecay = 7, .sineWaveOffset = -3}),
     0x84070},
    {"CHOPCONF empty fast decay item codes as 8", encode(ChopConf{.chm = 1, .fastDecay = 16, .toff = 4}), 0x84984},
    {"CHOPCONF without any list selection is standard", encode(ChopConf{.hend = -3, .hstr = 1}), 0x80000},

    {"SMARTEN", encode(SmartEn{.seimin = 0, .sedn = 0, .semax = 8, .seup = 1, .semin = 2}), 0xA0822},
    {"SMARTEN extremes", encode(SmartEn{.seimin = 1, .sedn = 3, .semax = 15, .seup = 3, .semin = 15}), 0xAEF6F},
    {"SMARTEN empty up-step item codes as 0", encode(SmartEn{.seimin = 0, .sedn = 0, .seup = 4}), 0xA0000},
    {"SMARTEN without list selections", encode(SmartEn{.semax = 2, .semin = 2}), 0xA0202},

    {"SGCSCONF threshold -1", encode(SgcsConf{.sfilt = false, .sgt = -1, .cs = 31}), 0xC7F1F},
    {"SGCSCONF threshold 63", encode(SgcsConf{.sgt = 63}), 0xC3F00},
    {"SGCSCONF threshold -64", encode(SgcsConf{.sgt = -64}), 0xC4000},
    {"SGCSCONF filter", encode(SgcsConf{.sfilt = true, .sgt = 5, .cs = 5}), 0xD0505},

    {"DRVCONF StallGuard read-out",
     encode(DrvConf{.slph = 0, .slpl = 0, .t2sg = 0, .vsense = 0, .rdsel = 1}), 0xE0010},
    {"DRVCONF every field set",
     encode(DrvConf{.tst = true, .slph = 3, .slpl = 3, .diss2g = true, .t2sg = 3, .sdoff = true, .vsense = 1,
                    .rdsel = 3}),
     0xFF7F0},
    {"DRVCONF empty protect-timer item codes as 0", encode(DrvConf{.t2sg = 4, .rdsel = 2}), 0xE0020},
    {"DRVCONF without list selections", encode(DrvConf{}), 0xE0000},
};
// clang-format on

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

// As the cases show, DRVCTRL's low four bits are 8 - mres: mres 0 gives 8, 4 gives 4, 8 gives 0.
// CHOPCONF encodes only the field group its chm selects and ignores the other group, and an empty
// or unset list item codes as a fixed value, such as fast decay 16 coding as 8.
TEST_P(EncodeTest, GivesTheWord)
{
    const EncodeCase& c = GetParam();
    EXPECT_EQ(c.word, c.expected) << c.what << ": 0x" << std::hex << c.word;
}

INSTANTIATE_TEST_SUITE_P(Registers, EncodeTest, ::testing::ValuesIn(kEncodeCases));

// Settings outside their ranges come from a caller's mistake; they must
// still never change the register a word is latched by.
TEST(EncodeTest, AddressBitsSurviveAnySetting)
{
    // Values far beyond each field's width, the negative ones and the int32 extremes among them,
    // must stay out of bit 17 and above (bit 18 and above for DRVCTRL), where the checked address
    // bits sit.
    for (const int v : {-1000, -65, -4, 16, 17, 32, 64, 128, 1 << 20, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(encode(DrvCtrl{.intpol = true, .dedge = true, .mres = v}) & 0xFFFC0000U, 0x00000U);
        EXPECT_EQ(encode(ChopConf{.tbl = v, .chm = 0, .hdec = v, .hend = v, .hstr = v, .toff = v}) & 0xFFFE0000U,
                  0x80000U);
        EXPECT_EQ(encode(ChopConf{.tbl = v, .chm = 1, .fdmode = true, .fastDecay = v, .sineWaveOffset = v, .toff = v}) &
                      0xFFFE0000U,
                  0x80000U);
        EXPECT_EQ(encode(SmartEn{.seimin = v, .sedn = v, .semax = v, .seup = v, .semin = v}) & 0xFFFE0000U, 0xA0000U);
        EXPECT_EQ(encode(SgcsConf{.sfilt = true, .sgt = v, .cs = v}) & 0xFFFE0000U, 0xC0000U);
        EXPECT_EQ(encode(DrvConf{.tst = true, .slph = v, .slpl = v, .t2sg = v, .vsense = v, .rdsel = v}) & 0xFFFE0000U,
                  0xE0000U);
    }
}

TEST(DecodeTest, DrvCtrl)
{
    // The resolution field spans the low four bits and bit 4, and 8 minus it must land in 0..8, or
    // mres becomes kNoSelection.
    struct Case {
        uint32_t word;
        DrvCtrl expected;
    };
    // clang-format off
    const Case cases[] = {
        {0x00008, {.intpol = false, .dedge = false, .mres = 0}},
        {0x00300, {.intpol = true, .dedge = true, .mres = 8}},
        {0x00204, {.intpol = true, .dedge = false, .mres = 4}},
        {0x00009, {.mres = kNoSelection}}, // 8 - 9 is below the list
        {0x0000F, {.mres = kNoSelection}},
        {0x00010, {.mres = kNoSelection}}, // bit 4 counts: 8 - 16
        {0x00018, {.mres = kNoSelection}},
        {0x3FC00, {.mres = 8}}, // undefined bits carry nothing
    };
    // clang-format on
    for (const Case& c : cases) {
        // Starts from non-default settings, so every case shows that decode overwrites each field.
        DrvCtrl settings{.intpol = true, .dedge = true, .mres = 3};
        decode(c.word, settings);
        EXPECT_EQ(settings, c.expected) << std::hex << c.word;
    }
}

TEST(DecodeTest, ChopConfSetsTheSelectedModeAndKeepsTheOther)
{
    // decode fills the group of the mode its word selects and keeps the other group from `before`;
    // tbl, rndtf and toff come from the word in every case.
    const ChopConf before{.tbl = 1,
                          .chm = 0,
                          .rndtf = true,
                          .hdec = 3,
                          .hend = 7,
                          .hstr = 6,
                          .fdmode = true,
                          .fastDecay = 12,
                          .sineWaveOffset = 9,
                          .toff = 9};
    struct Case {
        uint32_t word;
        ChopConf expected;
    };
    // clang-format off
    const Case cases[] = {
        {0x909B4, {.tbl = 2, .chm = 0, .rndtf = false, .hdec = 1, .hend = 0, .hstr = 4, .fdmode = true, .fastDecay = 12,
                   .sineWaveOffset = 9, .toff = 4}},
        {0x85192, {.tbl = 0, .chm = 1, .rndtf = false, .hdec = 3, .hend = 7, .hstr = 6, .fdmode = true, .fastDecay = 1,
                   .sineWaveOffset = 0, .toff = 2}},
        {0x84994, {.tbl = 0, .chm = 1, .rndtf = false, .hdec = 3, .hend = 7, .hstr = 6, .fdmode = false,
                   .fastDecay = 9, .sineWaveOffset = 0, .toff = 4}},
        {0x84984, {.tbl = 0, .chm = 1, .rndtf = false, .hdec = 3, .hend = 7, .hstr = 6, .fdmode = false,
                   .fastDecay = 8, .sineWaveOffset = 0, .toff = 4}},
        {0x9BFFF, {.tbl = 3, .chm = 0, .rndtf = true, .hdec = 3, .hend = 12, .hstr = 8, .fdmode = true,
                   .fastDecay = 12, .sineWaveOffset = 9, .toff = 15}},
        {0x86000 | 0x0000, {.tbl = 0, .chm = 1, .rndtf = true, .hdec = 3, .hend = 7, .hstr = 6, .fdmode = false,
                            .fastDecay = 0, .sineWaveOffset = -3, .toff = 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        ChopConf settings = before;
        decode(c.word, settings);
        EXPECT_EQ(settings, c.expected) << std::hex << c.word;
    }
}

TEST(DecodeTest, SmartEnSgcsConfDrvConf)
{
    SmartEn smart;
    decode(0xA0822, smart);
    EXPECT_EQ(smart, (SmartEn{.seimin = 0, .sedn = 0, .semax = 8, .seup = 1, .semin = 2}));
    decode(0xAEF6F, smart);
    EXPECT_EQ(smart, (SmartEn{.seimin = 1, .sedn = 3, .semax = 15, .seup = 3, .semin = 15}));

    struct SgcsCase {
        uint32_t word;
        SgcsConf expected;
    };
    // clang-format off
    const SgcsCase sgcsCases[] = {
        {0xC7F1F, {.sfilt = false, .sgt = -1, .cs = 31}}, {0xC4000, {.sfilt = false, .sgt = -64, .cs = 0}},
        {0xC3F00, {.sfilt = false, .sgt = 63, .cs = 0}},  {0xD0505, {.sfilt = true, .sgt = 5, .cs = 5}},
        {0xC4100, {.sfilt = false, .sgt = -63, .cs = 0}},
    };
    // clang-format on
    for (const SgcsCase& c : sgcsCases) {
        // Starting from sgt 20 and cs 20 shows the word replacing both; sgt reads as a signed
        // seven-bit field: 0x41 in 0xC4100 is 65 - 128 = -63, and 0x7F is -1.
        SgcsConf settings{.sfilt = true, .sgt = 20, .cs = 20};
        decode(c.word, settings);
        EXPECT_EQ(settings, c.expected) << std::hex << c.word;
    }

    DrvConf drv;
    decode(0xE0010, drv);
    EXPECT_EQ(drv, (DrvConf{.slph = 0, .slpl = 0, .t2sg = 0, .vsense = 0, .rdsel = 1}));
    decode(0xFF7F0, drv);
    EXPECT_EQ(
        drv,
        (DrvConf{
            .tst = true, .slph = 3, .slpl = 3, .diss2g = true, .t2sg = 3, .sdoff = true, .vsense = 1, .rdsel = 3}));
}

// Every word a board may store comes back from decoding and re-encoding with
// all the bits its register defines, and without the others.
TEST(DecodeTest, EveryStoredWordSurvivesDecodeAndEncode)
{
    struct Register {
        const char* name;
        uint32_t address;
        uint32_t definedBits;
        uint32_t (*roundTrip)(uint32_t);
    };
    // clang-format off
    const Register registers[] = {
        {"CHOPCONF", 0x80000, 0x1FFFF, [](uint32_t w) { ChopConf s; decode(w, s); return encode(s); }},
        {"SMARTEN", 0xA0000, 0x0EF6F, [](uint32_t w) { SmartEn s; decode(w, s); return encode(s); }},
        {"SGCSCONF", 0xC0000, 0x17F1F, [](uint32_t w) { SgcsConf s; decode(w, s); return encode(s); }},
        {"DRVCONF", 0xE0000, 0x1F7F0, [](uint32_t w) { DrvConf s; decode(w, s); return encode(s); }},
    };
    // clang-format on
    for (const Register& r : registers) {
        // Stops after five mismatches per register, so a broken codec reports a few words rather
        // than up to 131072.
        int failures = 0;
        for (uint32_t low = 0; low <= 0x1FFFF && failures < 5; ++low) {
            const uint32_t stored = r.address | low;
            // Keeps the address and only the defined bits: for SMARTEN, low 0x1FFFF gives 0xA0000
            // | 0x0EF6F = 0xAEF6F, the extremes word.
            const uint32_t expected = r.address | (low & r.definedBits);
            const uint32_t got = r.roundTrip(stored);
            if (got != expected) {
                ++failures;
                ADD_FAILURE() << r.name << " 0x" << std::hex << stored << " gave 0x" << got << ", expected 0x"
                              << expected;
            }
        }
    }
    // DRVCTRL covers its whole 18-bit range but skips resolutions above 8, which decode turns into
    // kNoSelection; every other word must come back as low & 0x30F.
    for (uint32_t low = 0; low <= 0x3FFFF; ++low) {
        if ((low & 0x1F) > 8)
            continue;
        DrvCtrl s;
        decode(low, s);
        ASSERT_EQ(encode(s), low & 0x30F) << std::hex << low;
    }
}

TEST(DrvCtrlWordTest, KeepsItsOwnBitsButNeverAnotherAddress)
{
    // Keeps the low 18 bits and clears everything above, so 0xE0010 becomes 0x20010 and all ones
    // become 0x3FFFF.
    EXPECT_EQ(sanitizeDrvCtrlWord(0x00204), 0x00204U);
    EXPECT_EQ(sanitizeDrvCtrlWord(0x3FFFF), 0x3FFFFU);
    EXPECT_EQ(sanitizeDrvCtrlWord(0xE0010), 0x20010U);
    EXPECT_EQ(sanitizeDrvCtrlWord(0xFFFFFFFF), 0x3FFFFU);
}

TEST(DrvConfWordTest, ReadOutAndCurrentScale)
{
    // withReadOut replaces bits 5..4 and keeps the rest: 0xEF030 with 1 gives 0xEF010. 0xE0040,
    // whose only low bit is bit 6, selects the 165 mV scale; 0xEF010 does not.
    EXPECT_EQ(withReadOut(0xEF010, 2), 0xEF020U);
    EXPECT_EQ(withReadOut(0xEF030, 1), 0xEF010U);
    EXPECT_EQ(withReadOut(0xFF7F0, 1), 0xFF7D0U);
    EXPECT_FALSE(uses165mVScale(0xEF010));
    EXPECT_TRUE(uses165mVScale(0xE0040));
}

TEST(ReplyTest, Decodes)
{
    // As the cases show, bits 19..10 give stallGuard and the low byte gives the flags: 0xAA080
    // gives 680 and 0x80. With read-out 2 the low five bits of that value go to smartEnergy, so
    // 680 becomes 672 and 8.
    struct Case {
        uint32_t reply;
        int readOut;
        ReplyReading expected;
    };
    // clang-format off
    const Case cases[] = {
        {0x3FF00, 1, {.stallGuard = 255, .smartEnergy = 0, .flags = 0}},
        {0x3FF00, 2, {.stallGuard = 224, .smartEnergy = 31, .flags = 0}},
        {0xAA080, 1, {.stallGuard = 680, .smartEnergy = 0, .flags = kFlagSTST}},
        {0xAA080, 2, {.stallGuard = 672, .smartEnergy = 8, .flags = kFlagSTST}},
        {0xFFFFF, 1, {.stallGuard = 1023, .smartEnergy = 0, .flags = 0xFF}},
        {0xFFFFF, 2, {.stallGuard = 992, .smartEnergy = 31, .flags = 0xFF}},
        {0x07C01, 2, {.stallGuard = 0, .smartEnergy = 31, .flags = kFlagSG}},
        {0x00042, 1, {.stallGuard = 0, .smartEnergy = 0, .flags = kFlagOLB | kFlagOT}},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(decodeReply(c.reply, c.readOut), c.expected) << std::hex << c.reply << " read-out " << c.readOut;
}

TEST(CoilCurrentTest, ReferencePoints)
{
    // rms grows with cs + 1: cs 29 gives 30/32 of 2.9227, that is 2.740, and peak is rms times √2,
    // so 2.92 gives 4.13; only cs 30 and 31 on the higher scale warn.
    struct Case {
        int cs;
        bool scale165mV;
        double rms;
        const char* rmsText;
        const char* peakText;
        bool warning;
    };
    // clang-format off
    const Case cases[] = {
        {31, false, 2.9227080289043963, "2.920", "4.130", true},
        {30, false, 2.831, "2.830", "4.000", true},
        {29, false, 2.740, "2.740", "3.880", false},
        {0, false, 0.0913, "0.091", "0.129", false},
        {31, true, 1.556, "1.560", "2.200", false},
        {0, true, 0.0486, "0.049", "0.069", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cs);
        const float rms = rmsCurrent(c.cs, c.scale165mV);
        EXPECT_NEAR(rms, c.rms, 0.0005);
        EXPECT_EQ(formatAmperes(rms), c.rmsText);
        EXPECT_EQ(formatAmperes(peakCurrent(rms)), c.peakText);
        EXPECT_EQ(isCurrentWarning(rms), c.warning);
    }
    // The chart's current axis tops out exactly at the highest current.
    EXPECT_EQ(rmsCurrent(31, false), static_cast<float>(kHighestRmsCurrent));
}

// Rounds to three significant digits, then prints three decimals: 0.9996 gives 1.000, 1234.5 gives
// 1230.000; NaN and infinity give an empty string.
TEST(CoilCurrentTest, FormatsThreeSignificantDigitsWithThreeDecimals)
{
    // clang-format off
    const std::pair<double, const char*> cases[] = {
        {2.9227, "2.920"}, {0.0, "0.000"},   {0.9996, "1.000"},     {9.996, "10.000"},
        {12.34, "12.300"}, {123.4, "123.000"}, {1234.5, "1230.000"}, {-1.5556, "-1.560"},
    };
    // clang-format on
    for (const auto& [value, text] : cases)
        EXPECT_EQ(formatAmperes(value), text) << value;
    EXPECT_EQ(formatAmperes(std::nan("")), "");
    EXPECT_EQ(formatAmperes(INFINITY), "");
}

// A stand-in for the library's serial entry point.
struct FakeLink {
    // Static, so the plain function pointer installed in the table can reach them; SetUp resets
    // sent and result before each test, and each test sets answer itself.
    static inline std::vector<orba_u8> sent;
    static inline orba_u8 answer[3] = {};
    static inline orba_i32 result = 1;
    // Records exactly the bytes sent, and writes the three answer bytes only when result is
    // non-zero, so a failed exchange leaves `in` untouched.
    static orba_i32 exchange(orba_i32 count, const orba_u8* out, orba_u8* in)
    {
        sent.assign(out, out + count);
        if (result != 0)
            std::memcpy(in, answer, 3);
        return result;
    }
};

class TransferWordTest : public ::testing::Test {
protected:
    // Puts FakeLink::exchange in place of the serial entry point; TearDown restores the saved
    // pointer so other tests see the table unchanged.
    void SetUp() override
    {
        saved_ = _ORBA_ExtSPIControl;
        _ORBA_ExtSPIControl = &FakeLink::exchange;
        FakeLink::sent.clear();
        FakeLink::result = 1;
    }
    void TearDown() override { _ORBA_ExtSPIControl = saved_; }

private:
    decltype(_ORBA_ExtSPIControl) saved_ = nullptr;
};

TEST_F(TransferWordTest, FramesTheWordAndTheReply)
{
    const orba_u8 answer[3] = {0x1A, 0x2B, 0x3C};
    std::memcpy(FakeLink::answer, answer, 3);
    // 0xE0010 goes out as three bytes, most significant first; the 24 reply bits 0x1A2B3C shifted
    // right by four give the 20-bit 0x1A2B3.
    EXPECT_EQ(TransferWord(0xE0010), std::optional<uint32_t>(0x1A2B3));
    EXPECT_EQ(FakeLink::sent, (std::vector<orba_u8>{0x0E, 0x00, 0x10}));

    const orba_u8 full[3] = {0xFF, 0xFF, 0xFF};
    std::memcpy(FakeLink::answer, full, 3);
    EXPECT_EQ(TransferWord(0x909B4), std::optional<uint32_t>(0xFFFFF));
    EXPECT_EQ(FakeLink::sent, (std::vector<orba_u8>{0x09, 0x09, 0xB4}));
}

TEST_F(TransferWordTest, NoReplyWithoutTheBoard)
{
    // A zero result gives no reply even though all three bytes were sent.
    FakeLink::result = 0;
    EXPECT_EQ(TransferWord(0xE0010), std::nullopt);
    EXPECT_EQ(FakeLink::sent.size(), 3U);

    // With no entry point at all, TransferWord also returns nullopt.
    _ORBA_ExtSPIControl = nullptr;
    EXPECT_EQ(TransferWord(0xE0010), std::nullopt);
}

} // namespace
