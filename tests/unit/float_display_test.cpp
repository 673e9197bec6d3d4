/*
 * Checks that support::formatFloat shows a float in general form with up to eight significant
 * digits and an uppercase E exponent without a plus sign. It also checks that formatFloatCell
 * reads a cell's 32 bits as a single-precision float. Both follow the default QLocale, so each
 * test sets it first.
 */
#include "support/float_display.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

struct Case {
    float value;
    const char* expected;
};

class FloatDisplayTest : public ::testing::TestWithParam<Case> {
protected:
    // Another test switches the default locale; resetting it before each case keeps the dot
    // separator these texts expect.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

TEST_P(FloatDisplayTest, GeneralFormatWithEightDigits)
{
    const Case& c = GetParam();
    EXPECT_EQ(support::formatFloat(c.value).toStdString(), c.expected) << c.value;
}

// 12345678 fits in eight digits and stays plain, while 123456792 rounds to 1.2345679E8. NaN and
// the infinities print as NAN and INF, keeping their sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatDisplayTest,
    ::testing::Values(
        Case{0.0f, "0"}, Case{1.0f, "1"}, Case{-2.5f, "-2.5"}, Case{3.5f, "3.5"}, Case{100.0f, "100"},
        Case{0.1f, "0.1"}, Case{1.0f / 3.0f, "0.33333334"}, Case{12345678.0f, "12345678"},
        Case{123456792.0f, "1.2345679E8"}, Case{99999999.0f, "1E8"}, Case{1e20f, "1E20"}, Case{-1e20f, "-1E20"},
        // The single nearest 0.00001 lies just below it, so it is shown in scientific notation.
        Case{0.00001f, "9.9999997E-6"}, Case{0.0000125f, "0.0000125"}, Case{-0.0000125f, "-0.0000125"},
        Case{0.000001f, "1E-6"}, Case{0.000123f, "0.00012300001"}, Case{1.5e-7f, "1.5000001E-7"},
        Case{0.25e-7f, "2.5E-8"}, Case{std::bit_cast<float>(0x00000001u), "1.4012985E-45"},
        Case{std::numeric_limits<float>::max(), "3.4028235E38"}, Case{std::numeric_limits<float>::quiet_NaN(), "NAN"},
        Case{std::numeric_limits<float>::infinity(), "INF"}, Case{-std::numeric_limits<float>::infinity(), "-INF"}));

TEST(FloatDisplay, CellBitsAreReadAsSingle)
{
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(support::formatFloatCell(0x3FC00000u), QStringLiteral("1.5"));
    EXPECT_EQ(support::formatFloatCell(0xC2C80000u), QStringLiteral("-100"));
    // The sign bit alone is negative zero, which is shown as a plain 0.
    EXPECT_EQ(support::formatFloatCell(0x80000000u), QStringLiteral("0"));
}

TEST(FloatDisplay, FollowsTheRegionalSeparator)
{
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(support::formatFloat(-2.5f), QStringLiteral("-2,5"));
    EXPECT_EQ(support::formatFloat(0.25e-7f), QStringLiteral("2,5E-8"));
    EXPECT_EQ(support::formatFloat(0.0000125f), QStringLiteral("0,0000125"));
    // Restored so that later tests see the C locale again.
    QLocale::setDefault(QLocale::c());
}

} // namespace
