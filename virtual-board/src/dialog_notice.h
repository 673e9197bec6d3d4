// Tells a user of a graphical host that a dialog of the real driver library
// does not exist on the virtual board.
#ifndef VB_DIALOG_NOTICE_H
#define VB_DIALOG_NOTICE_H

namespace vb {

// Shows an information box when the host runs a Qt application with a real
// display, on its GUI thread; does nothing otherwise (tests, offscreen runs,
// hosts without a GUI). Never call it while the board is locked.
void noticeMissingDialog(const char* entryName);

} // namespace vb

#endif
