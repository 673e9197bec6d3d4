#pragma once
// Which way a chosen driver library runs, told by the file's header and not
// its name: in the program when it is built for this machine, else in the
// helper that can load it (the 32-bit one, under qemu-i386 where the kernel
// does not run 32-bit programs; the Windows one under Wine). A helper or a
// runner that is missing is said once, with what to install.

#include <QString>
#include <QStringList>

#include <functional>

namespace board {

enum class LibraryFormat {
    ThisMachine, // an ELF file of this program's own class and machine
    Linux32,     // a 32-bit x86 ELF file
    Windows64,   // a PE file for x86-64
    Windows32,   // a PE file for 32-bit x86
    Other,       // anything else: loaded in the program, whose loader says why not
};

// A path as one word of a helper's command: quoted when it holds a space.
QString commandWord(const QString& path);

// The file's format, from its first bytes; Other when it cannot be read.
LibraryFormat libraryFormat(const QString& path);

struct LibraryRoute {
    LibraryFormat format = LibraryFormat::Other;
    // The helper's command; empty: the library is loaded in the program.
    QString bridge;
    // Which helper was chosen, for the window ("assistant 32 bits sous qemu-i386").
    QString helper;
    // When the helper or its runner is missing: what to install, once in
    // French for the window and in English for standard error.
    QString missing;
    QString missingEnglish;
    bool routed() const { return !bridge.isEmpty(); }
    bool blocked() const { return !missing.isEmpty(); }
};

// Where the helpers and their runners are looked for.
struct RouteSearch {
    // Directories that may hold the helpers ("orba2-bridge32", "orba2-bridge.exe"),
    // in order; a Windows helper beside the DLL comes before them.
    QStringList helperDirs;
    // Directories that may hold the runners (qemu-i386, Wine's loaders).
    QStringList runnerDirs;
    // Whether this machine starts that (32-bit) program by itself.
    std::function<bool(const QString&)> runsDirectly;
};

// The program's: its own helper directories, PATH and Wine's own directory,
// and a trial start of the 32-bit helper (once per program).
RouteSearch programRouteSearch();

// The way `library` runs. Only a file the program cannot load itself gets a
// helper; any other goes to the program's loader as it is.
LibraryRoute routeLibrary(const QString& library, const RouteSearch& search);
LibraryRoute routeLibrary(const QString& library);

} // namespace board
