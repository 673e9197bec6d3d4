#include "input_first.h"

#include "support/long_run.h"
#include "support/stop_gesture.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

// Qt keeps an event's "from the user" mark private, with this one class
// allowed to set it (its test library declares the same class the same
// way). Held input is delivered again as the user's, so that every filter
// judges it as it would have when it came.
class QSpontaneKeyEvent {
public:
    static void setSpontaneous(QEvent* event) { event->setSpontaneous(); }
};

namespace ui {

namespace {

struct HeldEvent {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
    bool spontaneous;
};

// The loop levels of the ticks in progress, outermost first: a box opened
// under a tick runs a loop whose ticks nest in it.
std::vector<int>& tickLevels()
{
    static std::vector<int> levels;
    return levels;
}

// The input held, in the order it came. Once something is held, what comes
// next queues behind it until it has all been delivered: nothing overtakes
// it but the stop.
std::deque<HeldEvent>& held()
{
    static std::deque<HeldEvent> queue;
    return queue;
}

bool deliveryPosted = false;
const QEvent* delivering = nullptr;

int loopLevel()
{
    return QThread::currentThread()->loopLevel();
}

// Input is held where it first arrives, at its window, before anything
// has come of it: the focus a click gives, a popup it closes, the keyboard
// jog's keys. Held any later, those would overtake the input held before.
bool actsOn(const QObject* receiver, const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return event->spontaneous() && receiver->isWindowType();
    case QEvent::MouseMove:
        // Only a drag (a slider's thumb) acts; hovering shows.
        return event->spontaneous() && receiver->isWindowType() &&
               static_cast<const QMouseEvent*>(event)->buttons() != Qt::NoButton;
    case QEvent::Shortcut:
        // Sent by Qt itself, for a key the user pressed.
        return true;
    default:
        return false;
    }
}

void deliverHeld();

void postDelivery()
{
    if (deliveryPosted || held().empty())
        return;
    deliveryPosted = true;
    QMetaObject::invokeMethod(qApp, &deliverHeld, Qt::QueuedConnection);
}

// From the event loop, once no tick of this loop is under way, in a row:
// on a slow link the next tick is due at once, and one at a time they
// would trail behind the user by a tick each. What one posts (an item view
// commits an edit only from the event loop) goes before the next. Handed
// to notify() as the user's: sendEvent and postEvent would take that mark
// off.
void deliverHeld()
{
    deliveryPosted = false;
    // Once per loop: a box that one of them opens delivers the rest in its own.
    static int deliveringAtLevel = -1;
    if (deliveringAtLevel == loopLevel() || InputFirst::active())
        return; // the tick's end asks again
    const int outerLevel = std::exchange(deliveringAtLevel, loopLevel());
    while (!held().empty() && !InputFirst::active()) {
        HeldEvent input = std::move(held().front());
        held().pop_front();
        if (input.receiver == nullptr)
            continue;
        postDelivery();
        if (input.spontaneous)
            QSpontaneKeyEvent::setSpontaneous(input.event.get());
        const QEvent* outer = std::exchange(delivering, input.event.get());
        qApp->notify(input.receiver, input.event.get());
        delivering = outer;
        QCoreApplication::sendPostedEvents();
    }
    deliveringAtLevel = outerLevel;
}

bool holdForLater(QObject* receiver, QEvent* event)
{
    if (event == delivering || (held().empty() && !InputFirst::active()))
        return false;
    if (!actsOn(receiver, event) || support::isStopGesture(receiver, event))
        return false;
    held().push_back(HeldEvent{receiver, std::unique_ptr<QEvent>(event->clone()), event->spontaneous()});
    // Outside a tick (input queued behind what is held, a box's loop under
    // a tick) nothing else would deliver it.
    postDelivery();
    event->accept();
    return true;
}

// Sees the input before every other filter that acts on it or follows it
// (the left Ctrl key's state, the keyboard jog, the stop's own filter), so
// that they all see it in the order it came.
class HoldFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return holdForLater(watched, event); }
};

void putHoldFilterFirst()
{
    static QPointer<HoldFilter> filter;
    if (filter == nullptr)
        filter = new HoldFilter(qApp);
    // The filter installed last is asked first.
    qApp->removeEventFilter(filter);
    qApp->installEventFilter(filter);
}

} // namespace

InputFirst::InputFirst()
{
    putHoldFilterFirst();
    tickLevels().push_back(loopLevel());
    support::takeWaitingInput();
}

InputFirst::~InputFirst()
{
    tickLevels().pop_back();
    postDelivery();
}

bool InputFirst::active()
{
    return !tickLevels().empty() && tickLevels().back() == loopLevel();
}

} // namespace ui
