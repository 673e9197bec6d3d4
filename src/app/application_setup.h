#pragma once
// What the window and a bench both set right after their application object
// is made.

namespace app {

// The program's name (settings, boxes) and numbers in the C format: Qt
// switches the C library to the user's locale, but numbers for the board
// and for scripts stay in the C format; the display takes QLocale's.
void setUpApplication();

} // namespace app
