#include "watchdogs.h"

#include <utility>

namespace script {

Watchdog launchWatchdog(const QString& running, std::function<void()> keepAlive)
{
    return Watchdog{kLaunchBudgetMs, true, running, std::move(keepAlive)};
}

Watchdog timerWatchdog(const QString& running)
{
    return Watchdog{kTimerBudgetMs, false, running};
}

Watchdog benchWatchdog(const QString& running, std::function<void()> keepAlive)
{
    Watchdog watchdog;
    watchdog.budgetMs = kLaunchBudgetMs;
    watchdog.askUser = false;
    watchdog.restartAfterBox = false;
    watchdog.restartOnBoardCall = true;
    watchdog.running = running;
    watchdog.keepAlive = std::move(keepAlive);
    return watchdog;
}

} // namespace script
