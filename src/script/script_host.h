#pragma once
// The script host: two Lua interpreters fed from "script.lua" in the working
// directory. The launch interpreter runs Script1, Script2 and Script3 for the
// "Scripts" menu and is reloaded when the file changes; the timer interpreter
// is loaded once and runs Timer on every poll tick.
//
// Everything runs on the GUI thread. Message boxes (the host's and the
// script functions') run a nested event loop, so ticks and menu commands can
// arrive while a script is running; the host never runs an interpreter
// inside itself and never replaces one that is running.

#include "interpreter.h"
#include "watchdogs.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace script {

// Relative on purpose: the script is the one of the working directory.
inline constexpr char kScriptFileName[] = "script.lua";

class ScriptHost {
public:
    ScriptHost();
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // Creates the launch interpreter and runs script.lua in it, then does the
    // same for the timer interpreter. A script that fails to load shows its
    // message in an "Error" box, once per interpreter; start-up goes on. Without
    // script.lua both interpreters hold only the libraries. Runs once; later
    // calls do nothing.
    void start();

    // Runs the global function `functionName` ("Script1" ...) of the launch
    // interpreter. When the write time of script.lua differs from that of its
    // last good load, a fresh interpreter loads it first, and takes the old
    // one's place only once the whole file has run: after a failed or stopped
    // load the function is not called. Load errors, errors raised by the
    // function and a missing function are shown in "Error" boxes. The whole
    // launch, load included, is a long run (support/long_run.h). Does nothing
    // when script.lua is gone; refused, with a word, while a launch is under way.
    void launch(const char* functionName);

    // Calls Timer in the timer interpreter. An absent or failing Timer is
    // ignored without a trace; a Timer that runs away is stopped, reported
    // once and not called again.
    void callTimer();

    // Ends the launch under way, its load or its function, also while it
    // waits in one of its boxes (they are answered with their default). The
    // launch then says so in a short box. A Timer call under way ends too.
    // False when no launch was running.
    bool stopLaunch();
    // Ends whatever runs in either interpreter, without a word: the
    // program is closing. Done as soon as the program starts to end.
    void stopAll();
    bool isLaunchRunning() const { return launching_; }

    bool isStarted() const { return timer_ != nullptr; }
    const Interpreter* launchInterpreter() const { return launch_.get(); }
    const Interpreter* timerInterpreter() const { return timer_.get(); }

private:
    std::optional<QString> load(Interpreter& interpreter, const Watchdog& watchdog);
    // Loads the changed file into a fresh launch interpreter; false when the
    // function must not be called (the load failed or was stopped).
    bool reloadIfChanged(const QString& function);
    void call(const QString& function);
    // The launch's watchdog, keeping the window alive while the script runs.
    Watchdog launchWatchdogFor(const QString& running) const;

    std::unique_ptr<Interpreter> launch_;
    std::unique_ptr<Interpreter> timer_;
    // The file's last write when the launch interpreter last loaded it well.
    std::optional<QDateTime> loadedAge_;
    bool timerStopped_ = false;
    const Watchdog loadWatchdog_;
    const Watchdog timerWatchdog_;
    // The interpreter the launch under way runs code in: the fresh one
    // during a reload, else the launch interpreter; none between launches.
    Interpreter* launchRunning_ = nullptr;
    // Names what the launch runs, for a launch that must wait.
    QString runningLaunch_;
    bool launching_ = false;
    bool launchStopped_ = false;
    // Boxes already open when the launch began: its own are above.
    int boxesBelowLaunch_ = 0;
    bool closing_ = false;
    int endingObserver_ = 0;
};

} // namespace script
