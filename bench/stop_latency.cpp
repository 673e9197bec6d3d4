// How long "Stop && Lock" takes to reach the board, from a real click (or a
// real Escape) sent through the window system, in each state the program
// can be in. Run it on a display of its own, with xdotool installed:
//   xvfb-run -a -s "-screen 0 1600x1200x24" build/bin/stop_latency [--call-us N] [samples] [state...]
// The board is the virtual board on its own clock, every call taking
// 0.3 ms as over USB (--call-us: another time a call), with a 1 MiB EEPROM.
// For each sample a second thread notes the time, hands the input to
// xdotool, and watches the board's count of _ORBA_StopMotorsAllAndClear
// calls until it moves: the figure includes xdotool reading its command and
// sending the input. Escape goes to whatever window has the keyboard focus
// then (a box, a menu, the library's dialog), as the keyboard sends it.

#include "input_latency.h"
#include "orba2_sim_control.h"
#include "params/parameter_transfer.h"
#include "support/clock.h"
#include "support/message_service.h"
#include "ui/driver_config_window.h"
#include "ui/eeprom_editor.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/parameters_window.h"
#include "ui/user_memory_logger.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kScenario = "[board]\nlocked=0\neeprom_size=1048576\ncall_latency_us=%1\n";

const char* const kScript = "function Script1() MessageBox('Le script attend') end\n"
                            "function Script2() while true do ORBA_GetBufferFree() end end\n"
                            "function Script3() while true do end end\n"
                            "function Script4() os.execute('sleep 30') end\n";

int stopCalls()
{
    return orba2sim_call_count("_ORBA_StopMotorsAllAndClear");
}

// One xdotool for the whole run, taking its commands line by line: the input
// leaves when its line is written, with no program to start first.
class Xdotool {
public:
    Xdotool()
    {
        int fds[2] = {-1, -1};
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        char* const argv[] = {const_cast<char*>("xdotool"), const_cast<char*>("-"), nullptr};
        if (posix_spawnp(&pid_, "xdotool", &actions, nullptr, argv, environ) == 0)
            input_ = fds[1];
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
    }
    ~Xdotool()
    {
        if (input_ < 0)
            return;
        close(input_);
        waitpid(pid_, nullptr, 0);
    }
    bool isReady() const { return input_ >= 0; }
    void send(const std::string& command)
    {
        const std::string line = command + "\n";
        [[maybe_unused]] const ssize_t written = write(input_, line.data(), line.size());
    }

private:
    pid_t pid_ = 0;
    int input_ = -1;
};

// The second thread: sends one input when asked and times its stop.
class Sender {
public:
    struct Shot {
        int delayMs = 0;
        bool escape = false;
        int x = 0, y = 0;   // where to click
        std::string before; // untimed, first: what the user did to get there
    };

    Sender() : thread_([this] { run(); }) {}
    ~Sender()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    bool isReady() const { return xdotool_.isReady(); }

    void fire(const Shot& shot)
    {
        std::lock_guard lock(mutex_);
        shot_ = shot;
        result_.reset();
        wake_.notify_all();
    }

    // Milliseconds from the input to the stop; negative when it never came.
    std::optional<double> result()
    {
        std::lock_guard lock(mutex_);
        return result_;
    }

private:
    void run()
    {
        for (;;) {
            Shot shot;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return quit_ || shot_.has_value(); });
                if (quit_)
                    return;
                shot = *shot_;
                shot_.reset();
            }
            // Untimed: how the user got there, then the pointer over the button.
            // An xdotool of its own: a window it searches for would stay
            // the target of the shared one's later keys, sent as events to
            // that window instead of through the keyboard.
            if (!shot.before.empty()) [[maybe_unused]]
                const int status = std::system(("xdotool " + shot.before).c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(shot.delayMs));
            if (!shot.escape)
                xdotool_.send("mousemove " + std::to_string(shot.x) + " " + std::to_string(shot.y));
            // xdotool works through its commands in order: the move is done
            // before the timed input leaves.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int before = stopCalls();
            const Clock::time_point sent = Clock::now();
            xdotool_.send(shot.escape ? "key Escape" : "click 1");
            double took = -1;
            while (Clock::now() - sent < std::chrono::seconds(30)) {
                if (stopCalls() != before) {
                    took = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            std::lock_guard lock(mutex_);
            result_ = took;
        }
    }

    Xdotool xdotool_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Shot> shot_;
    std::optional<double> result_;
    bool quit_ = false;
    std::thread thread_;
};

// Board time at a chosen speed: the watchdog's ten seconds pass in half a second.
class FastClock final : public support::Clock {
public:
    uint32_t tickCount() override { return static_cast<uint32_t>(elapsed_.elapsed() * 20); }
    void sleep(uint32_t milliseconds) override { QThread::msleep(milliseconds); }

    FastClock() { elapsed_.start(); }

private:
    QElapsedTimer elapsed_;
};

// Where the program is when the stop comes: how to get there (enter may
// stay there until the stop ends it) and how to leave once it is measured.
struct State {
    const char* name;
    int delayMs; // after entering, when the input is sent
    bool escape;
    std::function<void()> enter;
    std::function<void()> leave;
    std::function<void()> prepare = [] {}; // once, before the samples
    std::string before = {};               // xdotool, untimed, before each sample
};

template <typename T>
T* control(QObject* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench::useTheDisplay(argv[0]))
        return 64;
    QApplication application(argc, argv);
    ui::installMessageBoxHandler();
    int callUs = 300;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--call-us") {
        callUs = std::max(0, std::atoi(argv[2]));
        first = 3;
    }
    const int samples = argc > first ? std::max(1, std::atoi(argv[first])) : 10;
    QStringList chosen;
    for (int i = first + 1; i < argc; ++i)
        chosen << QString::fromLocal8Bit(argv[i]);

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const auto writeScript = [&](const QByteArray& text, int secondsLater) {
        QFile file(QStringLiteral("script.lua"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        file.setFileTime(QDateTime::currentDateTime().addSecs(secondsLater), QFileDevice::FileModificationTime);
    };
    writeScript(kScript, 0);
    {
        QFile file(dir.filePath(QStringLiteral("load.ini")));
        file.open(QIODevice::WriteOnly);
        file.write("[Parametres ORBA2]\nPRM_0=0\n");
    }

    orba2sim_load_scenario_text(QString::fromLatin1(kScenario).arg(callUs).toLatin1().constData());
    TFormMain window;
    window.move(900, 0);
    window.show();
    bench::runEventsUntil([&] { return orba2sim_is_connected() == 1; });
    auto* stopButton = control<QPushButton>(&window, "ButtonStop");
    const QPoint stopAt = stopButton->mapToGlobal(stopButton->rect().center());
    const std::string focusMain = "windowfocus --sync " + std::to_string(window.winId());
    const auto titleOf = [&](const char* menuName) {
        QMenuBar* bar = window.menuBar();
        const QPoint at =
            bar->mapToGlobal(bar->actionGeometry(control<QMenu>(&window, menuName)->menuAction()).center());
        return "mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1";
    };
    // The library's dialog: without a window manager, nobody gives a new
    // window the focus, as a technician's desktop would.
    const std::string focusLibraryDialog = "search --sync --name virtuelle windowfocus --sync %1";
    const auto closeLibraryDialogs = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
                box->done(QMessageBox::Ok);
    };
    const auto closeMenus = [] {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    };

    // Windows the states open, kept beside the main window.
    TFormEEPROMEditor eeprom;
    eeprom.move(0, 0);
    TFormParametersArray parameters;
    parameters.move(0, 400);
    QPointer<TLogUserMemory> logger;
    QPointer<TORBADriveCfg> tuning;
    int reloads = 0;
    FastClock fastClock;
    support::MessageHandler realBoxes;

    const auto launch = [&](const char* name) { window.LancementScript(name); };
    const auto dismissAll = [] { support::dismissMessagesAbove(0); };
    const auto nothing = [] {};

    std::vector<State> states = {
        {"idle", 100, false, nothing, nothing},
        {"idle, Escape", 100, true, nothing, nothing, nothing, focusMain},
        {"under a box of the program", 300, false, [&] { control<QAction>(&window, "Informationscarte2")->trigger(); },
         dismissAll},
        {"under a box of the program, Escape", 300, true,
         [&] { control<QAction>(&window, "Informationscarte2")->trigger(); }, dismissAll},
        {"under a box of a launched script", 300, false, [&] { launch("Script1"); }, dismissAll},
        {"under a box of a launched script, Escape", 300, true, [&] { launch("Script1"); }, dismissAll},
        {"with a menu open", 300, false, nothing, closeMenus, nothing, titleOf("Edition1")},
        {"with a menu open, Escape", 300, true, nothing, closeMenus, nothing, titleOf("Edition1")},
        {"under the library's dialog", 500, false, [&] { control<QAction>(&window, "ParamtresOrbalink1")->trigger(); },
         closeLibraryDialogs},
        {"under the library's dialog, Escape", 0, true,
         [&] { control<QAction>(&window, "ParamtresOrbalink1")->trigger(); }, closeLibraryDialogs, nothing,
         focusLibraryDialog},
        {"under the watchdog question", 1500, false,
         [&] {
             support::setClock(&fastClock);
             launch("Script3");
             support::setClock(nullptr);
         },
         dismissAll},
        {"during a launched script", 300, false, [&] { launch("Script2"); }, dismissAll},
        {"during a launched script, Escape", 300, true, [&] { launch("Script2"); }, dismissAll, nothing, focusMain},
        {"a script waits for a child process", 300, false, [&] { launch("Script4"); }, dismissAll},
        {"a script waits for a child process, Escape", 300, true, [&] { launch("Script4"); }, dismissAll, nothing,
         focusMain},
        {"during the reload of a launched script", 300, false,
         [&] {
             writeScript(QByteArray("while true do end\n") + kScript, ++reloads * 10);
             launch("Script1");
         },
         [&] {
             dismissAll();
             writeScript(kScript, ++reloads * 10);
         }},
        {"during an EEPROM read of 1 MiB", 1500, false, [&] { eeprom.show(); },
         [&] {
             dismissAll();
             eeprom.hide();
         }},
        {"during an EEPROM read of 1 MiB, Escape", 1500, true, [&] { eeprom.show(); },
         [&] {
             dismissAll();
             eeprom.hide();
         },
         nothing, focusMain},
        {"during an EEPROM write of 1 MiB", 1500, false, [&] { control<QPushButton>(&eeprom, "BitBtnOk")->click(); },
         dismissAll,
         [&] {
             // Read whole once; then every write chunk is changed, and each
             // interrupted write leaves them all to write again.
             eeprom.show();
             QAbstractItemModel* grid = control<QAbstractItemView>(&eeprom, "StringGrid1")->model();
             for (int address = 0; address < 1048576; address += 57)
                 grid->setData(grid->index(address / 10, address % 10 + 1), QStringLiteral("7"));
         }},
        {"during a parameter save", 40, false,
         [&] { params::saveParametersToFile(dir.filePath(QStringLiteral("save.ini"))); }, nothing},
        {"during a parameter load", 80, false,
         [&] { params::loadParametersFromFile(dir.filePath(QStringLiteral("load.ini"))); }, nothing},
        {"during the factory reload", 10, false,
         [&] {
             realBoxes = support::setMessageHandler(nullptr);
             support::setMessageHandler([&](const QString& text, const QString& caption,
                                            support::MessageButtons buttons, support::MessageIcon icon) {
                 if (buttons == support::MessageButtons::YesNo)
                     return support::MessageAnswer::Yes;
                 return realBoxes(text, caption, buttons, icon);
             });
             parameters.Button1Click();
         },
         [&] {
             dismissAll();
             support::setMessageHandler(realBoxes);
         }},
        {"with a probe pending", 300, false, [&] { window.startProbe(); }, dismissAll},
        {"with a logger at 5 ms", 300, false,
         [&] {
             logger = new TLogUserMemory;
             logger->move(0, 0);
             logger->show();
             control<QSpinBox>(logger, "UpDownPeriode")->setValue(5);
             logger->startLog();
         },
         [&] {
             if (logger != nullptr) {
                 logger->stopLog();
                 logger->close(); // deletes itself
             }
         }},
        {"with the live chart of the driver tuning", 300, false,
         [&] {
             tuning = new TORBADriveCfg;
             tuning->move(0, 0);
             tuning->show();
             control<QCheckBox>(tuning, "AutorefreshCheckBox")->setChecked(true);
             control<QSlider>(tuning, "PeriodeTrackBar")->setValue(5);
         },
         [&] { delete tuning; }},
    };

    Sender sender;
    if (!sender.isReady()) {
        std::fprintf(stderr, "stop_latency needs xdotool (tools/setup-packages.sh installs it)\n");
        return 64;
    }
    std::printf("%-45s %8s %8s %8s\n", "state", "median", "max", "samples");

    for (const State& state : states) {
        if (!chosen.isEmpty() && !chosen.contains(QString::fromLatin1(state.name)))
            continue;
        state.prepare();
        std::vector<double> figures;
        int lost = 0;
        for (int sample = 0; sample < samples; ++sample) {
            window.ButtonUnlockClick();
            bool entered = true;
            // Leaves the state once measured, also from inside it (more than once).
            QTimer leaver;
            leaver.setInterval(10);
            QObject::connect(&leaver, &QTimer::timeout, [&] {
                if (entered && sender.result())
                    state.leave();
            });
            leaver.start();
            sender.fire({state.delayMs, state.escape, stopAt.x(), stopAt.y(), state.before});
            state.enter();
            bench::runEventsUntil([&] { return sender.result().has_value(); });
            entered = false;
            leaver.stop();
            if (*sender.result() < 0)
                ++lost;
            else
                figures.push_back(*sender.result());
            state.leave();
            const Clock::time_point settle = Clock::now() + std::chrono::milliseconds(100);
            bench::runEventsUntil([&] { return Clock::now() > settle; });
        }
        std::printf("%-45s %6.1f ms %5.1f ms %5zu%s\n", state.name, bench::median(figures),
                    figures.empty() ? 0 : *std::max_element(figures.begin(), figures.end()), figures.size(),
                    lost > 0 ? qPrintable(QStringLiteral("  (%1 never reached the board)").arg(lost)) : "");
        std::fflush(stdout);
    }
    return 0;
}
