#pragma once
// Jogging from the keyboard. The set of jog keys held is the state: each
// change stops the axes that were moving and starts one move of the new
// combination, so that a second key turns the jog into a diagonal instead
// of queueing a move behind the first, and opposite keys of one axis leave
// it still. Auto-repeat sends nothing, also where the platform does not
// mark it: X11 sends a repeat as a release and a press with the same time
// stamp, which Qt often leaves unmarked. The X server is asked for the
// presses alone; where it cannot be, a held key's release waits a few
// milliseconds for such a press before it counts. In a step mode each press
// moves its axes by the step and the release sends nothing.
//
// The unit sends nothing itself: the window gives it the move and the stop
// (the same stop a pad button's release sends) and tells it when a release
// can no longer come.

#include "board/jog.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>

class QKeyEvent;

namespace ui {

class KeyboardJog : public QObject {
public:
    struct Pad {
        // Whether a jog key pressed now may start a jog.
        std::function<bool()> mayJog;
        // Pulses per press, or 0 for a jog that runs until the release.
        std::function<int32_t()> step;
        // One relative move; the window reports a refusal.
        std::function<void(const board::JogMove&)> move;
        // The stop of the axes in the mask.
        std::function<void(int32_t mask)> stop;
        // The direction the held keys jog, for the pad to show them pressed.
        std::function<void(const board::JogDirection&)> showHeld;
    };

    explicit KeyboardJog(Pad pad, QObject* parent = nullptr);

    // The single way in for key events, from whatever sees the program's
    // input first. True when the event was a jog key's and is used up;
    // Escape never is.
    bool keyEvent(QKeyEvent* event);

    // A release that cannot come any more: the stop the releases would
    // send, now and once; the keys still down start nothing until released
    // and pressed again.
    void releaseAll();
    // The step was changed: the held jog stops first, a step's move too.
    void stepChanged();
    // A stop of every axis went out: nothing is left to stop.
    void forget();
    // Releases the jog when it may no longer be started (the window
    // deactivated, the tab changed, the check box unchecked...).
    void reconsider();

    // Whether a jog of held keys runs until their release.
    bool jogging() const { return moving_ != 0; }

    // How long a held key's release waits for the press that would make it
    // a repeat, where repeats may come in pairs.
    static constexpr int kRepeatPairMs = 4;

    // The keys that jog in the direction, as shown in the pad's tooltips.
    static QString keyNames(const board::JogDirection& direction);

private:
    void changed(int key, bool pressed);
    // The release put off for its repeat's press counts now.
    void settleRelease();
    board::JogDirection heldDirection() const;
    void clear();

    Pad pad_;
    unsigned held_ = 0;    // one bit per jog key
    int32_t moving_ = 0;   // axes of the jog that runs until the release
    int32_t stepAxes_ = 0; // axes of the step moves made during this hold
    // Each key's last release time stamp: a press with the same one is its repeat.
    std::array<quint64, 10> releasedAt_{};
    int pendingRelease_ = -1; // the key whose release waits
    unsigned down_ = 0;       // keys down, as their presses and releases said
    bool away_ = false;       // no window of the program has the focus
    QTimer releaseTimer_;
};

} // namespace ui
