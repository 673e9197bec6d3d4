// A helper built without any toolkit (the 32-bit Linux one): its library
// has no dialog to serve calls from, so the main thread only reads the
// program's requests and runs them, one after the other.
#include "channel.h"
#include "main_loop.h"

#include <array>
#include <deque>

namespace orba2_bridge {

namespace {

class PlainMainLoop final : public MainLoop {
public:
    void run(const Received& received) override
    {
        std::array<uint8_t, 16 * 1024> buffer;
        long got = 0;
        while ((got = readFromProgram(buffer.data(), buffer.size())) > 0) {
            received(buffer.data(), static_cast<size_t>(got));
            while (!queued_.empty()) {
                const std::function<void()> work = std::move(queued_.front());
                queued_.pop_front();
                work();
            }
        }
    }

    void soon(std::function<void()> work) override { queued_.push_back(std::move(work)); }

private:
    std::deque<std::function<void()>> queued_;
};

} // namespace

std::unique_ptr<MainLoop> createMainLoop(int&, char**, const std::string&)
{
    return std::make_unique<PlainMainLoop>();
}

} // namespace orba2_bridge
