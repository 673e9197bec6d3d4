#pragma once

// Closes the windows on SIGTERM and SIGINT, so that the main window still
// disconnects from the board and releases its library.
void closeWindowsOnTerminationSignals();
