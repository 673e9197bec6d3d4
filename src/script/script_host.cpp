#include "script_host.h"

#include "support/ending.h"
#include "support/long_run.h"
#include "support/message_service.h"

#include <QFileInfo>

namespace script {

namespace {

const QString kFile = QString::fromLatin1(kScriptFileName);

bool scriptExists()
{
    return QFileInfo::exists(kFile);
}

// The file's last write, to the millisecond; none when it cannot be read.
std::optional<QDateTime> scriptAge()
{
    const QDateTime age = QFileInfo(kFile).lastModified();
    if (!age.isValid())
        return std::nullopt;
    return age;
}

void showError(const QString& text)
{
    support::showMessage(text, QStringLiteral("Error"));
}

// os.exit in a script ends the run, not the process: the program then ends
// as when its window closes, the board stopped if it may be moving and
// disconnected, never left running with nobody watching.
std::unique_ptr<Interpreter> newInterpreter()
{
    auto interpreter = std::make_unique<Interpreter>();
    interpreter->endRunOnExit();
    return interpreter;
}

// True when the code that just ran called os.exit: the program's end is asked.
bool endProgramIfAsked(const Interpreter& interpreter)
{
    const std::optional<bool> exit = interpreter.exitRequest();
    if (!exit)
        return false;
    support::requestProgramEnd(*exit ? 0 : 1);
    return true;
}

} // namespace

ScriptHost::ScriptHost()
    : loadWatchdog_(launchWatchdog(QStringLiteral("Le code principal de %1").arg(kFile))),
      timerWatchdog_(timerWatchdog(QStringLiteral("La fonction Timer de %1").arg(kFile))),
      runningLaunch_(loadWatchdog_.running), endingObserver_(support::addEndingObserver([this] { stopAll(); }))
{
}

ScriptHost::~ScriptHost()
{
    support::removeEndingObserver(endingObserver_);
}

std::optional<QString> ScriptHost::load(Interpreter& interpreter, const Watchdog& watchdog)
{
    if (!scriptExists())
        return std::nullopt;
    return interpreter.runFile(kFile, watchdog);
}

void ScriptHost::start()
{
    if (launch_ != nullptr)
        return;
    launch_ = newInterpreter();
    const std::optional<QDateTime> age = scriptAge();
    const std::optional<QString> error = load(*launch_, loadWatchdog_);
    if (endProgramIfAsked(*launch_))
        return;
    if (error)
        showError(*error);
    else if (scriptExists())
        loadedAge_ = age;

    // The timer interpreter exists, and is called, even without a script.
    timer_ = newInterpreter();
    const std::optional<QString> timerError = load(*timer_, loadWatchdog_);
    if (!endProgramIfAsked(*timer_) && timerError)
        showError(*timerError);
}

Watchdog ScriptHost::launchWatchdogFor(const QString& running) const
{
    return launchWatchdog(running, [] { support::keepLongRunAlive(); });
}

void ScriptHost::launch(const char* functionName)
{
    if (launch_ == nullptr || !scriptExists())
        return;
    const QString function = QString::fromLatin1(functionName);
    // Reached from a message box the running script opened: that script's
    // interpreter must not be replaced or re-entered under it.
    if (launching_) {
        support::showMessage(QStringLiteral("%1 est encore en cours d'exécution : attendez la fin avant de lancer %2.")
                                 .arg(runningLaunch_, function),
                             QStringLiteral("Information"), support::MessageButtons::Ok,
                             support::MessageIcon::Information);
        return;
    }

    // Until the launch returns, the program takes no other command.
    const support::LongRun run;
    launching_ = true;
    launchStopped_ = false;
    boxesBelowLaunch_ = support::openMessageCount();
    if (reloadIfChanged(function))
        call(function);
    launchRunning_ = nullptr;
    runningLaunch_ = loadWatchdog_.running;
    launching_ = false;
}

bool ScriptHost::reloadIfChanged(const QString& function)
{
    // Any change of the write time reloads, older or within the same second
    // included: the user just saved the file and expects it to run.
    const std::optional<QDateTime> age = scriptAge();
    if (age && loadedAge_ && *age == *loadedAge_)
        return true;
    auto fresh = newInterpreter();
    const Watchdog watchdog = launchWatchdogFor(loadWatchdog_.running);
    runningLaunch_ = watchdog.running;
    launchRunning_ = fresh.get();
    const std::optional<QString> error = load(*fresh, watchdog);
    launchRunning_ = nullptr;
    if (endProgramIfAsked(*fresh))
        return false;
    if (launchStopped_) {
        if (!closing_)
            support::showMessage(QStringLiteral("Le lancement de %1 a été arrêté par « Stop & Lock » pendant le "
                                                "chargement de %2 : %1 n'a pas été appelée.")
                                     .arg(function, kFile),
                                 QStringLiteral("Information"), support::MessageButtons::Ok,
                                 support::MessageIcon::Information);
        return false;
    }
    if (error) {
        // A half-run file is never called into; the next launch tries again.
        showError(QStringLiteral("%1\n\n%2 n'a pas été appelée.").arg(*error, function));
        return false;
    }
    launch_ = std::move(fresh);
    loadedAge_ = age;
    return true;
}

void ScriptHost::call(const QString& function)
{
    const Watchdog watchdog = launchWatchdogFor(QStringLiteral("La fonction %1 de %2").arg(function, kFile));
    runningLaunch_ = watchdog.running;
    launchRunning_ = launch_.get();
    const QByteArray name = function.toLatin1();
    const CallResult result = launch_->callGlobal(name.constData(), watchdog);
    if (endProgramIfAsked(*launch_))
        return;

    switch (result.outcome) {
    case CallOutcome::Failed:
    case CallOutcome::Held:
        showError(result.error);
        break;
    case CallOutcome::Missing:
        showError(QStringLiteral("La fonction %1 n'est pas définie dans %2.").arg(function, kFile));
        break;
    case CallOutcome::Cancelled:
        if (!closing_)
            support::showMessage(QStringLiteral("%1 a été arrêtée par « Stop & Lock ».").arg(watchdog.running),
                                 QStringLiteral("Information"), support::MessageButtons::Ok,
                                 support::MessageIcon::Information);
        break;
    case CallOutcome::Done:
    case CallOutcome::Stopped: // the user chose to stop it
    case CallOutcome::Busy:
        break;
    }
}

bool ScriptHost::stopLaunch()
{
    // A Timer call under way (waiting for a command, say) goes no further
    // either; the next tick calls Timer again.
    if (timer_ != nullptr && timer_->isRunning())
        timer_->requestStop();
    if (!launching_)
        return false;
    launchStopped_ = true;
    if (launchRunning_ != nullptr)
        launchRunning_->requestStop();
    // A launch waiting in one of its boxes ends as soon as the box does.
    support::dismissMessagesAbove(boxesBelowLaunch_);
    return true;
}

void ScriptHost::stopAll()
{
    closing_ = true;
    stopLaunch();
    if (timer_ != nullptr)
        timer_->requestStop();
}

void ScriptHost::callTimer()
{
    if (timer_ == nullptr || timerStopped_)
        return;
    // Busy: a box opened by Timer is still up; the nested tick skips the call.
    const CallResult result = timer_->callGlobal("Timer", timerWatchdog_);
    if (endProgramIfAsked(*timer_) || (result.outcome != CallOutcome::Stopped && result.outcome != CallOutcome::Held))
        return;
    // Stopped every tick, it would take the window's whole time.
    timerStopped_ = true;
    showError(QStringLiteral("La fonction Timer de %1 a été arrêtée : elle s'exécutait depuis plus de %2 s "
                             "sans rendre la main. Elle ne sera plus appelée avant le prochain démarrage du "
                             "programme.\n\n%3")
                  .arg(kFile)
                  .arg(kTimerBudgetMs / 1000)
                  .arg(result.error));
}

} // namespace script
