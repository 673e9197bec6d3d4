#pragma once
// The watchdogs scripts run under, in the window and on a bench: their
// budgets and what each does at its end, in one place.

#include "interpreter.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace script {

// A launched script may wait for the board in a loop for a while; after this
// long the user is asked whether it should go on.
inline constexpr uint32_t kLaunchBudgetMs = 10000;
// Timer runs every 25 ms on the GUI thread: a call this long is a runaway.
inline constexpr uint32_t kTimerBudgetMs = 1000;

// script.lua's top level and the functions of the "Scripts" menu: the user
// is asked, and asked again after each further budget.
Watchdog launchWatchdog(const QString& running, std::function<void()> keepAlive = {});
// Timer, on every poll tick: a runaway is stopped at once.
Watchdog timerWatchdog(const QString& running);
// A bench's script: the launch's budget, but nobody to ask, so a runaway is
// stopped outright. Boxes answer themselves, so they give no time back; the
// board's answers do.
Watchdog benchWatchdog(const QString& running, std::function<void()> keepAlive);

} // namespace script
