// Which driver the program takes: the command line, then the environment,
// then the settings file, then the default; settings that cannot be used
// are ignored with a reason.

#include "board/driver_choice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using board::DriverKind;
using board::DriverOrigin;

// Each test gets a fresh temporary directory holding two library files that exist, and a settings
// path with no file yet.
class DriverChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        realLibrary_ = dir_.filePath(QStringLiteral("libreal.so"));
        otherLibrary_ = dir_.filePath(QStringLiteral("libother.so"));
        writeFile(realLibrary_, "x");
        writeFile(otherLibrary_, "x");
        settings_ = dir_.filePath(QStringLiteral("settings.ini"));
    }

    // WriteOnly truncates, so a row's text replaces whatever an earlier row wrote.
    static void writeFile(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir dir_;
    QString realLibrary_;
    QString otherLibrary_;
    QString settings_;
};

TEST_F(DriverChoiceTest, EachSourceWinsOverTheOnesBelowIt)
{
    // The command line and the environment each give a library and a bridge; the expected origin,
    // library and bridge follow.
    struct Case {
        const char* name;
        QString commandLineLibrary, commandLineBridge, environmentLibrary, environmentBridge;
        bool settings; // a settings file choosing otherLibrary_ through a bridge "settings-helper"
        DriverOrigin origin;
        QString library, bridge;
    };
    // Only realLibrary_ exists; the environment's library path does not, and it is still taken as
    // given.
    const QString lib = realLibrary_;
    const QString env = QStringLiteral("/env/libORBA2.so");
    // clang-format off
    const Case cases[] = {
        {"nothing: the default", {}, {}, {}, {}, false, DriverOrigin::Default, {}, {}},
        {"settings alone", {}, {}, {}, {}, true, DriverOrigin::Settings, otherLibrary_, QStringLiteral("settings-helper")},
        {"environment over settings", {}, {}, env, {}, true, DriverOrigin::Environment, env, {}},
        {"environment bridge over settings", {}, {}, {}, QStringLiteral("env-helper"), true, DriverOrigin::Environment,
         {}, QStringLiteral("env-helper")},
        {"command line over environment and settings", lib, {}, env, {}, true, DriverOrigin::CommandLine, lib, {}},
        {"command-line bridge with the environment's library", {}, QStringLiteral("cli-helper"), env,
         QStringLiteral("env-helper"), true, DriverOrigin::CommandLine, env, QStringLiteral("cli-helper")},
        {"command-line library in the environment's bridge", lib, {}, {}, QStringLiteral("env-helper"), true,
         DriverOrigin::CommandLine, lib, QStringLiteral("env-helper")},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The settings file is removed each round so that rows without settings see none.
        QFile::remove(settings_);
        if (c.settings)
            writeFile(settings_, QStringLiteral("[driver]\nkind=bridge\nbridge=settings-helper\nlibrary=%1\n")
                                     .arg(otherLibrary_)
                                     .toUtf8());
        // An empty environment is built per row, so the test process's own variables can't leak
        // in.
        QProcessEnvironment environment;
        if (!c.environmentLibrary.isEmpty())
            environment.insert(QStringLiteral("ORBA2_LIBRARY"), c.environmentLibrary);
        if (!c.environmentBridge.isEmpty())
            environment.insert(QStringLiteral("ORBA2_BRIDGE"), c.environmentBridge);
        board::SettingsProblem problem;
        const board::DriverChoice choice =
            board::resolveDriverChoice(c.commandLineLibrary, c.commandLineBridge, environment, settings_, problem);
        // Fields merge across the command line and the environment, and the origin is the highest
        // source that gave anything. Settings are used only when both give nothing: "environment
        // over settings" yields no bridge, not "settings-helper".
        EXPECT_EQ(choice.origin, c.origin) << c.name;
        EXPECT_EQ(choice.library, c.library) << c.name;
        EXPECT_EQ(choice.bridge, c.bridge) << c.name;
        EXPECT_FALSE(problem.any()) << c.name << ": " << qPrintable(problem.english);
    }
}

TEST_F(DriverChoiceTest, UnusableSettingsAreIgnoredWithTheirReason)
{
    struct Case {
        const char* name;
        QByteArray text; // written as the settings file; "<dir>": a directory instead
        const char* reason;
    };
    // clang-format off
    const Case cases[] = {
        {"empty", "", "is empty"},
        {"a directory", "<dir>", "is not a regular file"},
        {"a missing library", "[driver]\nkind=library\nlibrary=/nowhere/libORBA2.so\n",
         "the driver library /nowhere/libORBA2.so does not exist"},
        {"a library kind naming none", "[driver]\nkind=library\n", "does not exist"},
        {"a bridge without a command", "[driver]\nkind=bridge\nlibrary=/x.so\n", "names no helper command"},
        {"a missing scenario", "[driver]\nkind=virtual-board\nscenario=/nowhere/board.ini\n",
         "the scenario /nowhere/board.ini does not exist"},
        {"an unknown kind", "[driver]\nkind=usb\n", "unknown driver kind \"usb\""},
        {"driver keys without a kind", "[driver]\nlibrary=/x.so\n", "has no kind"},
        {"not INI at all", "\x7f" "ELF\x02\x01\n[[[", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A previous row may have left a directory or a file at the path, so both are removed.
        QDir(settings_).removeRecursively();
        QFile::remove(settings_);
        if (c.text == "<dir>")
            ASSERT_TRUE(QDir().mkpath(settings_));
        else
            writeFile(settings_, c.text);
        board::SettingsProblem problem;
        const board::DriverChoice choice =
            board::resolveDriverChoice({}, {}, QProcessEnvironment(), settings_, problem);
        // Every unusable file falls back to the default with no library and no bridge.
        EXPECT_EQ(choice.origin, DriverOrigin::Default) << c.name;
        EXPECT_TRUE(choice.library.isEmpty() && choice.bridge.isEmpty()) << c.name;
        // The reason must appear in the English text, which also names the file, and a French text
        // must exist. In the last row the reason is "", which any text contains, so only the path
        // and the French text are checked there.
        EXPECT_TRUE(problem.english.contains(QLatin1String(c.reason))) << c.name << ": " << qPrintable(problem.english);
        EXPECT_TRUE(problem.english.contains(settings_)) << c.name;
        EXPECT_FALSE(problem.french.isEmpty()) << c.name;
    }
}

TEST_F(DriverChoiceTest, AnUnreadableFileIsIgnored)
{
    // Root bypasses file permissions, so the file could not be made unreadable.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    writeFile(settings_, QStringLiteral("[driver]\nkind=library\nlibrary=%1\n").arg(realLibrary_).toUtf8());
    // Only the owner's write bit is left, so the file exists but can't be opened for reading.
    QFile(settings_).setPermissions(QFileDevice::WriteOwner);
    board::SettingsProblem problem;
    const board::DriverChoice choice = board::resolveDriverChoice({}, {}, QProcessEnvironment(), settings_, problem);
    EXPECT_EQ(choice.origin, DriverOrigin::Default);
    EXPECT_TRUE(problem.english.contains(QLatin1String("cannot be read"))) << qPrintable(problem.english);
}

TEST_F(DriverChoiceTest, NoFileOrOtherGroupsOnlyChooseNothingQuietly)
{
    board::SettingsProblem problem;
    // A missing file, or a file with only other groups, gives the default with no problem
    // reported.
    EXPECT_EQ(board::resolveDriverChoice({}, {}, QProcessEnvironment(), settings_, problem).origin,
              DriverOrigin::Default);
    EXPECT_FALSE(problem.any());
    writeFile(settings_, "[other]\nkey=1\n");
    EXPECT_EQ(board::resolveDriverChoice({}, {}, QProcessEnvironment(), settings_, problem).origin,
              DriverOrigin::Default);
    EXPECT_FALSE(problem.any());
}

TEST_F(DriverChoiceTest, WhatTheDialogWritesReadsBackTheSame)
{
    // clang-format off
    const board::DriverChoice written[] = {
        {DriverOrigin::Settings, DriverKind::Library, realLibrary_, {}, {}},
        {DriverOrigin::Settings, DriverKind::Bridge, realLibrary_, QStringLiteral("qemu-i386 /x/orba2-bridge32"), {}},
        {DriverOrigin::Settings, DriverKind::Bridge, {}, QStringLiteral("wine64 \"/a b/orba2-bridge.exe\""), {}},
    };
    // clang-format on
    // Other groups of the file survive a new choice.
    writeFile(settings_, "[other]\nkey=1\n");
    for (const board::DriverChoice& choice : written) {
        QString error;
        // The error receives the reason when writing fails.
        ASSERT_TRUE(board::writeDriverSettings(settings_, choice, error)) << qPrintable(error);
        board::SettingsProblem problem;
        // Each choice must read back with the same kind, library and bridge, including a quoted
        // path that holds a space and a bridge with no library.
        const board::DriverChoice read = board::readDriverSettings(settings_, problem);
        EXPECT_FALSE(problem.any()) << qPrintable(problem.english);
        EXPECT_EQ(read.kind, choice.kind);
        EXPECT_EQ(read.library, choice.library);
        EXPECT_EQ(read.bridge, choice.bridge);
    }
    // After all three writes, the unrelated "[other]" group is still in the file.
    QFile file(settings_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("[other]"));
}

} // namespace
