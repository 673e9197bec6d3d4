#include "stop_input.h"

#include "support/stop_gesture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

namespace ui {

namespace {

bool isEscapeDown(const QEvent* event)
{
    return (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
           static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape;
}

bool isMouse(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
           type == QEvent::MouseButtonRelease || type == QEvent::MouseMove;
}

// `test` holds for the widget's window or one of those that opened it.
template <typename Test>
bool anyOpeningWindow(const QWidget* widget, Test test)
{
    for (const QWidget* window = widget->window(); window != nullptr;) {
        if (test(window))
            return true;
        const QWidget* owner = window->parentWidget();
        window = owner != nullptr ? owner->window() : nullptr;
    }
    return false;
}

} // namespace

bool startsSomething(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

bool belongsToABox(const QWidget* widget)
{
    return anyOpeningWindow(widget,
                            [](const QWidget* window) { return qobject_cast<const QMessageBox*>(window) != nullptr; });
}

StopInput::StopInput(QWidget* stopButton, std::function<void()> stop, QObject* parent)
    : QObject(parent), stopButton_(stopButton), stop_(std::move(stop))
{
    qApp->installEventFilter(this);
    support::setStopGestureTest(
        [this](const QObject* receiver, const QEvent* event) { return isStopGesture(receiver, event); });
    // Escape in a window the program does not see itself (the bridge's).
    support::setUserStop([this] {
        // Once: the stop's own call may bring the next Escape in.
        if (stop_ && !stopping_) {
            stopping_ = true;
            stop_();
            stopping_ = false;
        }
    });
}

StopInput::~StopInput()
{
    support::setUserStop({});
    support::setStopGestureTest({});
    qApp->removeEventFilter(this);
}

void StopInput::setKeyHandler(KeyHandler handler)
{
    keyHandler_ = std::move(handler);
}

bool StopInput::onStopButton(const QEvent* event) const
{
    const QWidget* button = stopButton_;
    if (button == nullptr || !button->isVisible() || !button->isEnabled())
        return false;
    const QPoint at = static_cast<const QMouseEvent*>(event)->globalPosition().toPoint();
    if (!QRect(button->mapToGlobal(QPoint(0, 0)), button->size()).contains(at))
        return false;
    // Not where another window covers it.
    return QApplication::topLevelAt(at) == button->window();
}

bool StopInput::isStopGesture(const QObject*, const QEvent* event) const
{
    if (isEscapeDown(event))
        return true;
    return isMouse(event->type()) && onStopButton(event);
}

bool StopInput::firstDelivery(const QEvent* event)
{
    const quint64 timestamp = static_cast<const QInputEvent*>(event)->timestamp();
    if (event == lastEvent_ && timestamp == lastTimestamp_)
        return false;
    lastEvent_ = event;
    lastTimestamp_ = timestamp;
    return true;
}

// A modal window would block every other window at the window system's
// level, where the stop's press is lost before anything sees it. Shown
// without modality, it is this filter that holds the rest back.
void StopInput::takeModality(QWidget* window)
{
    window->setWindowModality(Qt::NonModal);
    modals_.emplace_back(window);
}

bool StopInput::heldBackByModal(const QObject* receiver, const QEvent* event) const
{
    if (modals_.empty() || !startsSomething(event->type()) || !event->spontaneous() || !receiver->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(receiver);
    auto innermost = std::find_if(modals_.rbegin(), modals_.rend(), [](const QPointer<QWidget>& modal) {
        return modal != nullptr && modal->isVisible();
    });
    if (innermost == modals_.rend())
        return false;
    // Boxes take their own input, as everywhere.
    const QWidget* modal = *innermost;
    return !anyOpeningWindow(widget, [modal](const QWidget* window) { return window == modal; }) &&
           !belongsToABox(widget) && !isStopGesture(receiver, event);
}

bool StopInput::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow() && window->windowType() != Qt::Popup && window->windowModality() != Qt::NonModal)
                takeModality(window);
        }
        return false;
    case QEvent::Hide:
        modals_.erase(
            std::remove_if(modals_.begin(), modals_.end(),
                           [watched](const QPointer<QWidget>& modal) { return modal == nullptr || modal == watched; }),
            modals_.end());
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            // Before anything else: the stop, then what Escape does there.
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && firstDelivery(event) && stop_)
                stop_();
            return false;
        }
        if (heldBackByModal(watched, event))
            return true;
        // Handed over only where the key first arrives, at its window: the
        // widgets the window then gives it to would show it here once more.
        return keyHandler_ && watched->isWindowType() && keyHandler_(watched, key);
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A press the stop's window will not get (a menu or popup takes it
        // to close itself): stopped here, and the popup still closes.
        if (watched->isWidgetType() && stopButton_ != nullptr &&
            static_cast<QWidget*>(watched)->window() != stopButton_->window() && onStopButton(event) &&
            firstDelivery(event)) {
            if (stop_)
                stop_();
            return false;
        }
        return heldBackByModal(watched, event);
    default:
        return heldBackByModal(watched, event);
    }
}

} // namespace ui
