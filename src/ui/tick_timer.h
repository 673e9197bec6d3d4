#pragma once
// Window timers keep ticking under a box opened by their own tick.
//
// Qt never fires a timer again while its timeout handler runs, so a box
// shown from inside a tick would freeze that window's live view until it is
// answered. A tick handler marks itself with a TickScope; before a box runs
// its nested loop, releaseTicksForNestedLoop() restarts the timers of the
// ticks in progress, which gives each a new timer the nested loop fires.

class QTimer;

namespace ui {

class TickScope {
public:
    explicit TickScope(QTimer* timer);
    ~TickScope();
    TickScope(const TickScope&) = delete;
    TickScope& operator=(const TickScope&) = delete;

private:
    QTimer* timer_;
};

void releaseTicksForNestedLoop();

} // namespace ui
