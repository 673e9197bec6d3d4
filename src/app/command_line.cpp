/*
 * Parses the program's arguments into one CommandLine and builds the help text from the same
 * option tables. Bench commands contribute their own options, followed by the general ones in
 * kOptions; Qt's window options sit in a separate table and are accepted only when no command is
 * chosen. Parsing checks each argument's form, rejects repeats and lets at most one option pick
 * the command; after the loop it checks that every option suits that command, that arguments after
 * "--" have a taker, and that no two outputs name the same file.
 */
#include "command_line.h"

#include "bench_command.h"
#include "exit_status.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace app {

namespace {

// The options that name no bench command, after the bench commands' own in --help.
const Option kOptions[] = {
    {"--journal", "FILE",
     "also append every driver call to FILE as it happens, one line each (with any command, or alone with the "
     "window)",
     std::nullopt, kWindow | kBoardCommands, [](CommandLine& line, const QString& value) { line.journal = value; }},
    {"--driver-library", "FILE",
     "load the driver library FILE (with a bridge: the library the helper loads), instead of the one the "
     "environment or the settings name (with any command, or alone with the window)",
     std::nullopt, kWindow | kBoardCommands,
     [](CommandLine& line, const QString& value) { line.driverLibrary = value; }},
    {"--driver-bridge", "COMMAND",
     "load the driver library in a helper process started by COMMAND, instead of in this program (with any "
     "command, or alone with the window; see below)",
     std::nullopt, kWindow | kBoardCommands,
     [](CommandLine& line, const QString& value) { line.driverBridge = value; }},
    {"--report", "FILE", "append one JSON line describing the run to FILE when it ends (with any command)",
     std::nullopt, kBoardCommands, [](CommandLine& line, const QString& value) { line.report = value; }},
    {"--version", nullptr, "print the program's version", Command::Version, 0, nothingToSet},
    {"--help", nullptr, "print this help", Command::Help, 0, nothingToSet},
};

// Every option, in the order --help lists them.
const QList<const Option*>& allOptions()
{
    // Built once, on first use, so every later call returns the same list in the same order.
    static const QList<const Option*> options = [] {
        QList<const Option*> all;
        for (const BenchCommand* command : benchCommands())
            for (const Option& option : command->options)
                all.append(&option);
        for (const Option& option : kOptions)
            all.append(&option);
        return all;
    }();
    return options;
}

// Qt's own options, which the window's application object takes.
struct QtOption {
    const char* name;
    const char* valueName;
    bool takesEquals = false; // also "-name=VALUE"
};

// An entry without a valueName is a flag; with one, the value is required as the next argument,
// and in the "=" form too only where takesEquals is set.
const QtOption kQtOptions[] = {
    {"-platform", "NAME[:OPTIONS]"},
    {"-platformpluginpath", "PATH"},
    {"-platformtheme", "NAME"},
    {"-plugin", "NAME"},
    {"-display", "DISPLAY"},
    {"-geometry", "GEOMETRY"},
    {"-qwindowgeometry", "GEOMETRY"},
    {"-qwindowicon", "ICON"},
    {"-qwindowtitle", "TITLE"},
    {"-session", "SESSION"},
    {"-style", "STYLE", true},
    {"-stylesheet", "FILE", true},
    {"-reverse", nullptr},
    {"-widgetcount", nullptr},
};

// Serves both as the separator that ends the options and as the prefix that marks a long option,
// in takeValue and in the parse loop.
const QLatin1String kEndOfOptions("--");

// The window has its own scope bit; a command that findBenchCommand does not find gets 0, which no
// scoped option matches.
unsigned scopeOf(Command command)
{
    if (command == Command::Window)
        return kWindow;
    const BenchCommand* benchCommand = findBenchCommand(command);
    return benchCommand != nullptr ? benchCommand->scope : 0;
}

// The commands an option goes with, in a usage error: "--run-script,
// --board-info, --save-parameters or --load-parameters".
QString scopeText(unsigned scope)
{
    // Any option the window accepts is described by this general phrase, whatever other bits its
    // scope has.
    if ((scope & kWindow) != 0)
        return QStringLiteral("a command, or alone with the window");
    QStringList names;
    // Each matching command is named by the first of its options.
    for (const BenchCommand* command : benchCommands())
        if ((command->scope & scope) != 0)
            names << QLatin1String(command->options.front().name);
    // With names a, b, c the text reads "a, b or c"; with a single name, just that name.
    const QString last = names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// A linear search over every option; names compare exactly, so "--Help" is unknown.
const Option* findOption(const QString& name)
{
    for (const Option* option : allOptions())
        if (name == QLatin1String(option->name))
            return option;
    return nullptr;
}

const QtOption* findQtOption(const QString& name)
{
    for (const QtOption& option : kQtOptions)
        if (name == QLatin1String(option.name))
            return &option;
    return nullptr;
}

ParsedCommandLine usageError(const QString& text)
{
    return {std::nullopt, text};
}

// "-h" counts as help though neither table lists it, so it never reaches the unknown-option error.
bool isHelp(const QString& argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

// The value of an option at arguments[i]: after "=", or the next argument
// unless that one is an option of ours ("-" is a value: standard input or output).
QString takeValue(const QStringList& arguments, qsizetype& i, qsizetype equals)
{
    if (equals >= 0)
        return arguments[i].mid(equals + 1);
    // Only an argument starting with "--" is refused as a value, so "--report --journal x" leaves
    // --report empty, which the caller reports as missing, while "-" or "-style" is taken as the
    // value; taking one advances i past it.
    if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(kEndOfOptions))
        return arguments[++i];
    // Empty means no value: the callers treat an empty value, given either way, as missing.
    return {};
}

// Pieces separated by a space, each but the last ending in `mark`, wrapped
// to the help's width between two pieces, every line after the first indented.
QString wrapped(const QStringList& pieces, int indent, const QString& mark = QString())
{
    constexpr int kWidth = 100;
    QString result;
    int column = indent;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString piece = pieces[i] + (i + 1 < pieces.size() ? mark : QString());
        // A piece moves to a new line only when the line already holds one, so a piece wider than
        // the width still gets a line of its own, unbroken. At column 95 a 5-character piece needs
        // 95 + 1 + 5 = 101 > 100, so it wraps.
        if (column > indent && column + 1 + piece.size() > kWidth) {
            result += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            column = indent;
        } else if (column > indent) {
            result += QLatin1Char(' ');
            ++column;
        }
        result += piece;
        column += int(piece.size());
    }
    return result;
}

QString wrapped(const QString& text, int indent)
{
    // Runs of spaces collapse, since empty pieces are skipped.
    return wrapped(text.split(QLatin1Char(' '), Qt::SkipEmptyParts), indent);
}

// What names one file, whichever way it is named: the file itself when it
// exists (its device and inode), else the real directory it would go in and
// its name; symbolic links are followed, dangling ones too.
QString outputIdentity(const QString& path)
{
    // Standard output matches only another "-", never a file.
    if (path == QLatin1String("-"))
        return path;
    QString target = QFileInfo(path).absoluteFilePath();
    // One link is followed per step, at most 40, so a loop of links ends; symLinkTarget gives an
    // absolute path, so a relative link resolves against its own directory.
    for (int link = 0; link < 40 && QFileInfo(target).isSymLink(); ++link)
        target = QFileInfo(target).symLinkTarget();
    struct stat status {};
    // An existing file is named by device and inode, so hard links and different spellings of one
    // path compare equal.
    if (::stat(QFile::encodeName(target).constData(), &status) == 0)
        return QStringLiteral("inode %1:%2").arg(status.st_dev).arg(status.st_ino);
    const QFileInfo info(target);
    // For a file not yet there, its directory is made canonical when it exists, else kept as
    // written, and the file's name appended.
    const QString directory = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (directory.isEmpty() ? info.absolutePath() : directory) + QLatin1Char('/') + info.fileName();
}

// Two outputs in one file: one would overwrite or replace the other (a
// save replaces its file, so a record appended to the old one is lost).
QString sharedOutput(const CommandLine& line)
{
    struct Output {
        const char* option;
        const QString* path;
    };
    QList<Output> outputs;
    // The parameter file is an output only for a save; a load reads it.
    if (line.command == Command::SaveParameters)
        outputs.append({"--save-parameters", &line.file});
    if (!line.report.isEmpty())
        outputs.append({"--report", &line.report});
    if (!line.journal.isEmpty())
        outputs.append({"--journal", &line.journal});
    // Every pair is compared, and the first clash in the order save, report, journal is the one
    // reported.
    for (qsizetype i = 0; i < outputs.size(); ++i)
        for (qsizetype j = i + 1; j < outputs.size(); ++j)
            if (outputIdentity(*outputs[i].path) == outputIdentity(*outputs[j].path))
                return QStringLiteral("%1 and %2 name the same file (%3, %4)")
                    .arg(QLatin1String(outputs[i].option), QLatin1String(outputs[j].option), *outputs[i].path,
                         *outputs[j].path);
    // Empty means no two outputs share a file.
    return {};
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    const qsizetype endOfOptions = arguments.indexOf(kEndOfOptions);
    // Only arguments before the first "--" are parsed as options, help included, so "-- -h" passes
    // -h on as an argument; the CommandLine returned for help has the Help command by default.
    const QStringList options = endOfOptions < 0 ? arguments : arguments.first(endOfOptions);
    // Help wins over anything else, mistakes included: it is what a lost user types.
    if (std::any_of(options.begin(), options.end(), isHelp))
        return {CommandLine{}, QString()};

    CommandLine line;
    // With no command option the window opens; the first option that names a command replaces
    // this.
    line.command = Command::Window;
    const Option* commandOption = nullptr;
    QList<const Option*> seen;
    QString qtOption;
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString& argument = options[i];
        // Only the first "=" splits, so "--report=a=b" gives the name --report and the value a=b.
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? argument : argument.left(equals);
        // Every argument must look like an option; a lone "-" is refused here, being accepted only
        // as a value.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            return usageError(QStringLiteral("unexpected argument \"%1\"").arg(argument));
        // A single dash marks a Qt option: its value is checked and skipped, not stored, and only
        // the last such name is kept, for the window check below.
        if (!argument.startsWith(kEndOfOptions)) {
            const QtOption* option = findQtOption(name);
            if (option == nullptr)
                return usageError(QStringLiteral("unknown option %1").arg(name));
            if (equals >= 0 && !option->takesEquals)
                return usageError(option->valueName == nullptr
                                      ? QStringLiteral("%1 takes no value").arg(name)
                                      : QStringLiteral("%1 takes its value as the next argument").arg(name));
            // takeValue advances i past a separate value, so the value is not parsed again as an
            // argument.
            if (option->valueName != nullptr && takeValue(options, i, equals).isEmpty())
                return usageError(QStringLiteral("%1 needs a %2").arg(name, QLatin1String(option->valueName)));
            qtOption = name;
            continue;
        }
        const Option* option = findOption(name);
        if (option == nullptr)
            return usageError(QStringLiteral("unknown option %1").arg(name));
        // Each option may appear once, whether given with "=" or separately.
        if (seen.contains(option))
            return usageError(QStringLiteral("%1 is given twice").arg(name));
        seen.append(option);

        QString value;
        if (option->valueName == nullptr) {
            if (equals >= 0)
                return usageError(QStringLiteral("%1 takes no value").arg(name));
        } else {
            value = takeValue(options, i, equals);
            if (value.isEmpty())
                return usageError(QStringLiteral("%1 needs a %2").arg(name, QLatin1String(option->valueName)));
        }
        // An option with a command sets line.command; a second such option is an error naming
        // both.
        if (option->command) {
            if (commandOption != nullptr)
                return usageError(
                    QStringLiteral("%1 and %2 cannot be used together").arg(QLatin1String(commandOption->name), name));
            commandOption = option;
            line.command = *option->command;
        }
        // apply runs for flags too, with an empty value, so each option sets its own field.
        option->apply(line, value);
    }

    // What the command does not take.
    for (const Option* option : std::as_const(seen)) {
        // Checked only after the loop, once the command is known, so an option may come before or
        // after its command.
        if (!option->command && (option->scope & scopeOf(line.command)) == 0)
            return usageError(
                QStringLiteral("%1 goes with %2").arg(QLatin1String(option->name), scopeText(option->scope)));
    }
    // line.command starts as Window and changes only when an option with a command sets it, which
    // also sets commandOption, so the name is there whenever this error is built.
    if (!qtOption.isEmpty() && line.command != Command::Window)
        return usageError(QStringLiteral("%1 is an option of the window; %2 opens none")
                              .arg(qtOption, QLatin1String(commandOption->name)));
    const BenchCommand* benchCommand = findBenchCommand(line.command);
    // Arguments after "--" need a command that takes them; a "--" with nothing after it is refused
    // as well.
    if (endOfOptions >= 0 && (benchCommand == nullptr || !benchCommand->takesArguments))
        return usageError(QStringLiteral("the arguments after -- go to the function of --run-script"));
    // A bench command may add its own checks of the whole line.
    if (benchCommand != nullptr && benchCommand->lineError != nullptr) {
        if (const QString error = benchCommand->lineError(line); !error.isEmpty())
            return usageError(error);
    }
    if (const QString error = sharedOutput(line); !error.isEmpty())
        return usageError(error);
    // The arguments after "--" are stored only once every check has passed.
    if (endOfOptions >= 0)
        line.functionArguments = arguments.mid(endOfOptions + 1);
    return {line, QString()};
}

QString helpText(const QString& programName)
{
    // Built in order: usage, the wrapped description, each option, the "--" arguments, Qt's
    // options, the exit statuses, then the fixed notes on the driver and the environment.
    QString text =
        QStringLiteral("Usage: %1 [OPTION]... [-- ARGUMENT...]\n").arg(QFileInfo(programName).fileName()) +
        wrapped(QStringLiteral(
                    "Without a command, opens the test center's window. With one of the commands below it runs "
                    "that command alone, with no window and no display: it loads the driver library, connects to "
                    "the board as the window does at start-up (three attempts, 200 ms apart), then works. Message "
                    "boxes are printed on standard output, one line each, \"[caption] text\", and answered with "
                    "their default button (OK; No to a question). Diagnostics go to standard error. A FILE given "
                    "as - is standard input (--run-script, --load-parameters) or standard output "
                    "(--save-parameters)."),
                0) +
        QStringLiteral("\n\nOptions:\n");
    for (const Option* option : allOptions()) {
        QString left = QLatin1String(option->name);
        if (option->valueName != nullptr)
            left += QLatin1Char(' ') + QLatin1String(option->valueName);
        // The -23 pads the name on the left side of a 23-column field; with two spaces before and
        // two after, the help starts at column 2 + 23 + 2 = 27, the indent passed to wrapped, so
        // its continuation lines align. A longer name pushes the help right and is not cut.
        text += QStringLiteral("  %1  %2\n").arg(left, -23).arg(wrapped(QLatin1String(option->help), 27));
    }
    text += QStringLiteral("  %1  %2\n")
                .arg(QStringLiteral("-- ARGUMENT..."), -23)
                .arg(wrapped(QStringLiteral("passed to the function of --call as strings, in order"), 27));
    text += QStringLiteral("\nOptions of the window (Qt's own), without a command:\n");
    QStringList qtOptions;
    for (const QtOption& option : kQtOptions)
        qtOptions << (option.valueName != nullptr
                          ? QStringLiteral("%1 %2").arg(QLatin1String(option.name), QLatin1String(option.valueName))
                          : QLatin1String(option.name));
    // Qt's options are joined by commas and wrapped at an indent of 2, that of the line's own
    // leading spaces.
    text += QStringLiteral("  ") + wrapped(qtOptions, 2, QStringLiteral(",")) + QLatin1Char('\n');
    text += QStringLiteral("\nExit status:\n");
    for (const ExitStatusHelp& status : exitStatusHelp())
        text += QStringLiteral("  %1  %2\n").arg(status.status, -3).arg(wrapped(status.text, 7));
    text +=
        QStringLiteral("\nA driver library this program cannot load itself runs in the helper orba2-bridge, which\n"
                       "answers the program's calls over its standard input and output. A library given alone\n"
                       "(--driver-library, ORBA2_LIBRARY, the settings) goes to its helper by itself, told by the\n"
                       "file's header: a 32-bit library to orba2-bridge32 (package orbalink-testcenter-i386; under\n"
                       "qemu-i386 where 32-bit programs do not run), a Windows DLL to the orba2-bridge.exe built for\n"
                       "its machine, beside it, under Wine. Or name the helper yourself:\n"
                       "  a 32-bit library, from this 64-bit program: --driver-bridge /path/to/orba2-bridge32, with\n"
                       "    ORBA2_LIBRARY naming the library (only where 32-bit programs run; elsewhere behind\n"
                       "    qemu-i386: --driver-bridge \"qemu-i386 /path/to/orba2-bridge32\")\n"
                       "  a Windows DLL, on Linux: --driver-bridge \"wine64 /path/to/orba2-bridge.exe\", with\n"
                       "    ORBA2.dll beside orba2-bridge.exe (or ORBA2_LIBRARY naming it); the helper and the DLL\n"
                       "    must be built for the same Windows (x86-64 under wine64)\n"
                       "A COMMAND whose first word names no directory is looked for beside this program, then in its\n"
                       "helper directory (../libexec/orbalink-testcenter), then on PATH.\n"
                       "\nThe driver: --driver-library and --driver-bridge, else ORBA2_LIBRARY and ORBA2_BRIDGE, else\n"
                       "the settings file ~/.config/orbalink-testcenter/settings.ini (XDG_CONFIG_HOME), else\n"
                       "libORBA2.so beside the program, then on the system's library path.\n"
                       "\nEnvironment:\n"
                       "  ORBA2_LIBRARY     full path of the driver library to load, instead of libORBA2.so beside\n"
                       "                    the program or on the system's library path (with a bridge: the\n"
                       "                    library the helper loads, instead of ORBA2 beside the helper)\n"
                       "  ORBA2_BRIDGE      the helper command, as --driver-bridge\n"
                       "  ORBA2_SIM_CONFIG  the virtual board's scenario file (INI)\n"
                       "  ORBA2_SIM_TRACE   a file to which the virtual board appends one line per driver call\n");
    return text;
}

QString programVersion()
{
    // OTC_VERSION is set by the build as a string literal; without it this does not compile.
    return QStringLiteral(OTC_VERSION);
}

QString versionText()
{
    return QStringLiteral("orbalink-testcenter %1").arg(programVersion());
}

QString commandOption(Command command)
{
    // The first option whose command matches; options without a command never match, so the window
    // gets an empty string.
    for (const Option* option : allOptions())
        if (option->command == command)
            return QLatin1String(option->name);
    return {};
}

} // namespace app
