// On Windows a pipe cannot be waited for with the thread's messages: a
// thread reads the program's requests and hands them to the main thread as
// messages to a hidden window, which every modal loop on that thread (a
// library dialog's, a message box's) dispatches, as the helper's own does.
#include "board/bridge_protocol.h"
#include "channel.h"
#include "main_loop.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orba2_bridge {

namespace {

constexpr UINT kBytesArrived = WM_APP + 1;
constexpr UINT kWorkQueued = WM_APP + 2;

// Escape is the program's stop, in the library's dialogs too: they are the
// system's windows, so the thread's keyboard hook sees the key before any
// of their loops does. Told to the program, then left to the dialog.
LRESULT CALLBACK watchStopKey(int code, WPARAM key, LPARAM flags)
{
    // Bit 30: the key was already down (a repeat); bit 31: it goes up.
    constexpr DWORD kRepeatOrRelease = 0xC0000000u;
    if (code == HC_ACTION && key == VK_ESCAPE && (static_cast<DWORD>(flags) & kRepeatOrRelease) == 0)
        writeToProgram(board::bridge::stopKeyFrame());
    return CallNextHookEx(nullptr, code, key, flags);
}

class Win32MainLoop final : public MainLoop {
public:
    void run(const Received& received) override
    {
        received_ = &received;
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &Win32MainLoop::windowProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "orba2-bridge";
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        reader_ = std::thread([this] { readRequests(); });
        SetWindowsHookExA(WH_KEYBOARD, watchStopKey, nullptr, GetCurrentThreadId());

        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // The reader has returned once the end of the stream was taken; a loop
    // ended some other way leaves it blocked in its read, left to the exit.
    void endThreads() override
    {
        if (!reader_.joinable())
            return;
        if (streamEnded_)
            reader_.join();
        else
            reader_.detach();
    }

    // Only the main thread queues work, so the queue needs no lock.
    void soon(std::function<void()> work) override
    {
        queued_.push_back(std::move(work));
        PostMessageA(window_, kWorkQueued, 0, 0);
    }

private:
    // The reading thread. An empty chunk stands for the end of the stream.
    void readRequests()
    {
        std::vector<uint8_t> buffer(16 * 1024);
        for (;;) {
            const long got = readFromProgram(buffer.data(), buffer.size());
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                chunks_.emplace_back(buffer.begin(), buffer.begin() + (got > 0 ? got : 0));
            }
            PostMessageA(window_, kBytesArrived, 0, 0);
            if (got <= 0) {
                endSoonWithoutTheProgram();
                return;
            }
        }
    }

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* loop = reinterpret_cast<Win32MainLoop*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (loop != nullptr && message == kWorkQueued && !loop->queued_.empty()) {
            const std::function<void()> work = std::move(loop->queued_.front());
            loop->queued_.pop_front();
            work();
            return 0;
        }
        if (loop == nullptr || message != kBytesArrived)
            return DefWindowProcA(window, message, wParam, lParam);
        std::vector<uint8_t> chunk;
        {
            const std::lock_guard<std::mutex> lock(loop->mutex_);
            if (loop->chunks_.empty())
                return 0;
            chunk = std::move(loop->chunks_.front());
            loop->chunks_.pop_front();
        }
        if (chunk.empty()) {
            loop->streamEnded_ = true;
            PostQuitMessage(0); // a modal loop that runs passes it on and ends too
        } else
            (*loop->received_)(chunk.data(), chunk.size());
        return 0;
    }

    const Received* received_ = nullptr;
    HWND window_ = nullptr;
    std::mutex mutex_;
    std::deque<std::vector<uint8_t>> chunks_;
    std::deque<std::function<void()>> queued_;
    std::thread reader_;
    bool streamEnded_ = false; // main thread only
};

} // namespace

std::unique_ptr<MainLoop> createMainLoop(int&, char**, const std::string&)
{
    return std::make_unique<Win32MainLoop>();
}

} // namespace orba2_bridge
