#include "stop_gesture.h"

namespace support {

namespace {

StopGestureTest& gestureTest()
{
    static StopGestureTest test;
    return test;
}

std::function<void()>& userStop()
{
    static std::function<void()> stop;
    return stop;
}

} // namespace

void setStopGestureTest(StopGestureTest test)
{
    gestureTest() = std::move(test);
}

bool isStopGesture(const QObject* receiver, const QEvent* event)
{
    return gestureTest() && gestureTest()(receiver, event);
}

void setUserStop(std::function<void()> stop)
{
    userStop() = std::move(stop);
}

void requestUserStop()
{
    if (userStop())
        userStop()();
}

} // namespace support
