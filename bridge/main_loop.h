#pragma once
// The helper's main thread and the event loop that runs on it. The library
// is called there only, and the program's requests reach it through that
// loop: a library dialog's own loop (nested, on the same thread) serves the
// calls the program makes while the dialog is open, as in one process.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orba2_bridge {

// Bytes from the program; called on the main thread.
using Received = std::function<void(const uint8_t* bytes, size_t count)>;

class MainLoop {
public:
    virtual ~MainLoop() = default;
    // Runs the main thread's loop until the program closes its end; every
    // byte it sends goes to `received`, from whichever loop runs then.
    virtual void run(const Received& received) = 0;
    // Runs `work` on the main thread from whichever loop runs next, a
    // dialog's nested one included.
    virtual void soon(std::function<void()> work) = 0;
    // Once run() has returned: waits for the threads the loop started, so
    // that the process ends with none of them inside the system (under Wine,
    // a thread cut off in a call to its server prints its own errors).
    virtual void endThreads() {}
};

// The program closed its end: each loop is told to end, and should one that
// does not listen (a library's own window) still hold the helper a second
// later, the helper ends there, within the program's wait for it.
void endSoonWithoutTheProgram();
// The helper ends by itself after all: the wait above is given up, its thread gone.
void cancelEndingSoon();

// `guiPlatform`: the program runs a GUI on this Qt platform, so the library
// may show windows; empty for a program without one. Builds without Qt
// ignore it.
std::unique_ptr<MainLoop> createMainLoop(int& argc, char** argv, const std::string& guiPlatform);

} // namespace orba2_bridge
