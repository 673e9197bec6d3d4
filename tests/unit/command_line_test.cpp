// The command line's parsing and its lines for message boxes.

#include "app/bench_command.h"
#include "app/command_line.h"
#include "app/console_messages.h"

#include <gtest/gtest.h>

using app::Command;
using app::parseCommandLine;

namespace {

// Splits on single spaces and drops empty pieces, so "" gives an empty list; there is no quoting,
// so a value holding a space can't be written here and must be built as a list by hand.
QStringList split(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Option order doesn't matter, and both "--opt value" and "--opt=value" are accepted. A lone "-"
// is a valid FILE. Everything after the first "--" becomes a function argument as it stands, even
// a second "--" or "--help". --help wins over any other option, even an unknown one. No arguments,
// or Qt's own options, give the window.
TEST(CommandLine, EachCommandWithItsValueInEitherForm)
{
    const struct {
        const char* arguments;
        Command command;
        const char* file;
        const char* function;
        const char* functionArguments; // joined with "|"
    } cases[] = {
        {"--run-script t.lua --call Main", Command::RunScript, "t.lua", "Main", ""},
        {"--call=Main --run-script=t.lua", Command::RunScript, "t.lua", "Main", ""},
        {"--run-script - --call Test -- 20001 station-3 -- --help -x", Command::RunScript, "-", "Test",
         "20001|station-3|--|--help|-x"},
        {"--board-info", Command::BoardInfo, "", "", ""},
        {"--save-parameters - --report r.jsonl", Command::SaveParameters, "-", "", ""},
        {"--load-parameters=in.ini --journal j.txt", Command::LoadParameters, "in.ini", "", ""},
        {"--version", Command::Version, "", "", ""},
        {"--help", Command::Help, "", "", ""},
        // Help wins, even over mistakes.
        {"--bogus --board-info -h", Command::Help, "", "", ""},
        // The window, with its own options and Qt's.
        {"", Command::Window, "", "", ""},
        {"-platform offscreen --journal j.txt -style=fusion -reverse", Command::Window, "", "", ""},
    };
    for (const auto& c : cases) {
        const app::ParsedCommandLine parsed = parseCommandLine(split(c.arguments));
        // ASSERT ends the test at the first row that fails to parse, printing its arguments and
        // the parser's error.
        ASSERT_TRUE(parsed.commandLine) << c.arguments << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.commandLine->command, c.command) << c.arguments;
        EXPECT_EQ(parsed.commandLine->file.toStdString(), c.file) << c.arguments;
        EXPECT_EQ(parsed.commandLine->function.toStdString(), c.function) << c.arguments;
        // Joining lets one string comparison check both the count and the order, e.g. "-- 20001
        // station-3 -- --help -x" gives "20001|station-3|--|--help|-x".
        EXPECT_EQ(parsed.commandLine->functionArguments.join(QLatin1Char('|')).toStdString(), c.functionArguments)
            << c.arguments;
    }
    // A value may look like anything but an option.
    const app::ParsedCommandLine dashed = parseCommandLine({QStringLiteral("--load-parameters=--x.ini")});
    // In the "=" form the value is taken even when it starts with "--", so the file is "--x.ini".
    ASSERT_TRUE(dashed.commandLine);
    EXPECT_EQ(dashed.commandLine->file, QStringLiteral("--x.ini"));
}

// Nothing but the program's options: a stray word or a Qt option given to a
// command is a usage error, never the window.
TEST(CommandLine, MistakesAreUsageErrors)
{
    // Each row pairs the arguments with a fragment that the error must contain, so the words
    // around the fragment may change without breaking the test.
    const struct {
        const char* arguments;
        const char* said;
    } cases[] = {
        {"board-info", "unexpected argument \"board-info\""},
        {"-x --board-info", "unknown option -x"},
        {"-", "unexpected argument \"-\""},
        {"--board-info --board-info", "twice"},
        {"--run-script --call Main", "--run-script needs a FILE"},
        {"--run-script t.lua", "--run-script needs --call NAME"},
        {"--save-parameters a --load-parameters b", "cannot be used together"},
        {"--board-info --call Main", "--call goes with --run-script"},
        {"--call Main", "--call goes with --run-script"},
        {"--report r.jsonl", "--report goes with"},
        {"--version --journal j.txt", "--journal goes with"},
        {"--board-info=yes", "takes no value"},
        {"--board-info extra", "unexpected argument"},
        {"--Board-Info", "unknown option"},
        {"--board-info -- 1", "after --"},
        {"-- 1", "after --"},
        {"-platform offscreen --board-info", "-platform is an option of the window"},
        {"-platform", "-platform needs"},
        {"-platform=offscreen", "next argument"},
        {"-reverse=1", "takes no value"},
    };
    for (const auto& c : cases) {
        const app::ParsedCommandLine parsed = parseCommandLine(split(c.arguments));
        // On any usage error no command line is returned, only the error text.
        EXPECT_FALSE(parsed.commandLine) << c.arguments;
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.said))) << c.arguments << ": " << parsed.error.toStdString();
        // Every error is a single line.
        EXPECT_FALSE(parsed.error.contains(QLatin1Char('\n'))) << c.arguments;
    }
}

TEST(CommandLine, TheDriverBridgeGoesWithEveryModeTheWindowIncluded)
{
    // The helper command holds a space, so these cases are built as lists, since split would cut
    // it in two.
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
        // The bridge is accepted alone, beside --journal, and beside a board command, and the
        // command it goes with is unchanged.
        const app::ParsedCommandLine parsed = parseCommandLine(c.arguments);
        ASSERT_TRUE(parsed.commandLine) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.commandLine->command, c.command);
        EXPECT_EQ(parsed.commandLine->driverBridge, helper);
    }
    // The first call lacks the bridge's value. The second is refused as "--call Main" alone is in
    // the usage-error table.
    for (const char* mistake : {"--driver-bridge", "--driver-bridge x --call Main"})
        EXPECT_FALSE(parseCommandLine(split(mistake)).commandLine) << mistake;
}

TEST(CommandLine, HelpListsEveryExitStatusAndTheWindowsOptions)
{
    // The usage line must show only the program's base name, not the "/usr/bin/" path it was
    // given.
    const QString help = app::helpText(QStringLiteral("/usr/bin/orbalink-testcenter"));
    // Exit statuses are indented two spaces, with the code padded to five columns ("  0    ", "
    // 64   "). Only 0, 1, 2 and 130 have their wording checked.
    for (const char* word :
         {"Usage: orbalink-testcenter", "--report FILE", "--version", "-- ARGUMENT", "-platform",
          "--driver-bridge COMMAND", "ORBA2_BRIDGE", "  0    done", "  1    the board failed", "  2    no board",
          "  3    ", "  64   ", "  65   ", "  66   ", "  73   ", "  74   ", "  130  interrupted"})
        EXPECT_TRUE(help.contains(QLatin1String(word))) << word;
    // No line of the help may be longer than 100 characters.
    for (const QString& line : help.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 100) << line.toStdString();
}

// Each entry of the bench commands' table is a whole command: its options
// parse to it, the board options go with it, --help and the run's record
// name it.
TEST(CommandLine, EveryBenchCommandOfTheTableTakesTheBoardOptions)
{
    const QString help = app::helpText(QStringLiteral("orbalink-testcenter"));
    ASSERT_FALSE(app::benchCommands().empty());
    for (const app::BenchCommand* command : app::benchCommands()) {
        QStringList arguments;
        for (const app::Option& option : command->options) {
            // Builds a full command from the table entry: each option's name, followed by "value"
            // when the option takes one.
            arguments << QLatin1String(option.name);
            if (option.valueName != nullptr)
                arguments << QStringLiteral("value");
        }
        // The first option is the command's own, so commandOption must give back the same name.
        const QString name = arguments.first();
        // The board options (journal, report, bridge, library) are added after it and must be
        // accepted by every bench command.
        arguments << split("--journal j.txt --report r.jsonl --driver-bridge helper --driver-library lib.so");
        const app::ParsedCommandLine parsed = parseCommandLine(arguments);
        ASSERT_TRUE(parsed.commandLine) << name.toStdString() << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.commandLine->command, command->command()) << name.toStdString();
        // Looking the command up again must give the very same table entry, not just an equal one.
        EXPECT_EQ(app::findBenchCommand(command->command()), command) << name.toStdString();
        EXPECT_EQ(app::commandOption(command->command()), name);
        EXPECT_TRUE(help.contains(QStringLiteral("  ") + name)) << name.toStdString();
        // A usage error that lists the board commands names it.
        EXPECT_TRUE(parseCommandLine(split("--report r.jsonl")).error.contains(name)) << name.toStdString();
    }
    // The window, help and version are not bench commands and have no entry.
    for (const Command notABench : {Command::Window, Command::Help, Command::Version})
        EXPECT_EQ(app::findBenchCommand(notABench), nullptr);
}

// Each "\r\n", "\n" or "\r" becomes one space, so "a\r\nb\nc\rd" gives "a b c d".
// "two\n\nbreaks\n\n" gives two spaces in the middle and drops the trailing breaks. Empty text
// still gives "[Error] " with its trailing space, and non-ASCII text is kept.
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
