#include "session_start.h"

#include "board_claim.h"
#include "driver_binding.h"
#include "entry_points.h"
#include "support/precision_timer.h"

namespace board {

SessionStart startBoardSession(const SessionStartOptions& options)
{
    SessionStart start;
    BindDriverLibrary(options.quietWhenNothingChosen);
    start.basicAvailable = isPresent(_ORBA_BasicControlDlg) && isPresent(_ORBA_BasicControl);
    if (options.requireLibrary && !isDriverLibraryLoaded()) {
        start.stoppedAt = SessionStart::Stop::NoLibrary;
        return start;
    }
    if (options.requireLibrary && !hasRequiredEntryPoints()) {
        start.stoppedAt = SessionStart::Stop::MissingEntryPoints;
        return start;
    }
    if (!aTimer.InitTimer(true)) {
        start.stoppedAt = SessionStart::Stop::NoTimer;
        return start;
    }
    // Before the first call that reaches the board: two programs driving
    // one board undo each other's work.
    while (const std::optional<QString> holder = claimBoard()) {
        // Unbound while the user decides: nothing, not even a stop from the
        // window under the question, may reach another program's board.
        unbindDriverLibrary();
        if (!options.retryTakenBoard || !options.retryTakenBoard(*holder)) {
            start.stoppedAt = SessionStart::Stop::BoardTaken;
            start.holder = *holder;
            return start;
        }
        BindDriverLibrary(options.quietWhenNothingChosen);
    }
    // The driver must talk to the real board, never its own simulation.
    driverCall(_ORBA_SetSimulationMode, 0);
    start.connected = connectWithRetries(options.cancelled);
    if (start.connected)
        start.identityRead = readIdentity(start.identity);
    return start;
}

} // namespace board
