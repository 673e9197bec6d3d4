#pragma once
// Message boxes on a bench with no screen: each becomes one line on standard
// output and is answered with its default button.

#include <QString>

namespace app {

// "[caption] text", each line end inside the text made a space; the line
// ends that close the text are dropped.
QString consoleMessageLine(const QString& text, const QString& caption);

// From now on every box prints its line and is answered OK, or No to a
// question: what a question guards (a firmware update, a factory reload) is
// never done unattended.
void installConsoleMessages();

} // namespace app
