#pragma once
// Shows the program's messages as message boxes without an owner window,
// modal to themselves only: the caller waits in a nested event loop while
// every window, its menus and its timers stay usable.

namespace ui {

void installMessageBoxHandler();

// The most characters a box shows of a message; a longer one is cut, with
// a word saying how long it was.
inline constexpr int kMaxShownMessageLength = 4000;

} // namespace ui
