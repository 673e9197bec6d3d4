#pragma once
// Starting the program again once it has ended, for a driver chosen in the
// window to take effect: the session ends as when the window closes (the
// board stopped if it may be moving, disconnected), then a new program
// starts with the same arguments and environment, less the driver the
// command line or the environment named, so that the settings' choice holds.

#include <QProcessEnvironment>
#include <QStringList>

namespace ui {

// What the program started with, before it changed its own environment.
void rememberStart(const QStringList& arguments, const QProcessEnvironment& environment);

// Ends the program through its safe ending, to start again afterwards.
void requestRestart();
bool restartRequested();

// The arguments a restart gives: the start's, without --driver-library
// and --driver-bridge.
QStringList restartArguments(const QStringList& arguments);

// Starts the new program; false (and a line on standard error) if it could not.
bool startAgain();

} // namespace ui
