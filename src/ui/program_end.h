#pragma once
// How the program ends, from any state: the main window closed, SIGTERM or
// SIGINT, under boxes, during a script, an exchange with the board or a
// dialog of the driver library.
//
// Asked to end, it enters the ending state for good: every open box is
// answered with its default and no new one opens, a running script stops at
// its next instruction, an exchange with the board at its next call (saying
// on standard error how far it went), and every event loop returns. The
// board session ends (a stop if the board may be moving, the disconnect,
// the library's release) only once the main loop has returned, when no call
// into the library can be left on the stack: the caller of the main loop
// does that. Should the program still be held somewhere after the deadline,
// the session ends there, the library left loaded, and the process exits.

#include <QObject>

class QTimer;

namespace ui {

class ProgramEnd : public QObject {
public:
    static constexpr int kDeadlineMs = 1500;

    // Also what support::requestProgramEnd() asks, while it lives.
    ProgramEnd();
    ~ProgramEnd() override;

    // The first request starts the end; later ones change nothing. The
    // status is the program's exit status (a script's os.exit gives one).
    void request(int status = 0);
    bool requested() const { return requested_; }
    int status() const { return status_; }

private:
    QTimer* deadline_;
    bool requested_ = false;
    int status_ = 0;
};

} // namespace ui
