// Tells a user of a graphical host that a dialog of the real driver library
// does not exist on the virtual board.
#ifndef VB_DIALOG_NOTICE_H
#define VB_DIALOG_NOTICE_H

#include <cstdint>

namespace vb {

// Shows an information box, modal, in its own event loop: in a host that
// runs a Qt application with a real display, on its GUI thread (the Linux
// build), or always (the Windows build); nothing otherwise (tests, offscreen
// runs, hosts without a GUI, builds without a toolkit). With `closeAfterMs`
// above 0 the box closes itself after that long, as a user would close it,
// and opens offscreen too. With `ignoreQuit` its loop is one of its own, as
// a library's native window runs: the host's request that every event loop
// end does not reach it. Never call it while the board is locked.
void noticeMissingDialog(const char* entryName, int64_t closeAfterMs, bool ignoreQuit);

} // namespace vb

#endif
