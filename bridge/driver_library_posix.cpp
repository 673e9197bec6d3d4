/*
 * Loads the driver library with dlopen and finds its entry points with dlsym. open is called
 * before resolve. An explicit path is the only file tried; otherwise the helper's own directory
 * comes first, then the loader's search path, and the error collects the dlerror text of each
 * attempt.
 */
#include "driver_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace orba2_bridge {

namespace {

std::string ownDirectory()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string self(path, static_cast<size_t>(length));
    // The file name after the last slash is dropped, so "/opt/tools/orba2-bridge" gives
    // "/opt/tools".
    return self.substr(0, self.rfind('/'));
}

} // namespace

bool DriverLibrary::open(const std::string& path, std::string& error)
{
    std::vector<std::string> candidates;
    if (!path.empty()) {
        candidates.push_back(path);
    } else {
        if (const std::string directory = ownDirectory(); !directory.empty())
            candidates.push_back(directory + "/libORBA2.so");
        candidates.push_back("libORBA2.so");
    }
    for (const std::string& candidate : candidates) {
        handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr)
            return true;
        if (!error.empty())
            error += "; ";
        error += dlerror();
    }
    return false;
}

void* DriverLibrary::resolve(const char* name) const
{
    return dlsym(handle_, name);
}

} // namespace orba2_bridge
