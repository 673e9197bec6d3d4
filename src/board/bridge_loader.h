#pragma once
// Binding through the driver bridge: the library runs in a helper process
// (bridge_client.h), and every entry point its library has is bound to a
// stub with the entry point's exact prototype that carries the call there
// and the results back. Names the library lacks stay null, exactly as with
// a library loaded in the program.

#include "bridge_client.h"
#include "driver_binding.h"

#include <QString>

namespace board {

// The helper command the program's own binding uses: the one set here
// (--driver-bridge), else the environment variable ORBA2_BRIDGE. Empty: the
// library is loaded in the program, without a bridge.
void setDriverBridgeCommand(const QString& command);
QString driverBridgeCommand();

class BridgeLoader : public DriverLoader {
public:
    // `command`: the helper, possibly behind a launcher ("qemu-i386
    // build/bin32/orba2-bridge32", "wine64 orba2-bridge.exe"); a first word
    // without a directory is looked for beside the program, then on PATH.
    // `library`: the library the helper loads; empty: the helper's default.
    BridgeLoader(const QString& command, const QString& library);
    explicit BridgeLoader(const BridgeSettings& settings);

    bool load() override;
    void* resolve(const char* name) override;
    void unload() override;

private:
    BridgeSettings settings_;
};

} // namespace board
