#pragma once
// The user's input goes before a tick's board calls. A window tick that
// calls the board marks itself with an InputFirst: the input waiting is
// taken when the tick starts and again before each of its calls
// (support::takeWaitingInput), so a stop given meanwhile reaches the board
// before the tick's next call, at any link speed. Whatever else the user
// did meanwhile is held and delivered, in its order, once the tick is over
// (and what comes while any is held queues behind it):
// no command runs between two calls of a tick.

namespace ui {

class InputFirst {
public:
    InputFirst();
    ~InputFirst();
    InputFirst(const InputFirst&) = delete;
    InputFirst& operator=(const InputFirst&) = delete;

    // True inside a tick, at its own loop level: a box's nested loop under
    // the tick takes its input as it always does.
    static bool active();
};

} // namespace ui
