/*
 * Tables of texts for support::parseInt32, each with the int32_t it should give or nullopt when
 * the text is refused.
 */
#include "support/int_text.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
    const char16_t* text;
    std::optional<int32_t> expected;
};

class IntTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(IntTextTest, Converts)
{
    const Case& c = GetParam();
    EXPECT_EQ(support::parseInt32(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

// Leading blanks, including tabs, and a sign are allowed, but trailing or inner blanks are not.
// Decimal values are range-checked exactly, so 2147483648 is refused while -2147483648 is
// accepted. Only ASCII digits count.
INSTANTIATE_TEST_SUITE_P(Decimal, IntTextTest,
                         ::testing::Values(Case{u"0", 0}, Case{u"1000", 1000}, Case{u" +12", 12}, Case{u"  -7", -7},
                                           Case{u"\t42", 42}, Case{u"007", 7}, Case{u"2147483647", 2147483647},
                                           Case{u"-2147483648", INT32_MIN}, Case{u"2147483648", std::nullopt},
                                           Case{u"-2147483649", std::nullopt},
                                           Case{u"99999999999999999999", std::nullopt}, Case{u"12 ", std::nullopt},
                                           Case{u"1 2", std::nullopt}, Case{u"- 5", std::nullopt},
                                           Case{u"1.5", std::nullopt}, Case{u"", std::nullopt},
                                           Case{u"   ", std::nullopt}, Case{u"+", std::nullopt},
                                           Case{u"-", std::nullopt}, Case{u"abc", std::nullopt},
                                           Case{u"12a", std::nullopt}, Case{u"\u0661", std::nullopt}));

// The prefix ($, x, X, 0x or 0X) comes after the sign. Hex keeps all 32 bits, so $FFFFFFFF is -1
// and its negation is 1. Leading zeros past eight digits are accepted, but a ninth significant
// digit overflows.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, IntTextTest,
    ::testing::Values(Case{u"$10", 16}, Case{u"x1f", 31}, Case{u"X1F", 31}, Case{u"0x10", 16}, Case{u"0XaBcD", 0xABCD},
                      Case{u"-0x10", -16}, Case{u"+$ff", 255}, Case{u"$FFFFFFFF", -1}, Case{u"0X7fffffff", INT32_MAX},
                      Case{u"0x80000000", INT32_MIN}, Case{u"-$FFFFFFFF", 1}, Case{u"0x000000001", 1},
                      Case{u"$100000000", std::nullopt}, Case{u"0x", std::nullopt}, Case{u"$", std::nullopt},
                      Case{u"-0x", std::nullopt}, Case{u"0x1G", std::nullopt}, Case{u"$ 1", std::nullopt},
                      Case{u"0x-1", std::nullopt}, Case{u"00x1", std::nullopt}, Case{u"0x10 ", std::nullopt}));

} // namespace
