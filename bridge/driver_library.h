#pragma once
// The driver library the helper hosts.

#include <string>

namespace orba2_bridge {

class DriverLibrary {
public:
    // `path` empty: "ORBA2" with the platform's extension, beside the helper
    // first, then on the system's search path.
    bool open(const std::string& path, std::string& error);
    void* resolve(const char* name) const;

private:
    void* handle_ = nullptr;
};

} // namespace orba2_bridge
