#pragma once
// Loading the driver library and filling the entry-point table.

#include <QString>

#include <cstdint>

namespace board {

// Where binding gets its library from. The production loader opens the
// shared library; tests substitute one that hides chosen names.
class DriverLoader {
public:
    virtual ~DriverLoader() = default;
    virtual bool load() = 0;
    virtual void* resolve(const char* name) = 0;
    virtual void unload() = 0;
};

// Opens "ORBA2" with the platform's library extension: the path in the
// environment variable ORBA2_LIBRARY if set, else the executable's own
// directory, else the system search path.
class SharedLibraryLoader : public DriverLoader {
public:
    SharedLibraryLoader();
    // `path`: that library; empty: the executable's directory, then the
    // search path, whatever the environment says.
    explicit SharedLibraryLoader(const QString& path);
    ~SharedLibraryLoader() override;
    bool load() override;
    void* resolve(const char* name) override;
    void unload() override;

private:
    struct Impl;
    Impl* impl_;
};

inline constexpr int32_t UserApplicationID = 99;

inline const char* const kLoadErrorText = "Error loading ORBA2.dll\r\n";
inline const char* const kVersionErrorText = "Erreur de version DLL ORBA2.\r\nGetProcAddress Error\r\n";

// Fills the entry-point table from the loader, reports a missing library or
// missing required names (one message each at most) and registers the
// application with the driver. The loader must outlive the binding.
// `reportLoadFailure` false: a library that does not load is left for the
// caller to say (no driver was chosen: the window offers to choose one).
void bindDriverLibrary(DriverLoader& loader, bool reportLoadFailure = true);

// Binding with the shared-library loader, or through the driver bridge when
// a helper command is set (bridge_loader.h), as the program's driver choice
// says (driver_choice.h); what the program uses. A chosen library the
// program cannot load itself goes to the helper that can (library_route.h);
// a helper or runner that is missing is said once, with what to install.
// `quietWhenNothingChosen`: the default driver that does not load is not
// reported (the window asks for a driver instead).
void BindDriverLibrary(bool quietWhenNothingChosen = false);

// The helper binding chose by itself for the chosen library ("assistant 32
// bits sous qemu-i386") and its command; empty when it chose none.
QString routedHelper();
QString routedHelperCommand();

// Disconnects, unloads the library and clears the table, so that a late
// caller gets a failed call instead of a jump into unloaded code.
void ReleaseDriverLibrary();
// The same without a word to the board: for a board never asked anything
// (another program drives it).
void unbindDriverLibrary();

// True while a library is loaded (the module handle is held).
bool isDriverLibraryLoaded();

// True when the bound library gave every entry point the program requires.
bool hasRequiredEntryPoints();

// A name of the bound library beyond its entry points; nullptr without one.
void* resolveInBoundLibrary(const char* name);

} // namespace board
