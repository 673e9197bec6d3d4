#pragma once
// Message boxes on a bench with no screen: each becomes one line on standard
// output and is answered with its default button.

#include <QString>

#include <functional>

namespace app {

// "[caption] text", each line end inside the text made a space; the line
// ends that close the text are dropped.
QString consoleMessageLine(const QString& text, const QString& caption);
// The text part of that line.
QString consoleMessageText(const QString& text);

// Each box as it was printed: its caption, and its text as on its line.
using BoxSeen = std::function<void(const QString& caption, const QString& text)>;

// From now on every box prints its line on standard output and is answered
// OK, or No to a question: what a question guards (a firmware update, a
// factory reload) is never done unattended. `seen` hears of each box.
void installConsoleMessages(BoxSeen seen);

} // namespace app
