#pragma once
// The program's end, once it is under way: its main window closed, a
// termination signal, a script's os.exit. What runs long (scripts,
// exchanges with the board, boxes) asks here whether to go on.

#include <functional>

namespace support {

// The program is ending: no new box opens, and scripts and exchanges with
// the board end at their next step.
void setEnding(bool ending);
bool isEnding();
// The status the program exits with once it ends: for a thread that must
// end it where it is held (a finalizer that never returns at the close).
void setEndingStatus(int status);
int endingStatus();
// What must happen as soon as the program starts to end (a script told to
// stop at its very next instruction). Returns an id for removeEndingObserver.
int addEndingObserver(std::function<void()> observer);
void removeEndingObserver(int id);

// Asks the program to end as closing its main window does, with this exit
// status (a script's os.exit). The window's program installs what does it;
// without one, nothing happens.
void requestProgramEnd(int status);
using ProgramEndRequester = std::function<void(int status)>;
ProgramEndRequester setProgramEndRequester(ProgramEndRequester requester);

} // namespace support
