/*
 * Tests the cell texts of the memory view: one 32-bit cell shown as a decimal integer, as
 * eight-digit 0x hex and as the single-precision float with the same bits, and the parsing of what
 * a user types back in each form. The float text follows the default QLocale's decimal separator,
 * so the fixtures set the C locale and the locale test restores it. parseCellEntry takes the
 * separator explicitly and returns nullopt for text that is not exactly a value of the chosen
 * form.
 */
#include "memory/cell_text.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <bit>
#include <optional>

namespace {

using memory::CellForm;

struct FormsCase {
    int32_t value;
    const char* decimal;
    const char* hex;
    const char* real;
};

// Sets the C locale, so the float column uses a point whatever locale an earlier test left behind.
class CellFormsTest : public ::testing::TestWithParam<FormsCase> {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

TEST_P(CellFormsTest, ShowsTheSameBitsThreeWays)
{
    const FormsCase& c = GetParam();
    EXPECT_EQ(memory::cellDecimalText(c.value).toStdString(), c.decimal);
    EXPECT_EQ(memory::cellHexText(c.value).toStdString(), c.hex);
    EXPECT_EQ(memory::cellFloatText(c.value).toStdString(), c.real);
}

// 0x3FC00000 is the float 1.5 and 0xC2C80000 is -100; NaN bit patterns such as -1 and 0x7FFFFFFF
// show as NAN, and INT32_MIN, the bits of negative zero, shows as 0.
INSTANTIATE_TEST_SUITE_P(
    Values, CellFormsTest,
    ::testing::Values(FormsCase{0, "0", "0x00000000", "0"}, FormsCase{1, "1", "0x00000001", "1.4012985E-45"},
                      FormsCase{-1, "-1", "0xFFFFFFFF", "NAN"},
                      FormsCase{0x3FC00000, "1069547520", "0x3FC00000", "1.5"},
                      FormsCase{0x7FFFFFFF, "2147483647", "0x7FFFFFFF", "NAN"},
                      FormsCase{INT32_MIN, "-2147483648", "0x80000000", "0"},
                      FormsCase{static_cast<int32_t>(0xC2C80000u), "-1027080192", "0xC2C80000", "-100"},
                      FormsCase{0xABCDEF, "11259375", "0x00ABCDEF", "1.5777745E-38"}));

TEST(CellForms, FloatFollowsTheRegionalSeparator)
{
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(memory::cellFloatText(1), QStringLiteral("1,4012985E-45"));
    EXPECT_EQ(memory::cellFloatText(0x3FC00000), QStringLiteral("1,5"));
    // Restores the C locale so later tests do not run with a comma.
    QLocale::setDefault(QLocale::c());
}

// Reinterprets a float's bits as the int32 a cell holds, so expected values need not be written in
// hex.
int32_t bitsOf(float value)
{
    return std::bit_cast<int32_t>(value);
}

struct EntryCase {
    CellForm form;
    const char16_t* text;
    const char* separator;
    std::optional<int32_t> expected;
};

class CellEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CellEntryTest, Converts)
{
    const EntryCase& c = GetParam();
    // The stream message names the failing text and separator, since the parameter cases share one
    // test name.
    EXPECT_EQ(memory::parseCellEntry(c.form, QStringView(c.text), QString::fromLatin1(c.separator)), c.expected)
        << QString::fromUtf16(c.text).toStdString() << " with " << c.separator;
}

// Decimal form also accepts 0x hex; hex form requires the 0x prefix and may be negative;
// 0xFFFFFFFF wraps to -1; a fraction or empty text is refused.
INSTANTIATE_TEST_SUITE_P(Integers, CellEntryTest,
                         ::testing::Values(EntryCase{CellForm::Decimal, u"-42", ",", -42},
                                           EntryCase{CellForm::Decimal, u"0x10", ",", 16},
                                           EntryCase{CellForm::Hexadecimal, u"0x10", ",", 16},
                                           EntryCase{CellForm::Hexadecimal, u"-0x10", ",", -16},
                                           EntryCase{CellForm::Hexadecimal, u"0xFFFFFFFF", ",", -1},
                                           EntryCase{CellForm::Hexadecimal, u"FF", ",", std::nullopt},
                                           EntryCase{CellForm::Decimal, u"1.5", ".", std::nullopt},
                                           EntryCase{CellForm::Decimal, u"", ",", std::nullopt}));

// A float must use exactly the given separator, may have surrounding spaces and an exponent, and
// accepts INF and NaN in either case; the displayed extremes parse back to the same bits, and text
// beyond the float range is refused.
INSTANTIATE_TEST_SUITE_P(Floats, CellEntryTest,
                         ::testing::Values(EntryCase{CellForm::Float, u"1,5", ",", 0x3FC00000},
                                           EntryCase{CellForm::Float, u"1.5", ".", 0x3FC00000},
                                           EntryCase{CellForm::Float, u"1,5", ".", std::nullopt},
                                           EntryCase{CellForm::Float, u"1.5", ",", std::nullopt},
                                           EntryCase{CellForm::Float, u" -2 ", ",", bitsOf(-2.0f)},
                                           EntryCase{CellForm::Float, u"0,1", ",", bitsOf(0.1f)},
                                           EntryCase{CellForm::Float, u",5", ",", 0x3F000000},
                                           EntryCase{CellForm::Float, u"-2,5E-3", ",", bitsOf(-2.5e-3f)},
                                           EntryCase{CellForm::Float, u"1e20", ",", bitsOf(1e20f)},
                                           // What the float column shows converts back to the same bits.
                                           EntryCase{CellForm::Float, u"1,4012985E-45", ",", 1},
                                           EntryCase{CellForm::Float, u"3,4028235E38", ",", 0x7F7FFFFF},
                                           EntryCase{CellForm::Float, u"-INF", ",", static_cast<int32_t>(0xFF800000u)},
                                           EntryCase{CellForm::Float, u"nan", ",", 0x7FC00000},
                                           // Beyond the single range the value would silently become infinite.
                                           EntryCase{CellForm::Float, u"1E39", ",", std::nullopt},
                                           EntryCase{CellForm::Float, u"-3,5E38", ",", std::nullopt},
                                           EntryCase{CellForm::Float, u"1,2,3", ",", std::nullopt},
                                           EntryCase{CellForm::Float, u"1E", ",", std::nullopt},
                                           EntryCase{CellForm::Float, u"0x10", ",", std::nullopt},
                                           EntryCase{CellForm::Float, u"", ",", std::nullopt}));

// Turns either a point or a comma into the given separator, which lets a user type either one
// before the entry is parsed with that separator.
TEST(CellEntry, PointAndCommaBothBecomeTheRegionalSeparator)
{
    EXPECT_EQ(memory::normaliseFloatEntry(QStringLiteral("1.5"), QStringLiteral(",")), QStringLiteral("1,5"));
    EXPECT_EQ(memory::normaliseFloatEntry(QStringLiteral("1,5"), QStringLiteral(".")), QStringLiteral("1.5"));
    EXPECT_EQ(memory::normaliseFloatEntry(QStringLiteral("-2.5E-3"), QStringLiteral(",")), QStringLiteral("-2,5E-3"));
}

} // namespace
