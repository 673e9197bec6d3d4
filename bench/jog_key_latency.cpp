// How long a jog key takes to reach the board: a real key press sent
// through the X server with XTEST, to the board's _ORBA_MoveProfileRelBuf,
// and its release to its stop. Run it on a display of its own:
//   xvfb-run -a -s "-screen 0 1600x1200x24" build/bin/jog_key_latency [samples]
// The board is the virtual board, every call taking 0.3 ms as over USB.
// A second thread with its own X connection sends the key and notes the
// time once XFlush has handed it to the server, then watches the board's
// count of calls until it moves. The release's figure would include the few
// milliseconds a release waits for the press that would make it a repeat
// where the X server cannot send repeats without their releases. Every
// fifth key is held past the repeat delay, and a repeat that reached the
// board is reported.

#include "input_latency.h"
#include "orba2_sim_control.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/user_memory_logger.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kScenario = "[board]\nlocked=0\nboard_version=201\ncall_latency_us=300\n";
constexpr unsigned long kRightKeysym = 0xff53; // XK_Right

// The few Xlib and XTEST calls needed, looked up at run time so that the
// benchmark builds without their development files.
class XTest {
public:
    XTest()
    {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW);
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (x11 == nullptr || xtst == nullptr)
            return;
        openDisplay_ = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        keysymToKeycode_ = reinterpret_cast<KeysymToKeycode>(dlsym(x11, "XKeysymToKeycode"));
        flush_ = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
        setInputFocus_ = reinterpret_cast<SetInputFocus>(dlsym(x11, "XSetInputFocus"));
        fakeKey_ = reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent"));
        if (openDisplay_ == nullptr || keysymToKeycode_ == nullptr || flush_ == nullptr || setInputFocus_ == nullptr ||
            fakeKey_ == nullptr)
            return;
        display_ = openDisplay_(nullptr);
    }

    bool isReady() const { return display_ != nullptr; }

    void focus(unsigned long window)
    {
        setInputFocus_(display_, window, 2 /* RevertToParent */, 0 /* CurrentTime */);
        flush_(display_);
    }

    // Returns once the event has left for the server.
    void key(unsigned long keysym, bool press)
    {
        fakeKey_(display_, keysymToKeycode_(display_, keysym), press ? 1 : 0, 0);
        flush_(display_);
    }

private:
    using OpenDisplay = void* (*)(const char*);
    using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
    using Flush = int (*)(void*);
    using SetInputFocus = int (*)(void*, unsigned long, int, unsigned long);
    using FakeKey = int (*)(void*, unsigned int, int, unsigned long);
    OpenDisplay openDisplay_ = nullptr;
    KeysymToKeycode keysymToKeycode_ = nullptr;
    Flush flush_ = nullptr;
    SetInputFocus setInputFocus_ = nullptr;
    FakeKey fakeKey_ = nullptr;
    void* display_ = nullptr;
};

// Keys sent, untimed, once a state is entered: the first ones meet the
// windows it opened still being laid out and painted.
constexpr int kWarmUp = 2;

struct Figures {
    std::vector<double> press;
    std::vector<double> release;
    int lost = 0;
};

// The board's count of calls to the entry point, or to both.
int callCount(const char* entryPoint, const char* orEntryPoint = nullptr)
{
    return orba2sim_call_count(entryPoint) + (orEntryPoint == nullptr ? 0 : orba2sim_call_count(orEntryPoint));
}

// Milliseconds from now until the board's count of calls to the entry
// point (or to either) moves past `before`; negative when it never does.
double waitForCall(const char* entryPoint, int before, Clock::time_point sent, const char* orEntryPoint = nullptr)
{
    while (Clock::now() - sent < std::chrono::seconds(2)) {
        if (callCount(entryPoint, orEntryPoint) != before)
            return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return -1;
}

void measure(XTest& x, int samples, Figures& figures)
{
    for (int sample = -kWarmUp; sample < samples; ++sample) {
        const int moves = orba2sim_call_count("_ORBA_MoveProfileRelBuf");
        Clock::time_point sent = Clock::now();
        x.key(kRightKeysym, true);
        const double press = waitForCall("_ORBA_MoveProfileRelBuf", moves, sent);
        // Every fifth key is held past the repeat delay: its repeats must
        // reach nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(sample % 5 == 4 ? 900 : 80));
        // A jog sent while the board still slowed down from the one before
        // is stopped with the buffer's clearing.
        const int stops = callCount("_ORBA_SlowStopMotors", "_ORBA_SlowStopAllAndClear");
        sent = Clock::now();
        x.key(kRightKeysym, false);
        const double release = waitForCall("_ORBA_SlowStopMotors", stops, sent, "_ORBA_SlowStopAllAndClear");
        if (sample < 0)
            continue;
        if (press < 0 || release < 0) {
            ++figures.lost;
        } else {
            figures.press.push_back(press);
            figures.release.push_back(release);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
}

double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench::useTheDisplay(argv[0]))
        return 64;
    QApplication application(argc, argv);
    ui::installMessageBoxHandler();
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    XTest x;
    if (!x.isReady()) {
        std::fprintf(stderr, "jog_key_latency needs libX11.so.6 and libXtst.so.6\n");
        return 64;
    }

    orba2sim_load_scenario_text(kScenario);
    TFormMain window;
    window.move(900, 0);
    window.show();
    bench::runEventsUntil([&] { return orba2sim_is_connected() == 1; });
    window.findChild<QCheckBox*>(QStringLiteral("CheckBoxJogClavier"))->setChecked(true);
    const auto focusTheWindow = [&] {
        x.focus(window.winId());
        const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
        bench::runEventsUntil([&] { return window.isActiveWindow() || Clock::now() > until; });
    };

    QPointer<TLogUserMemory> logger;
    struct State {
        const char* name;
        std::function<void()> enter;
        std::function<void()> leave;
    };
    const std::vector<State> states = {
        {"idle", [] {}, [] {}},
        {"with a logger at 5 ms",
         [&] {
             logger = new TLogUserMemory;
             logger->move(0, 0);
             logger->show();
             logger->findChild<QSpinBox*>(QStringLiteral("UpDownPeriode"))->setValue(5);
             logger->startLog();
         },
         [&] {
             if (logger != nullptr) {
                 logger->stopLog();
                 logger->close(); // deletes itself
             }
         }},
    };

    std::printf("%-24s %-8s %8s %8s %8s\n", "state", "key", "median", "max", "samples");
    for (const State& state : states) {
        state.enter();
        focusTheWindow();
        if (!window.isActiveWindow()) {
            std::fprintf(stderr, "the main window could not be given the focus\n");
            return 1;
        }
        const int movesBefore = orba2sim_call_count("_ORBA_MoveProfileRelBuf") + kWarmUp;
        const int stopsBefore = callCount("_ORBA_SlowStopMotors", "_ORBA_SlowStopAllAndClear") + kWarmUp;
        Figures figures;
        std::atomic<bool> done = false;
        std::thread sender([&] {
            measure(x, samples, figures);
            done = true;
        });
        bench::runEventsUntil([&] { return done.load(); });
        sender.join();
        // Exactly one move a press and one stop a release: no repeat
        // reached the board.
        const int extra = orba2sim_call_count("_ORBA_MoveProfileRelBuf") - movesBefore - samples +
                          callCount("_ORBA_SlowStopMotors", "_ORBA_SlowStopAllAndClear") - stopsBefore - samples;
        std::printf("%-24s %-8s %6.1f ms %5.1f ms %5zu\n", state.name, "press", bench::median(figures.press),
                    maximum(figures.press), figures.press.size());
        std::printf("%-24s %-8s %6.1f ms %5.1f ms %5zu%s%s\n", state.name, "release", bench::median(figures.release),
                    maximum(figures.release), figures.release.size(),
                    figures.lost > 0 ? qPrintable(QStringLiteral("  (%1 never reached the board)").arg(figures.lost))
                                     : "",
                    extra != 0 ? qPrintable(QStringLiteral("  (%1 calls more than keys)").arg(extra)) : "");
        std::fflush(stdout);
        state.leave();
    }
    return 0;
}
