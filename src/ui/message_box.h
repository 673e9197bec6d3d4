#pragma once
// Shows the program's messages as modal message boxes without an owner
// window; their nested event loop keeps the window timers running.

namespace ui {

void installMessageBoxHandler();

} // namespace ui
