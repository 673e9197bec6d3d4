// A chosen library goes to the helper that can load it, told by the file's
// header whatever its name; a helper or runner that is missing is said with
// what to install.

#include "board/library_route.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using board::LibraryFormat;

// Builds a 64-byte ELF header. It sets the class byte (1 for 32-bit, 2 for 64-bit per the ELF
// standard), little-endian data and version 1. It marks the type as a shared object at offset 16
// and puts the machine number little-endian at 18..19.
QByteArray elfHeader(char elfClass, uint16_t machine)
{
    QByteArray bytes(64, '\0');
    bytes.replace(0, 4,
                  "\x7f"
                  "ELF");
    bytes[4] = elfClass;
    bytes[5] = 1; // little-endian
    bytes[6] = 1;
    bytes[16] = 3; // a shared object
    bytes[18] = static_cast<char>(machine & 0xff);
    bytes[19] = static_cast<char>(machine >> 8);
    return bytes;
}

// Builds a minimal PE image. Its MZ stub holds at 0x3c the offset 0x80, where the PE signature
// sits, followed by the two-byte machine number.
QByteArray peHeader(uint16_t machine)
{
    QByteArray bytes(0x100, '\0');
    bytes.replace(0, 2, "MZ");
    bytes[0x3c] = static_cast<char>(0x80);
    bytes.replace(0x80, 4, QByteArray("PE\0\0", 4));
    bytes[0x84] = static_cast<char>(machine & 0xff);
    bytes[0x85] = static_cast<char>(machine >> 8);
    return bytes;
}

// Takes the first 64 bytes of the running test program, so the file carries this machine's own
// format. Returns an empty array if /proc/self/exe cannot be opened.
QByteArray ownHeader()
{
    QFile self(QStringLiteral("/proc/self/exe"));
    return self.open(QIODevice::ReadOnly) ? self.read(64) : QByteArray();
}

class LibraryRouteTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Writes the bytes under the temporary directory, creating parent folders, and returns the
    // full path. When executable is set, it adds the owner's execute bit. EXPECT is used here
    // because gtest's fatal assertions only compile in functions returning void.
    QString write(const QString& relative, const QByteArray& bytes, bool executable = false)
    {
        const QString path = dir_.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    // Removed with its contents when the fixture ends. SetUp stops the test if the directory could
    // not be made.
    QTemporaryDir dir_;
};

TEST_F(LibraryRouteTest, EachKindOfFileGoesToItsHelperOrSaysWhatIsMissing)
{
    // The names lie on purpose: only the header counts.
    const QString own = write(QStringLiteral("libs/ORBA2.dll"), ownHeader());
    const QString linux32 = write(QStringLiteral("libs/ORBA2-win.dll"), elfHeader(1, 3));
    const QString windows64 = write(QStringLiteral("win64/libORBA2.so"), peHeader(0x8664));
    const QString windows32 = write(QStringLiteral("win32/ORBA2.dll"), peHeader(0x14c));
    const QString text = write(QStringLiteral("libs/libORBA2.so"), "not a library at all\n");
    const QString otherMachine = write(QStringLiteral("libs/libORBA2-arm.so"), elfHeader(2, 183));
    const QString dosOnly = write(QStringLiteral("libs/dos.dll"), QByteArray("MZ") + QByteArray(100, '\0'));
    const QString windows64Lone = write(QStringLiteral("lone/ORBA2.dll"), peHeader(0x8664));
    // Never written, so the path names a file that does not exist.
    const QString missingFile = dir_.filePath(QStringLiteral("nowhere/libORBA2.so"));

    // The Windows helpers beside their DLLs, each built for its DLL's machine;
    // the lone DLL has only the other machine's helper beside it.
    const QString helperWin64 = write(QStringLiteral("win64/orba2-bridge.exe"), peHeader(0x8664));
    const QString helperWin32 = write(QStringLiteral("win32/orba2-bridge.exe"), peHeader(0x14c));
    write(QStringLiteral("lone/orba2-bridge.exe"), peHeader(0x14c));
    // The Linux helper and the runners sit in their own folders. The runners are executable stub
    // scripts.
    const QString helper32 = write(QStringLiteral("helpers/orba2-bridge32"), elfHeader(1, 3), true);
    const QString qemu = write(QStringLiteral("runners/qemu-i386"), "#!/bin/sh\n", true);
    const QString wine64 = write(QStringLiteral("runners/wine64"), "#!/bin/sh\n", true);
    const QString wine = write(QStringLiteral("runners/wine"), "#!/bin/sh\n", true);

    const QString helpers = dir_.filePath(QStringLiteral("helpers"));
    const QString runners = dir_.filePath(QStringLiteral("runners"));
    // An existing folder with nothing in it, for cases that must find no helper or no runner.
    const QString empty = dir_.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));

    // One scenario: where to look, whether the kernel runs the 32-bit helper itself, and the route
    // expected back.
    struct Case {
        const char* name;
        QString library;
        QString helperDir, runnerDir;
        bool runsDirectly;
        LibraryFormat format;
        QString bridge;  // the helper command; empty: in the program
        QString missing; // a word of the message saying what to install
    };
    // clang-format off
    const Case cases[] = {
        {"this machine's: in the program", own, helpers, runners, false, LibraryFormat::ThisMachine, {}, {}},
        {"32-bit, the kernel runs it", linux32, helpers, runners, true, LibraryFormat::Linux32, helper32, {}},
        {"32-bit under qemu-i386", linux32, helpers, runners, false, LibraryFormat::Linux32, qemu + ' ' + helper32, {}},
        {"32-bit, no qemu-i386", linux32, helpers, empty, false, LibraryFormat::Linux32, {}, QStringLiteral("qemu-user")},
        {"32-bit, no helper", linux32, empty, runners, true, LibraryFormat::Linux32, {}, QStringLiteral("orbalink-testcenter-i386")},
        {"Windows x86-64 under wine64", windows64, empty, runners, false, LibraryFormat::Windows64, wine64 + ' ' + helperWin64, {}},
        {"Windows x86-64, no Wine", windows64, empty, empty, false, LibraryFormat::Windows64, {}, QStringLiteral("wine64")},
        {"Windows x86-64, only an i686 helper", windows64Lone, empty, runners, false, LibraryFormat::Windows64, {}, QStringLiteral("orba2-bridge.exe")},
        {"Windows i686 under wine", windows32, empty, runners, false, LibraryFormat::Windows32, wine + ' ' + helperWin32, {}},
        {"Windows i686, no Wine", windows32, empty, empty, false, LibraryFormat::Windows32, {}, QStringLiteral("wine32")},
        {"text: to the program's loader", text, helpers, runners, false, LibraryFormat::Other, {}, {}},
        {"another machine's ELF", otherMachine, helpers, runners, false, LibraryFormat::Other, {}, {}},
        {"a DOS program, no PE", dosOnly, helpers, runners, false, LibraryFormat::Other, {}, {}},
        {"a file that is not there", missingFile, helpers, runners, false, LibraryFormat::Other, {}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Labels any failure in this iteration with the case name.
        SCOPED_TRACE(c.name);
        board::RouteSearch search;
        search.helperDirs = {c.helperDir};
        search.runnerDirs = {c.runnerDir};
        // The kernel check is injected, so a case can pretend 32-bit programs run directly (helper
        // alone) or not (helper under qemu-i386), whatever the test machine supports.
        search.runsDirectly = [&c](const QString&) { return c.runsDirectly; };
        // Each case searches a single helper folder and a single runner folder. The Windows cases
        // pass an empty helper folder, yet their helper is still found beside the DLL.
        const board::LibraryRoute route = board::routeLibrary(c.library, search);
        EXPECT_EQ(route.format, c.format);
        EXPECT_EQ(route.bridge.toStdString(), c.bridge.toStdString());
        // A route is blocked exactly when something must be installed. Both the translated and the
        // English message name that thing, and the translated one also names the library path.
        EXPECT_EQ(route.blocked(), !c.missing.isEmpty());
        if (!c.missing.isEmpty()) {
            EXPECT_TRUE(route.missing.contains(c.missing)) << route.missing.toStdString();
            EXPECT_TRUE(route.missingEnglish.contains(c.missing)) << route.missingEnglish.toStdString();
            EXPECT_TRUE(route.missing.contains(c.library)) << route.missing.toStdString();
        }
        // A helper path is set exactly when a bridge command is, so in-program and Other routes
        // have neither.
        EXPECT_EQ(route.helper.isEmpty(), c.bridge.isEmpty());
    }
}

TEST_F(LibraryRouteTest, AHelperPathWithASpaceStaysOneWord)
{
    // Only the helper's path holds a space; the qemu path does not.
    const QString linux32 = write(QStringLiteral("lib32.so"), elfHeader(1, 3));
    const QString helper = write(QStringLiteral("my helpers/orba2-bridge32"), elfHeader(1, 3), true);
    const QString qemu = write(QStringLiteral("runners/qemu-i386"), "#!/bin/sh\n", true);
    board::RouteSearch search;
    search.helperDirs = {QFileInfo(helper).absolutePath()};
    search.runnerDirs = {QFileInfo(qemu).absolutePath()};
    search.runsDirectly = [](const QString&) { return false; };
    const board::LibraryRoute route = board::routeLibrary(linux32, search);
    // The helper path is quoted, so the command still splits into runner and helper, while the
    // runner path stays bare.
    EXPECT_EQ(route.bridge.toStdString(), (qemu + QStringLiteral(" \"") + helper + QLatin1Char('"')).toStdString());
}

} // namespace
