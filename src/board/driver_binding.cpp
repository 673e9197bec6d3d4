/*
 * Binds the driver library to the program's entry-point table. A loader (the shared-library one, a
 * bridge, or one a test passes) is opened, then every table entry is resolved by name in two
 * passes: Required and Optional names first, then Late ones, with the check for required names in
 * between so the version message comes before the late pass and the application registration. The
 * file-level state is shared by every function here: boundLoader says whether a library is held,
 * productionLoader owns the loader BindDriverLibrary makes, and boundRoute keeps the helper chosen
 * for the library. Unbinding clears the table before unloading.
 */
#include "driver_binding.h"

#include "board_claim.h"
#include "bridge_loader.h"
#include "driver_choice.h"
#include "entry_points.h"
#include "library_route.h"
#include "support/message_service.h"

#include <QCoreApplication>
#include <QLibrary>

#include <cstdio>

#include <memory>
#include <optional>

namespace board {

namespace {

// The group each ORBA2_ENTRY_POINTS entry is tagged with; only Required entries are checked for
// presence, and only Late ones wait for the second pass.
enum class EntryGroup { Required, Optional, Late };

// Set only after a successful load() and reset on unbinding; not owned: it may point at
// productionLoader or at a caller's loader.
DriverLoader* boundLoader = nullptr;
// Owns the loader BindDriverLibrary makes, kept alive while it is bound, as bindDriverLibrary
// requires.
std::unique_ptr<DriverLoader> productionLoader;
// The route of the last BindDriverLibrary call; routedHelper() and routedHelperCommand() report
// it.
LibraryRoute boundRoute;

template <typename Pointer>
void resolveInto(DriverLoader& loader, Pointer& entry, const char* name)
{
    // Whatever the loader returns for the name, null included, replaces the entry, cast to the
    // entry's own pointer type.
    entry = reinterpret_cast<Pointer>(loader.resolve(name));
}

void resolvePass(DriverLoader& loader, bool latePass)
{
// Expands once per table entry: latePass false picks the Required and Optional entries, true only
// the Late ones.
#define ORBA2_RESOLVE(name, group, params)                   \
    if ((EntryGroup::group == EntryGroup::Late) == latePass) \
        resolveInto(loader, name, #name);
    ORBA2_ENTRY_POINTS(ORBA2_RESOLVE)
#undef ORBA2_RESOLVE
}

bool allRequiredPresent()
{
    bool complete = true;
// A missing Optional or Late entry leaves `complete` true.
#define ORBA2_CHECK(name, group, params)                              \
    if (EntryGroup::group == EntryGroup::Required && name == nullptr) \
        complete = false;
    ORBA2_ENTRY_POINTS(ORBA2_CHECK)
#undef ORBA2_CHECK
    return complete;
}

void clearTable()
{
// Every entry, whatever its group, is set to null.
#define ORBA2_CLEAR(name, group, params) name = nullptr;
    ORBA2_ENTRY_POINTS(ORBA2_CLEAR)
#undef ORBA2_CLEAR
}

} // namespace

struct SharedLibraryLoader::Impl {
    QLibrary library;
    std::optional<QString> path; // unset: ORBA2_LIBRARY when loading
};

SharedLibraryLoader::SharedLibraryLoader() : impl_(new Impl) {}

SharedLibraryLoader::SharedLibraryLoader(const QString& path) : impl_(new Impl)
{
    impl_->path = path;
}

SharedLibraryLoader::~SharedLibraryLoader()
{
    delete impl_;
}

bool SharedLibraryLoader::load()
{
    QStringList candidates;
    // A path given to the constructor shadows ORBA2_LIBRARY even when empty; an empty result falls
    // through to the default candidates.
    const QString overridePath = impl_->path ? *impl_->path : qEnvironmentVariable("ORBA2_LIBRARY");
    if (!overridePath.isEmpty()) {
        candidates << overridePath;
    } else {
        // QLibrary never looks beside the executable by itself.
        if (QCoreApplication::instance() != nullptr)
            candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/ORBA2");
        // The bare name lets QLibrary add the platform's suffix and search the system's path.
        candidates << QStringLiteral("ORBA2");
    }
    // Tried in order; the first that loads wins, and false comes only after the last fails.
    for (const QString& candidate : candidates) {
        impl_->library.setFileName(candidate);
        if (impl_->library.load())
            return true;
    }
    return false;
}

void* SharedLibraryLoader::resolve(const char* name)
{
    return reinterpret_cast<void*>(impl_->library.resolve(name));
}

void SharedLibraryLoader::unload()
{
    impl_->library.unload();
}

void bindDriverLibrary(DriverLoader& loader, bool reportLoadFailure)
{
    // Reset before loading, so a failed load leaves every entry null and isDriverLibraryLoaded()
    // false.
    boundLoader = nullptr;
    clearTable();
    if (!loader.load()) {
        if (reportLoadFailure)
            support::showMessage(QString::fromLatin1(kLoadErrorText), QStringLiteral("Error"));
        return;
    }
    boundLoader = &loader;
    resolvePass(loader, false);
    // A missing required name does not stop binding: the late pass and the registration still run.
    if (!allRequiredPresent())
        support::showMessage(QString::fromLatin1(kVersionErrorText), QStringLiteral("Error"));
    resolvePass(loader, true);
    // After both passes, so the entry is resolved whatever its group.
    driverCall(_ORBA_SetUserApplicationID, UserApplicationID);
}

void BindDriverLibrary(bool quietWhenNothingChosen)
{
    const DriverChoice choice = driverChoice();
    boundRoute = {};
    // Routing is tried only for a named library without a bridge; an explicit bridge takes
    // precedence.
    if (choice.bridge.isEmpty() && !choice.library.isEmpty()) {
        boundRoute = routeLibrary(choice.library);
        if (boundRoute.blocked()) {
            // Not a load that failed: one message that says what to install.
            boundLoader = nullptr;
            clearTable();
            std::fprintf(stderr, "orbalink-testcenter: %s\n", qPrintable(boundRoute.missingEnglish));
            support::showMessage(boundRoute.missing, QStringLiteral("Erreur"), support::MessageButtons::Ok,
                                 support::MessageIcon::Error);
            return;
        }
    }
    if (!choice.bridge.isEmpty())
        productionLoader = std::make_unique<BridgeLoader>(choice.bridge, choice.library);
    else if (boundRoute.routed())
        productionLoader = std::make_unique<BridgeLoader>(boundRoute.bridge, choice.library);
    else
        productionLoader = std::make_unique<SharedLibraryLoader>(choice.library);
    // Quiet only when asked and the choice is the default one; a library named by the command
    // line, the environment or the settings always reports a failed load.
    bindDriverLibrary(*productionLoader, !quietWhenNothingChosen || choice.origin != DriverOrigin::Default);
}

QString routedHelper()
{
    return boundRoute.helper;
}

QString routedHelperCommand()
{
    return boundRoute.bridge;
}

void ReleaseDriverLibrary()
{
    driverCall(_ORBA_Disconnect);
    unbindDriverLibrary();
}

void unbindDriverLibrary()
{
    // The table is cleared before the library is unloaded, so no entry points into unloaded code;
    // the claim is released even when nothing was loaded.
    clearTable();
    if (boundLoader != nullptr)
        boundLoader->unload();
    boundLoader = nullptr;
    // Disconnected: another program may have the board now.
    releaseBoardClaim();
}

void* resolveInBoundLibrary(const char* name)
{
    // For names outside the table; null while nothing is loaded.
    return boundLoader != nullptr ? boundLoader->resolve(name) : nullptr;
}

bool isDriverLibraryLoaded()
{
    return boundLoader != nullptr;
}

bool hasRequiredEntryPoints()
{
    return isDriverLibraryLoaded() && allRequiredPresent();
}

} // namespace board
