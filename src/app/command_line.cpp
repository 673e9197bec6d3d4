#include "command_line.h"

#include <QFileInfo>

#include <array>

namespace app {

namespace {

struct Option {
    const char* name;
    const char* valueName; // nullptr: the option takes no value
    const char* help;
    // The command the option names, when it names one.
    std::optional<Command> command;
    void (*apply)(CommandLine& line, const QString& value);
};

// Every option, in the order --help lists them. An option valid with every
// command names none and only sets its field.
const std::array<Option, 8> kOptions = {{
    {"--run-script", "FILE", "run FILE's top level, then the function given by --call", Command::RunScript,
     [](CommandLine& line, const QString& value) { line.file = value; }},
    {"--call", "NAME", "the global function of the script to call (with --run-script)", std::nullopt,
     [](CommandLine& line, const QString& value) { line.function = value; }},
    {"--board-info", nullptr, "print the board information text of \"Informations carte\"", Command::BoardInfo,
     [](CommandLine&, const QString&) {}},
    {"--save-parameters", "FILE", "write parameters 0-399 to FILE as the parameters window's Save does",
     Command::SaveParameters, [](CommandLine& line, const QString& value) { line.file = value; }},
    {"--load-parameters", "FILE", "write FILE's parameters to the board as the parameters window's Load does",
     Command::LoadParameters, [](CommandLine& line, const QString& value) { line.file = value; }},
    {"--journal", "FILE",
     "also append every driver call to FILE as it happens, one line each (with any command, or alone "
     "with the window)",
     std::nullopt, [](CommandLine& line, const QString& value) { line.journal = value; }},
    {"--driver-bridge", "COMMAND",
     "load the driver library in a helper process started by COMMAND, instead of in this program (with any "
     "command, or alone with the window; see below)",
     std::nullopt, [](CommandLine& line, const QString& value) { line.driverBridge = value; }},
    {"--help", nullptr, "print this help", Command::Help, [](CommandLine&, const QString&) {}},
}};

const Option* findOption(const QString& name)
{
    for (const Option& option : kOptions)
        if (name == QLatin1String(option.name))
            return &option;
    return nullptr;
}

ParsedCommandLine usageError(const QString& text)
{
    return {std::nullopt, text};
}

} // namespace

bool wantsCommandLine(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return false;
    const QString& first = arguments.front();
    return first.startsWith(QLatin1String("--")) || first == QLatin1String("-h");
}

ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    // Help wins over anything else, mistakes included: it is what a lost user types.
    for (const QString& argument : arguments)
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return {CommandLine{}, QString()};

    CommandLine line;
    const Option* commandOption = nullptr;
    QList<const Option*> seen;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!argument.startsWith(QLatin1String("--")))
            return usageError(QStringLiteral("unexpected argument \"%1\"").arg(argument));
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? argument : argument.left(equals);
        const Option* option = findOption(name);
        if (option == nullptr)
            return usageError(QStringLiteral("unknown option %1").arg(name));
        if (seen.contains(option))
            return usageError(QStringLiteral("%1 is given twice").arg(name));
        seen.append(option);

        QString value;
        if (option->valueName == nullptr) {
            if (equals >= 0)
                return usageError(QStringLiteral("%1 takes no value").arg(name));
        } else if (equals >= 0) {
            value = argument.mid(equals + 1);
        } else if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--"))) {
            value = arguments[++i];
        }
        if (option->valueName != nullptr && value.isEmpty())
            return usageError(QStringLiteral("%1 needs a %2").arg(name, QLatin1String(option->valueName)));

        if (option->command) {
            if (commandOption != nullptr)
                return usageError(QStringLiteral("%1 and %2 cannot be used together")
                                      .arg(QLatin1String(commandOption->name), name));
            commandOption = option;
            line.command = *option->command;
        }
        option->apply(line, value);
    }

    if (commandOption == nullptr && (!line.journal.isEmpty() || !line.driverBridge.isEmpty()) &&
        line.function.isEmpty()) {
        line.command = Command::Window;
        return {line, QString()};
    }
    if (commandOption == nullptr)
        return usageError(QStringLiteral("no command given (--run-script, --board-info, --save-parameters, "
                                         "--load-parameters or --help)"));
    if (line.command == Command::RunScript && line.function.isEmpty())
        return usageError(QStringLiteral("--run-script needs --call NAME"));
    if (line.command != Command::RunScript && !line.function.isEmpty())
        return usageError(QStringLiteral("--call goes with --run-script only"));
    return {line, QString()};
}

QString helpText(const QString& programName)
{
    QString text = QStringLiteral(
                       "Usage: %1 [OPTION]...\n"
                       "Without options, opens the test center's window. With one of the commands below it runs\n"
                       "that command alone, with no window and no display: it loads the driver library, connects\n"
                       "to the board as the window does at start-up (three attempts, 200 ms apart), then works.\n"
                       "Message boxes are printed on standard output, one line each, \"[caption] text\", and\n"
                       "answered with their default button (OK; No to a question). Diagnostics go to standard\n"
                       "error.\n\nOptions:\n")
                       .arg(QFileInfo(programName).fileName());
    for (const Option& option : kOptions) {
        QString left = QLatin1String(option.name);
        if (option.valueName != nullptr)
            left += QLatin1Char(' ') + QLatin1String(option.valueName);
        text += QStringLiteral("  %1  %2\n").arg(left, -23).arg(QLatin1String(option.help));
    }
    text += QStringLiteral(
        "\nExit status:\n"
        "  0    done\n"
        "  1    the operation failed: a file missing or unreadable, a syntax or run-time error in the\n"
        "       script, NAME not a function, a runaway script stopped by the watchdog, a parameter the\n"
        "       board did not read or write, a value that is not an integer, a parameter file without\n"
        "       the section [Parametres ORBA2]\n"
        "  2    no driver library, or no board answered\n"
        "  64   a usage error (unknown option, missing argument), or a --journal FILE that cannot be\n"
        "       opened\n"
        "  130  stopped by Ctrl+C or SIGTERM; the board's buffered moves were stopped first\n"
        "\nA driver library this program cannot load itself runs in the helper orba2-bridge, which\n"
        "answers the program's calls over its standard input and output:\n"
        "  a 32-bit library, from this 64-bit program: --driver-bridge /path/to/orba2-bridge32, with\n"
        "    ORBA2_LIBRARY naming the library (only where 32-bit programs run; elsewhere behind\n"
        "    qemu-i386: --driver-bridge \"qemu-i386 /path/to/orba2-bridge32\")\n"
        "  a Windows DLL, on Linux: --driver-bridge \"wine64 /path/to/orba2-bridge.exe\", with\n"
        "    ORBA2.dll beside orba2-bridge.exe (or ORBA2_LIBRARY naming it); the helper and the DLL\n"
        "    must be built for the same Windows (x86-64 under wine64)\n"
        "A COMMAND whose first word names no directory is looked for beside this program first.\n"
        "\nEnvironment:\n"
        "  ORBA2_LIBRARY     full path of the driver library to load, instead of libORBA2.so beside\n"
        "                    the program or on the system's library path (with a bridge: the\n"
        "                    library the helper loads, instead of ORBA2 beside the helper)\n"
        "  ORBA2_BRIDGE      the helper command, as --driver-bridge\n"
        "  ORBA2_SIM_CONFIG  the virtual board's scenario file (INI)\n"
        "  ORBA2_SIM_TRACE   a file to which the virtual board appends one line per driver call\n");
    return text;
}

} // namespace app
