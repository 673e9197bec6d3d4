#pragma once
// The start of the program's session with the board, the same for the main
// window and the production benches: the driver bound (the application's
// identifier registered with it), the high-resolution counter started, the
// driver's own simulation turned off, the connection attempts, the identity.

#include "connection.h"

#include <QString>

#include <functional>

namespace board {

struct SessionStartOptions {
    // A library that could not be loaded, or lacks entry points the program
    // requires, ends the start there (the benches). Without it the start goes
    // on, its calls failing, as the window does under its binding's message.
    bool requireLibrary = false;
    // The default driver, which nobody chose, not loading is not reported:
    // the window asks for a driver instead.
    bool quietWhenNothingChosen = false;
    // Asked while waiting between connection attempts; true gives up at once.
    std::function<bool()> cancelled;
    // The board is driven by another program (`holder` names it): true
    // tries again, false gives up (Stop::BoardTaken). None: gives up.
    std::function<bool(const QString& holder)> retryTakenBoard;
};

struct SessionStart {
    // Where the start stopped before asking the board anything. Nothing is
    // released: the caller decides what a stop ends.
    enum class Stop { None, NoLibrary, MissingEntryPoints, NoTimer, BoardTaken };
    Stop stoppedAt = Stop::None;
    // BoardTaken: the program that drives the board.
    QString holder;
    // The driver offers its Basic interpreter's dialog and console.
    bool basicAvailable = false;
    bool connected = false;
    // The identity was read; when it was not, `identity` is all zeroes.
    bool identityRead = false;
    BoardIdentity identity;
};

SessionStart startBoardSession(const SessionStartOptions& options = {});

} // namespace board
