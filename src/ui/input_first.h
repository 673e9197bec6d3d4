#pragma once
// The user's input goes before a tick's board calls. A window tick that
// calls the board marks itself with an InputFirst: the input waiting is
// taken when the tick starts and again before each of its calls
// (support::takeWaitingInput), so a stop given meanwhile reaches the board
// before the tick's next call, at any link speed. Whatever else the user
// did meanwhile is held and delivered, in its order, once the tick is over:
// no command runs between two calls of a tick.

class QEvent;
class QObject;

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
    // For the program's input filter, once it has let the stop act and held
    // back what a modal window blocks: true when `event` is kept for the
    // tick's end (the filter then drops it).
    static bool holdForLater(QObject* receiver, QEvent* event);
};

} // namespace ui
