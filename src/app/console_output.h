#pragma once
// The console of a bench run. Standard output goes through a stream of the
// program's own, flushed at every line (box lines and a script's print
// alike, so that a log piped through tee reads in order), which keeps the
// reason of its first failed write. Once the run is interrupted neither
// output waits any more: what cannot be written at once is dropped, so a
// full pipe can never hold the program after Ctrl+C.

#include <QByteArray>
#include <QString>

namespace app {

// Before anything is printed, and before any script interpreter is made:
// Lua takes its io.stdout then.
void takeOverStandardOutput();

// Text on standard output, flushed; false when it could not all be written.
bool printText(const QByteArray& text);

// Empty while standard output took everything; else "standard output: <reason>".
QString standardOutputFailure();

// One line on standard error: "orbalink-testcenter: <text>".
void diagnose(const QString& text);

} // namespace app
