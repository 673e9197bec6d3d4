#include "input_first.h"

#include "support/long_run.h"
#include "support/stop_gesture.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>

#include <memory>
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

struct Tick {
    int loopLevel;
    std::vector<HeldEvent> held;
};

// The ticks in progress, outermost first: a box opened under a tick runs a
// loop whose ticks nest in it.
std::vector<Tick>& ticks()
{
    static std::vector<Tick> list;
    return list;
}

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

} // namespace

InputFirst::InputFirst()
{
    ticks().push_back(Tick{loopLevel(), {}});
    support::takeWaitingInput();
}

InputFirst::~InputFirst()
{
    std::vector<HeldEvent> held = std::move(ticks().back().held);
    ticks().pop_back();
    // Each from the event loop, once the tick's frame is gone, one at a
    // time as the window system gives them: a box the first one opens
    // holds back the next as it would have. Handed to notify() as the user's
    // (sendEvent and postEvent would take that mark off).
    for (HeldEvent& input : held) {
        QMetaObject::invokeMethod(
            qApp,
            [receiver = input.receiver, event = std::shared_ptr<QEvent>(std::move(input.event)),
             spontaneous = input.spontaneous] {
                if (receiver == nullptr)
                    return;
                if (spontaneous)
                    QSpontaneKeyEvent::setSpontaneous(event.get());
                qApp->notify(receiver, event.get());
            },
            Qt::QueuedConnection);
    }
}

bool InputFirst::active()
{
    return !ticks().empty() && ticks().back().loopLevel == loopLevel();
}

bool InputFirst::holdForLater(QObject* receiver, QEvent* event)
{
    if (!active() || !actsOn(receiver, event) || support::isStopGesture(receiver, event))
        return false;
    ticks().back().held.push_back(HeldEvent{receiver, std::unique_ptr<QEvent>(event->clone()), event->spontaneous()});
    event->accept();
    return true;
}

} // namespace ui
