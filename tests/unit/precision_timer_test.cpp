#include "support/precision_timer.h"
#include "support/regional.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(PrecisionTimer, CountsMillisecondsFromItsStart)
{
    CKETimer timer;
    ASSERT_TRUE(timer.InitTimer(true));
    const int64_t before = timer.ElapsedMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int64_t after = timer.ElapsedMs();
    EXPECT_GE(before, 0);
    EXPECT_GE(after - before, 29);
    EXPECT_LT(after, 5000);
    ASSERT_TRUE(timer.InitTimer(true));
    EXPECT_LT(timer.ElapsedMs(), after);
}

TEST(Regional, AnalogVoltsUseTheRegionalSeparator)
{
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(support::formatAnalogVolts(1023), QStringLiteral("10.00"));
    EXPECT_EQ(support::formatAnalogVolts(512), QStringLiteral("5.00"));
    EXPECT_EQ(support::formatAnalogVolts(0), QStringLiteral("0.00"));
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(support::formatAnalogVolts(1023), QStringLiteral("10,00"));
    EXPECT_EQ(support::formatAnalogVolts(512), QStringLiteral("5,00"));
    QLocale::setDefault(QLocale::c());
}
