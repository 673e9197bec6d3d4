/*
 * Works out how a driver library is loaded from its file header rather than its name. readHeader
 * parses the leading ELF or PE bytes into a Header, and formatOf compares that with the running
 * program's own header, read once, to pick a LibraryFormat. routeLibrary then sends 32-bit ELF
 * files to routeLinux32 and PE files to routeWindows. Each searches the RouteSearch directories
 * for a helper and its runner, then fills in either the bridge command or, through blocked, the
 * French and English install messages. ThisMachine and Other come back with every string empty, so
 * the program loads them itself.
 */
#include "library_route.h"

#include "driver_choice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>
#include <optional>

namespace board {

namespace {

// These are the standard machine codes: the ELF e_machine value for i386, and the PE Machine
// values for i386 and x86-64.
constexpr uint16_t kElfMachine386 = 3;
constexpr uint16_t kPeMachine386 = 0x14c;
constexpr uint16_t kPeMachineAmd64 = 0x8664;

// What the first bytes of a file say it is built for.
struct Header {
    // None covers an unreadable file and any file that is neither format; formatOf turns it into
    // Other.
    enum Kind { None, Elf, Pe } kind = None;
    int elfClass = 0; // 1: 32-bit, 2: 64-bit
    uint16_t machine = 0;
};

// The caller must have at and at+1 inside bytes. Each byte is cast to uint8_t first, so a negative
// char cannot sign-extend into the high bits. For example, bytes 0x4c, 0x01 give 0x014c.
uint16_t le16(const QByteArray& bytes, qsizetype at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t le32(const QByteArray& bytes, qsizetype at)
{
    return static_cast<uint32_t>(le16(bytes, at)) | static_cast<uint32_t>(le16(bytes, at + 2)) << 16;
}

// Any failure leaves kind None: not a regular file, cannot be opened, too short, unknown magic, or
// a bad PE offset.
Header readHeader(const QString& path)
{
    Header header;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return header;
    // 64 bytes cover the ELF identification and e_machine at offset 18, and the DOS header up to
    // its PE offset at 0x3c..0x3f.
    const QByteArray start = file.read(64);
    // At least 20 bytes are needed so le16 at 18 has both bytes. Byte 5 is the data encoding, and
    // only little-endian files are read, since le16 would misread a big-endian machine field.
    if (start.size() >= 20 &&
        start.startsWith("\x7f"
                         "ELF") &&
        start[5] == 1 /* little-endian */) {
        header.kind = Header::Elf;
        // Byte 4 is the ELF class.
        header.elfClass = start[4];
        header.machine = le16(start, 18);
    } else if (start.size() >= 64 && start.startsWith("MZ")) {
        // The PE header's place is at 0x3c; a DOS program has none.
        const uint32_t peAt = le32(start, 0x3c);
        // The 1 MiB bound keeps a garbage offset from being followed. A seek that fails leaves
        // kind None.
        if (peAt > 0 && peAt < (1u << 20) && file.seek(peAt)) {
            const QByteArray pe = file.read(6);
            // The signature holds two zero bytes, so its length of 4 is given explicitly. The
            // 16-bit Machine field follows it at offset 4.
            if (pe.size() == 6 && pe.startsWith(QByteArray("PE\0\0", 4))) {
                header.kind = Header::Pe;
                header.machine = le16(pe, 4);
            }
        }
    }
    return header;
}

// This program's own class and machine, as its loader will want them.
const Header& ownHeader()
{
    // A function-local static is initialised once, even with several threads; every later call
    // returns the same Header.
    static const Header own = [] {
        // Where /proc/self/exe is not a file, the application path is tried, and only when a
        // QCoreApplication exists. If both fail, own stays None and no file can be ThisMachine.
        Header header = readHeader(QStringLiteral("/proc/self/exe"));
        if (header.kind != Header::Elf && QCoreApplication::instance() != nullptr)
            header = readHeader(QCoreApplication::applicationFilePath());
        return header;
    }();
    return own;
}

// For a 64-bit x86-64 program, a class-2 x86-64 ELF gives ThisMachine and a class-1 machine-3 ELF
// gives Linux32. In a 32-bit x86 program, that same 32-bit file matches the first test, so it is
// ThisMachine. Any other ELF, or a PE of another machine, is Other.
LibraryFormat formatOf(const Header& header)
{
    const Header& own = ownHeader();
    if (header.kind == Header::Elf) {
        if (own.kind == Header::Elf && header.elfClass == own.elfClass && header.machine == own.machine)
            return LibraryFormat::ThisMachine;
        if (header.elfClass == 1 && header.machine == kElfMachine386)
            return LibraryFormat::Linux32;
    } else if (header.kind == Header::Pe) {
        if (header.machine == kPeMachineAmd64)
            return LibraryFormat::Windows64;
        if (header.machine == kPeMachine386)
            return LibraryFormat::Windows32;
    }
    return LibraryFormat::Other;
}

// Only in `dirs`: none given is none found (Qt would take PATH instead).
QString executableIn(const QStringList& dirs, const QString& name)
{
    return dirs.isEmpty() ? QString() : QStandardPaths::findExecutable(name, dirs);
}

// Returns the cleaned absolute path in the first directory, in order, where name is a regular file
// that fits accepts. It returns empty when there is none, so a file that fails the test lets later
// directories be tried.
QString fileIn(const QStringList& dirs, const QString& name, const std::function<bool(const QString&)>& fits)
{
    for (const QString& dir : dirs) {
        const QFileInfo candidate(QDir(dir).filePath(name));
        if (candidate.isFile() && fits(candidate.absoluteFilePath()))
            return QDir::cleanPath(candidate.absoluteFilePath());
    }
    return {};
}

// The bridge stays empty, so the returned route has routed() false and blocked() true.
LibraryRoute blocked(LibraryRoute route, const QString& french, const QString& english)
{
    route.missing = french;
    route.missingEnglish = english;
    return route;
}

// A missing helper blocks the route before qemu is ever looked for. qemu is only searched when the
// helper cannot start directly.
LibraryRoute routeLinux32(LibraryRoute route, const QString& library, const RouteSearch& search)
{
    const QString helper = executableIn(search.helperDirs, QStringLiteral("orba2-bridge32"));
    if (helper.isEmpty())
        return blocked(route,
                       QStringLiteral("%1 est une bibliothèque 32 bits : elle se charge par l'assistant 32 bits, "
                                      "qui n'est pas installé (paquet orbalink-testcenter-i386).")
                           .arg(library),
                       QStringLiteral("%1 is a 32-bit library: it loads through the 32-bit helper, which is not "
                                      "installed (package orbalink-testcenter-i386)")
                           .arg(library));
    // An empty runsDirectly, as in a default RouteSearch, counts as "does not start directly" and
    // leads to the qemu route.
    if (search.runsDirectly && search.runsDirectly(helper)) {
        route.bridge = commandWord(helper);
        route.helper = QStringLiteral("assistant 32 bits");
        return route;
    }
    const QString qemu = executableIn(search.runnerDirs, QStringLiteral("qemu-i386"));
    if (qemu.isEmpty())
        return blocked(route,
                       QStringLiteral("%1 est une bibliothèque 32 bits : cette machine ne lance pas de programme "
                                      "32 bits, son assistant tourne sous qemu-i386, qui n'est pas installé "
                                      "(paquet qemu-user).")
                           .arg(library),
                       QStringLiteral("%1 is a 32-bit library: this machine runs no 32-bit program, its helper "
                                      "runs under qemu-i386, which is not installed (package qemu-user)")
                           .arg(library));
    // commandWord quotes each path holding a space, so the bridge still splits into runner, then
    // helper.
    route.bridge = commandWord(qemu) + QLatin1Char(' ') + commandWord(helper);
    route.helper = QStringLiteral("assistant 32 bits sous qemu-i386");
    return route;
}

LibraryRoute routeWindows(LibraryRoute route, const QString& library, const RouteSearch& search)
{
    const bool bits64 = route.format == LibraryFormat::Windows64;
    const uint16_t machine = bits64 ? kPeMachineAmd64 : kPeMachine386;
    // The helper built for the DLL's machine: beside the DLL, then with the program's own.
    QStringList dirs{QFileInfo(library).absolutePath()};
    dirs += search.helperDirs;
    // A matching name is not enough: the file's PE machine must equal the DLL's, so a 32-bit
    // helper beside a 64-bit DLL is skipped.
    const QString helper = fileIn(dirs, QStringLiteral("orba2-bridge.exe"), [machine](const QString& file) {
        const Header header = readHeader(file);
        return header.kind == Header::Pe && header.machine == machine;
    });
    const QString bitsFrench = bits64 ? QStringLiteral("64 bits") : QStringLiteral("32 bits");
    const QString bitsEnglish = bits64 ? QStringLiteral("64-bit") : QStringLiteral("32-bit");
    if (helper.isEmpty())
        return blocked(route,
                       QStringLiteral("%1 est une DLL Windows %2 : elle se charge par l'assistant Windows %2 "
                                      "(orba2-bridge.exe, construit pour %3), à placer à côté d'elle.")
                           .arg(library, bitsFrench, bits64 ? QStringLiteral("x86-64") : QStringLiteral("i686")),
                       QStringLiteral("%1 is a %2 Windows DLL: it loads through the %2 Windows helper "
                                      "(orba2-bridge.exe, built for %3), to be put beside it")
                           .arg(library, bitsEnglish, bits64 ? QStringLiteral("x86-64") : QStringLiteral("i686")));
    // Debian's packages put Wine's loaders out of PATH, in /usr/lib/wine.
    const QString wine = bits64 ? executableIn(search.runnerDirs, QStringLiteral("wine64"))
                                : executableIn(search.runnerDirs, QStringLiteral("wine"));
    // wine64 is looked for with 64-bit DLLs and wine with 32-bit ones, in runnerDirs only.
    if (wine.isEmpty())
        return blocked(route,
                       bits64 ? QStringLiteral("%1 est une DLL Windows 64 bits : son assistant tourne sous Wine, "
                                               "qui n'est pas installé (paquet wine64).")
                                    .arg(library)
                              : QStringLiteral("%1 est une DLL Windows 32 bits : son assistant tourne sous un Wine "
                                               "32 bits, qui n'est pas installé (paquet wine32, architecture i386).")
                                    .arg(library),
                       bits64 ? QStringLiteral("%1 is a 64-bit Windows DLL: its helper runs under Wine, which is "
                                               "not installed (package wine64)")
                                    .arg(library)
                              : QStringLiteral("%1 is a 32-bit Windows DLL: its helper runs under a 32-bit Wine, "
                                               "which is not installed (package wine32, architecture i386)")
                                    .arg(library));
    route.bridge = commandWord(wine) + QLatin1Char(' ') + commandWord(helper);
    route.helper = QStringLiteral("assistant Windows %1 sous Wine").arg(bitsFrench);
    return route;
}

// One trial start per program: a 32-bit program either starts on this kernel or never does.
bool startsHere(const QString& program)
{
    // The result is computed on the first call and reused on every later call, whatever program is
    // passed.
    static std::optional<bool> starts;
    if (!starts) {
        QProcess trial;
        trial.setStandardInputFile(QProcess::nullDevice());
        trial.setStandardOutputFile(QProcess::nullDevice());
        trial.setStandardErrorFile(QProcess::nullDevice());
        // An option it refuses: it ends at once, before loading anything.
        trial.start(program, {QStringLiteral("--alive-ms"), QStringLiteral("0")});
        // This is false when the process could not be launched within 5 s, for example on a kernel
        // that refuses the 32-bit executable.
        starts = trial.waitForStarted(5000);
        // The process is reaped before trial goes out of scope; one still running after 5 s is
        // killed and waited for without a limit.
        if (!trial.waitForFinished(5000)) {
            trial.kill();
            trial.waitForFinished();
        }
    }
    return *starts;
}

} // namespace

// Only a space triggers quoting: "/opt/a b/x" becomes "\"/opt/a b/x\"", while "/usr/bin/x" stays
// as it is.
QString commandWord(const QString& path)
{
    return path.contains(QLatin1Char(' ')) ? QLatin1Char('"') + path + QLatin1Char('"') : path;
}

LibraryFormat libraryFormat(const QString& path)
{
    return formatOf(readHeader(path));
}

RouteSearch programRouteSearch()
{
    RouteSearch search;
    // Each helper found adds its directory once, and in this order.
    for (const QString& name : {QStringLiteral("orba2-bridge32"), QStringLiteral("orba2-bridge")}) {
        const QString helper = bridgeHelperPath(name);
        if (!helper.isEmpty() && !search.helperDirs.contains(QFileInfo(helper).absolutePath()))
            search.helperDirs << QFileInfo(helper).absolutePath();
    }
    // Empty PATH entries are dropped; Wine's directory goes last, so PATH entries are searched
    // first.
    search.runnerDirs = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    search.runnerDirs << QStringLiteral("/usr/lib/wine");
    search.runsDirectly = startsHere;
    return search;
}

LibraryRoute routeLibrary(const QString& library, const RouteSearch& search)
{
    // The defaults are format Other and every string empty, which is also the result for
    // ThisMachine and Other.
    LibraryRoute route;
    route.format = libraryFormat(library);
    switch (route.format) {
    case LibraryFormat::Linux32:
        return routeLinux32(route, library, search);
    case LibraryFormat::Windows64:
    case LibraryFormat::Windows32:
        return routeWindows(route, library, search);
    case LibraryFormat::ThisMachine:
    case LibraryFormat::Other:
        break;
    }
    return route;
}

LibraryRoute routeLibrary(const QString& library)
{
    // A fresh search is built on each call, so the helper lookups are repeated; only the trial
    // start is cached.
    return routeLibrary(library, programRouteSearch());
}

} // namespace board
