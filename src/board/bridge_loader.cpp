/*
 * Binds the driver's entry points to stubs that forward each call to the helper process through
 * BridgeClient. The constructor resolves the command's first word, load() starts the helper,
 * resolve() hands out a stub only for names the helper's library reported, and unload() stops it.
 */
#include "bridge_loader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstring>

namespace board {

namespace {

QString commandSet;

// One stub per entry point, with its exact prototype.
template <Entry entry, typename Shape>
struct Stub;

template <Entry entry, typename... P>
struct Stub<entry, int32_t (*)(P...)> {
    static int32_t call(P... args)
    {
        // The extra slot keeps the array non-empty for an entry point without parameters, since a
        // zero-length array is ill-formed.
        const CallArg passed[sizeof...(P) + 1] = {CallArg(args)...};
        return BridgeClient::instance().call(entry, passed);
    }
};

#define ORBA2_STUB(name, group, params) reinterpret_cast<void*>(&Stub<Entry::name, int32_t(*) params>::call),
// resolve() takes kStubs[i] for the entry numbered i, so this array must follow Entry's order; the
// assertion below checks only the count.
void* const kStubs[] = {ORBA2_ENTRY_POINTS(ORBA2_STUB)};
#undef ORBA2_STUB
static_assert(std::size(kStubs) == kEntryCount);

QStringList splitCommand(const QString& command)
{
    QStringList words = QProcess::splitCommand(command);
    // A first word with a slash, or no application to ask for its directory, is left as given.
    if (words.isEmpty() || words.front().contains(QLatin1Char('/')) || QCoreApplication::instance() == nullptr)
        return words;
    // Beside the program (the build tree), then in an installed tree's helper directory.
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {dir + QLatin1Char('/') + words.front(),
          QStringLiteral("%1/%2/%3").arg(dir, QLatin1String(OTC_HELPER_DIR_FROM_BIN), words.front())}) {
        if (QFileInfo(candidate).isFile() && QFileInfo(candidate).isExecutable()) {
            words.front() = candidate;
            break;
        }
    }
    // When neither candidate is an executable file the bare name stays, and posix_spawnp later
    // searches PATH for it.
    return words;
}

} // namespace

void setDriverBridgeCommand(const QString& command)
{
    commandSet = command;
}

QString driverBridgeCommand()
{
    // A command set here wins over the environment variable.
    return commandSet.isEmpty() ? qEnvironmentVariable("ORBA2_BRIDGE") : commandSet;
}

BridgeLoader::BridgeLoader(const QString& command, const QString& library)
{
    settings_.command = splitCommand(command);
    settings_.library = library;
}

BridgeLoader::BridgeLoader(const BridgeSettings& settings) : settings_(settings) {}

bool BridgeLoader::load()
{
    if (settings_.command.isEmpty()) {
        std::fprintf(stderr, "driver bridge: no helper command given\n");
        return false;
    }
    return BridgeClient::instance().start(settings_);
}

void* BridgeLoader::resolve(const char* name)
{
    for (int i = 0; i < kEntryCount; ++i) {
        const auto entry = static_cast<Entry>(i);
        // A known name whose entry the helper's library lacks gives null, as does a name not in
        // the table.
        if (std::strcmp(entryName(entry), name) == 0)
            return BridgeClient::instance().has(entry) ? kStubs[i] : nullptr;
    }
    return nullptr;
}

void BridgeLoader::unload()
{
    BridgeClient::instance().stop();
}

} // namespace board
