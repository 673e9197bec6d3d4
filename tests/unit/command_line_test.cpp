// The command line's parsing and its lines for message boxes.

#include "app/command_line.h"
#include "app/console_messages.h"

#include <gtest/gtest.h>

using app::Command;
using app::parseCommandLine;

namespace {

QStringList split(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

TEST(CommandLine, EachCommandWithItsValueInEitherForm)
{
    const struct {
        const char* arguments;
        Command command;
        const char* file;
        const char* function;
    } cases[] = {
        {"--run-script t.lua --call Main", Command::RunScript, "t.lua", "Main"},
        {"--call=Main --run-script=t.lua", Command::RunScript, "t.lua", "Main"},
        {"--board-info", Command::BoardInfo, "", ""},
        {"--save-parameters out.ini", Command::SaveParameters, "out.ini", ""},
        {"--load-parameters=in.ini", Command::LoadParameters, "in.ini", ""},
        {"--help", Command::Help, "", ""},
        // Help wins, even over mistakes.
        {"--bogus --board-info -h", Command::Help, "", ""},
    };
    for (const auto& c : cases) {
        const app::ParsedCommandLine parsed = parseCommandLine(split(c.arguments));
        ASSERT_TRUE(parsed.commandLine) << c.arguments << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.commandLine->command, c.command) << c.arguments;
        EXPECT_EQ(parsed.commandLine->file.toStdString(), c.file) << c.arguments;
        EXPECT_EQ(parsed.commandLine->function.toStdString(), c.function) << c.arguments;
    }
    // A value may look like anything but an option.
    const app::ParsedCommandLine dashed = parseCommandLine({QStringLiteral("--load-parameters=--x.ini")});
    ASSERT_TRUE(dashed.commandLine);
    EXPECT_EQ(dashed.commandLine->file, QStringLiteral("--x.ini"));
}

TEST(CommandLine, MistakesAreUsageErrors)
{
    const char* const cases[] = {
        "",
        "--board-info --board-info",
        "--run-script --call Main",
        "--run-script t.lua",
        "--save-parameters a --load-parameters b",
        "--board-info --call Main",
        "--board-info=yes",
        "--board-info extra",
        "--Board-Info",
    };
    for (const char* arguments : cases) {
        const app::ParsedCommandLine parsed = parseCommandLine(split(arguments));
        EXPECT_FALSE(parsed.commandLine) << arguments;
        EXPECT_FALSE(parsed.error.isEmpty()) << arguments;
        EXPECT_FALSE(parsed.error.contains(QLatin1Char('\n'))) << arguments;
    }
}

TEST(CommandLine, TheDriverBridgeGoesWithEveryModeTheWindowIncluded)
{
    const QString helper = QStringLiteral("qemu-i386 /opt/orba2-bridge32");
    const struct {
        QStringList arguments;
        Command command;
    } cases[] = {
        {{QStringLiteral("--driver-bridge"), helper}, Command::Window},
        {{QStringLiteral("--driver-bridge=") + helper, QStringLiteral("--journal"), QStringLiteral("j.txt")},
         Command::Window},
        {{QStringLiteral("--board-info"), QStringLiteral("--driver-bridge"), helper}, Command::BoardInfo},
    };
    for (const auto& c : cases) {
        const app::ParsedCommandLine parsed = parseCommandLine(c.arguments);
        ASSERT_TRUE(parsed.commandLine) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.commandLine->command, c.command);
        EXPECT_EQ(parsed.commandLine->driverBridge, helper);
    }
    for (const char* mistake : {"--driver-bridge", "--driver-bridge x --call Main"})
        EXPECT_FALSE(parseCommandLine(split(mistake)).commandLine) << mistake;
}

TEST(CommandLine, OnlyLongOptionsLeaveTheWindow)
{
    EXPECT_FALSE(app::wantsCommandLine({}));
    EXPECT_FALSE(app::wantsCommandLine({QStringLiteral("-platform"), QStringLiteral("offscreen")}));
    EXPECT_TRUE(app::wantsCommandLine({QStringLiteral("--board-info")}));
    EXPECT_TRUE(app::wantsCommandLine({QStringLiteral("--bogus")}));
    EXPECT_TRUE(app::wantsCommandLine({QStringLiteral("-h")}));
}

TEST(ConsoleMessages, OneLinePerBox)
{
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"Error loading ORBA2.dll\r\n", "[Error] Error loading ORBA2.dll"},
        {"a\r\nb\nc\rd", "[Error] a b c d"},
        {"two\n\nbreaks\n\n", "[Error] two  breaks"},
        {"", "[Error] "},
        {"Numéro d'entrée", "[Error] Numéro d'entrée"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::consoleMessageLine(QString::fromUtf8(c.text), QStringLiteral("Error")).toStdString(), c.line);
}

} // namespace
