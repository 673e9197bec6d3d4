// orba2-bridge: hosts the board's driver library in a process of its own, so
// that a program can use a library it cannot load itself (a 32-bit library
// from a 64-bit program, a Windows DLL under Wine). It answers the calls the
// program writes to its standard input on its standard output.
//
//   orba2-bridge [--gui PLATFORM] [--alive-ms N] [LIBRARY]
//
// LIBRARY defaults to "ORBA2" beside the helper, then on the system's search
// path. --gui: the program has a GUI on that Qt platform, so the library may
// open windows. --alive-ms: how often to say "still working" while a call
// takes long.

#include "call_server.h"
#include "channel.h"
#include "main_loop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace orba2_bridge {

namespace {

using board::bridge::FrameStream;
using board::bridge::FrameType;

constexpr int kUsage = 64;
constexpr int kProtocolError = 3;

struct Options {
    std::string library;
    std::string guiPlatform;
    int aliveMs = 2000;
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--gui" && i + 1 < argc) {
            options.guiPlatform = argv[++i];
        } else if (argument == "--alive-ms" && i + 1 < argc) {
            options.aliveMs = std::atoi(argv[++i]);
            if (options.aliveMs <= 0)
                return false;
        } else if (argument.rfind("--", 0) == 0 || !options.library.empty()) {
            return false;
        } else {
            options.library = argument;
        }
    }
    return true;
}

[[noreturn]] void stopOnProtocolError(const char* what)
{
    std::fprintf(stderr, "orba2-bridge: %s from the program; stopping\n", what);
    std::fflush(stderr);
    std::_Exit(kProtocolError);
}

} // namespace

namespace {

// The wait for a loop that does not listen, ended early when the helper
// ends by itself.
struct EndingSoon {
    std::mutex mutex;
    std::condition_variable cancelled;
    bool over = false;
    std::thread waiter;
};

EndingSoon& endingSoon()
{
    static EndingSoon* ending = new EndingSoon; // never destroyed: a waiter may outlive main
    return *ending;
}

} // namespace

void endSoonWithoutTheProgram()
{
    EndingSoon& ending = endingSoon();
    const std::lock_guard<std::mutex> lock(ending.mutex);
    if (ending.over || ending.waiter.joinable())
        return;
    ending.waiter = std::thread([&ending] {
        std::unique_lock<std::mutex> waiting(ending.mutex);
        if (!ending.cancelled.wait_for(waiting, std::chrono::seconds(1), [&ending] { return ending.over; }))
            std::_Exit(0);
    });
}

void cancelEndingSoon()
{
    EndingSoon& ending = endingSoon();
    std::thread waiter;
    {
        const std::lock_guard<std::mutex> lock(ending.mutex);
        ending.over = true;
        waiter = std::move(ending.waiter);
    }
    ending.cancelled.notify_all();
    if (waiter.joinable())
        waiter.join();
}

namespace {

// Says "still working" while a call is under way, so that the program can
// tell a long call from a helper that no longer runs.
class AliveSignal {
public:
    explicit AliveSignal(int intervalMs)
        : thread_([this, intervalMs] {
              std::unique_lock<std::mutex> waiting(mutex_);
              while (!stopped_) {
                  if (stop_.wait_for(waiting, std::chrono::milliseconds(intervalMs), [this] { return stopped_; }))
                      return;
                  if (underway_.load() > 0 && !writeToProgram(board::bridge::aliveFrame()))
                      return;
              }
          })
    {
    }
    ~AliveSignal() { stop(); }
    void callStarted() { ++underway_; }
    void callEnded() { --underway_; }
    // Before the helper ends: its thread is gone once this returns.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        stop_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<int> underway_{0};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopped_ = false;
    std::thread thread_; // last: it starts once the rest is there
};

// Serves every request the program's bytes complete. A library dialog's
// loop may bring more bytes, and serve their requests, before a call
// returns: the replies go out in the order the calls end, as their calls
// would in one process.
class RequestServer {
public:
    RequestServer(CallServer& calls, AliveSignal& alive, MainLoop& loop) : calls_(calls), alive_(alive), loop_(loop) {}

    void received(const uint8_t* bytes, size_t count)
    {
        stream_.append(bytes, count);
        FrameType type{};
        std::vector<uint8_t> request;
        while (stream_.next(type, request)) {
            if (type != FrameType::Request)
                stopOnProtocolError("an unexpected frame");
            waiting_.push_back(std::move(request));
        }
        if (stream_.broken())
            stopOnProtocolError("a malformed frame");
        serveWaiting();
    }

private:
    void serveWaiting()
    {
        while (!waiting_.empty()) {
            const std::vector<uint8_t> request = std::move(waiting_.front());
            waiting_.pop_front();
            // Requests read together with this one: should its call open a
            // dialog, the dialog's loop serves them, as it serves those still
            // to come, since the pipe will not wake it for them.
            if (!waiting_.empty())
                loop_.soon([this] { serveWaiting(); });
            std::vector<uint8_t> reply;
            alive_.callStarted();
            if (!calls_.serve(request, reply))
                stopOnProtocolError("a request that does not match the entry points");
            alive_.callEnded();
            if (!writeToProgram(reply))
                std::_Exit(0); // nobody is listening any more
        }
    }

    CallServer& calls_;
    AliveSignal& alive_;
    MainLoop& loop_;
    FrameStream stream_;
    std::deque<std::vector<uint8_t>> waiting_;
};

int run(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: orba2-bridge [--gui PLATFORM] [--alive-ms N] [LIBRARY]\n");
        return kUsage;
    }
    std::string error;
    if (!takeStandardStreams(error)) {
        std::fprintf(stderr, "orba2-bridge: cannot take its standard streams: %s\n", error.c_str());
        return 1;
    }
    const std::unique_ptr<MainLoop> loop = createMainLoop(argc, argv, options.guiPlatform);
    DriverLibrary library;
    board::bridge::Hello hello;
    if (!library.open(options.library, error)) {
        hello.reason = "cannot load the driver library: " + error;
        writeToProgram(board::bridge::helloFrame(hello));
        return 1;
    }
    CallServer server(library);
    hello.loaded = true;
    hello.found = server.found();
    if (!writeToProgram(board::bridge::helloFrame(hello)))
        return 0;
    AliveSignal alive(options.aliveMs);
    RequestServer requests(server, alive, *loop);
    loop->run([&requests](const uint8_t* bytes, size_t count) { requests.received(bytes, count); });
    // Every thread of the helper's own ends first: the process then ends
    // with only the main thread in the system, and nothing but what the
    // library wrote reaches standard error. Ends here, with the library
    // still loaded, as it would be in a program that ends.
    alive.stop();
    loop->endThreads();
    cancelEndingSoon();
    std::exit(0);
}

} // namespace

} // namespace orba2_bridge

int main(int argc, char** argv)
{
    return orba2_bridge::run(argc, argv);
}
