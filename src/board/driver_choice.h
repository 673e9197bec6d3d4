#pragma once
// Which driver library the program binds, and how: chosen once for the user
// in a settings file, overridden by the environment, overridden by the
// command line.
//
// The command line (--driver-library, --driver-bridge) and the environment
// (ORBA2_LIBRARY, ORBA2_BRIDGE) give each value separately, the command
// line's winning, and combine (--driver-bridge with ORBA2_LIBRARY). The
// settings are a whole (a library and the way it runs belong together):
// they count only when neither names anything. Nothing named: today's
// default, ORBA2 beside the program, then on the system's search path.

#include <QProcessEnvironment>
#include <QString>

namespace board {

enum class DriverOrigin { CommandLine, Environment, Settings, Default };

// What the settings file's [driver] group says to use.
enum class DriverKind { Default, Library, Bridge, VirtualBoard };

struct DriverChoice {
    DriverOrigin origin = DriverOrigin::Default;
    DriverKind kind = DriverKind::Default;
    QString library;  // empty: ORBA2 beside the program (or the helper), then the search path
    QString bridge;   // empty: the library is loaded in the program
    QString scenario; // the virtual board's scenario the settings name (ORBA2_SIM_CONFIG)
};

// Why a settings file was ignored: one line, in English for standard error
// and in French for the window's box.
struct SettingsProblem {
    QString english;
    QString french;
    bool any() const { return !english.isEmpty(); }
};

// The user's settings file: $XDG_CONFIG_HOME (else ~/.config)
// /orbalink-testcenter/settings.ini.
QString driverSettingsPath();

// The virtual board this program carries: in an installed tree, in its own
// directory under lib/; in the build tree, beside the program. Empty when
// there is none. `bits32`: the 32-bit one, for the 32-bit helper.
QString virtualBoardPath(bool bits32 = false);
// The bridge helpers this program carries ("orba2-bridge", "orba2-bridge32"):
// beside the program, then in the installed tree's helper directory, then
// in the build tree's bin32/. Empty when there is none.
QString bridgeHelperPath(const QString& name);

// The settings file's choice; `problem` says why it is ignored, if it is.
// A file that does not exist is no problem: nothing is chosen.
DriverChoice readDriverSettings(const QString& path, SettingsProblem& problem);
// Writes the choice (its kind, library, bridge and scenario) to the
// settings file; false with `error` set when it could not be written.
bool writeDriverSettings(const QString& path, const DriverChoice& choice, QString& error);

// The choice in force for these command-line values, this environment and
// this settings file (read only when the first two name nothing).
DriverChoice resolveDriverChoice(const QString& commandLineLibrary, const QString& commandLineBridge,
                                 const QProcessEnvironment& environment, const QString& settingsPath,
                                 SettingsProblem& problem);

// Makes `choice` the program's, for BindDriverLibrary. A virtual board's
// scenario from the settings goes to the library through ORBA2_SIM_CONFIG,
// unless the environment already names one.
void setDriverChoice(const DriverChoice& choice);
// Resolves the choice from these command-line values, the environment and
// the user's settings file, and makes it the program's; returns why the
// settings were ignored, for the caller to report once.
SettingsProblem chooseProgramDriver(const QString& commandLineLibrary, const QString& commandLineBridge);
// The program's choice; before setDriverChoice, the bridge command set with
// setDriverBridgeCommand and the environment as they are now.
DriverChoice driverChoice();

// What the window shows: "carte virtuelle" or the library's path, with the
// bridge's command when there is one.
QString driverDescription(const DriverChoice& choice);

} // namespace board
