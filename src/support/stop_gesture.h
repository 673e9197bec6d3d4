#pragma once
// The user's stop ("Stop && Lock", Escape) gets through whatever else holds
// input back (a long run's gate, a library dialog's): those filters ask
// here before they drop an event. The window that owns the stop installs
// the test and the stop itself.

#include <functional>

class QEvent;
class QObject;

namespace support {

using StopGestureTest = std::function<bool(const QObject* receiver, const QEvent* event)>;
void setStopGestureTest(StopGestureTest test);
// True for input that belongs to the stop: Escape going down, or the mouse
// on the "Stop && Lock" button. False while no test is installed.
bool isStopGesture(const QObject* receiver, const QEvent* event);

// The stop asked from input the program does not see itself (Escape in a
// dialog the driver bridge's helper shows): runs the installed stop now.
void setUserStop(std::function<void()> stop);
void requestUserStop();

} // namespace support
