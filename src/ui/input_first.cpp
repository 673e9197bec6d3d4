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

// Where an input first reaches something that acts on it. Keys are taken at
// their window, where the keyboard jog hears them; a mouse button at its
// widget, once the window has done its own part (closing a popup, the focus
// a click gives), which nothing acts on but Qt.
bool actsOn(const QObject* receiver, const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return event->spontaneous() && receiver->isWindowType();
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return event->spontaneous() && receiver->isWidgetType();
    case QEvent::MouseMove:
        // Only a drag (a slider's thumb) acts; hovering shows.
        return event->spontaneous() && receiver->isWidgetType() &&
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

// From the event loop, once no tick of this loop is under way. Handed to
// notify() as the user's: sendEvent and postEvent would take that mark off.
void deliverHeld()
{
    deliveryPosted = false;
    while (!held().empty() && !InputFirst::active()) {
        HeldEvent input = std::move(held().front());
        held().pop_front();
        if (input.receiver == nullptr)
            continue;
        // Should this one open a box, the box's loop delivers the rest.
        postDelivery();
        if (input.spontaneous)
            QSpontaneKeyEvent::setSpontaneous(input.event.get());
        const QEvent* outer = std::exchange(delivering, input.event.get());
        qApp->notify(input.receiver, input.event.get());
        delivering = outer;
    }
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
