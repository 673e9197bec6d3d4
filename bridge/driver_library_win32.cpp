/*
 * Loads the driver library with LoadLibraryA and finds its entry points with GetProcAddress. A
 * failed load replaces the error with the name tried, followed by the system's message for
 * GetLastError.
 */
#include "driver_library.h"

#include <windows.h>

namespace orba2_bridge {

namespace {

std::string systemMessage(DWORD code)
{
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // Without a system text, the message falls back to "error " and the code's number.
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
    // FormatMessageA allocated the text, so it is released here.
    LocalFree(text);
    // System messages end in a line break, which is trimmed so that the text fits on one line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

} // namespace

bool DriverLibrary::open(const std::string& path, std::string& error)
{
    // The loader adds ".dll" and looks beside the helper first.
    const std::string name = path.empty() ? "ORBA2" : path;
    handle_ = reinterpret_cast<void*>(LoadLibraryA(name.c_str()));
    if (handle_ == nullptr)
        error = name + ": " + systemMessage(GetLastError());
    return handle_ != nullptr;
}

void* DriverLibrary::resolve(const char* name) const
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace orba2_bridge
