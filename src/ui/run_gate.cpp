#include "run_gate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>

namespace ui {

namespace {

// Input that could start something. Releases are not: a release dropped
// would leave its key down for good (the left Ctrl key's state included).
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

// A message box, or a window one of them opened (its text's context menu).
bool belongsToABox(const QWidget* widget)
{
    for (const QWidget* window = widget->window(); window != nullptr;) {
        if (qobject_cast<const QMessageBox*>(window) != nullptr)
            return true;
        const QWidget* owner = window->parentWidget();
        window = owner != nullptr ? owner->window() : nullptr;
    }
    return false;
}

} // namespace

RunGate::RunGate(QWidget* stopButton, QObject* escapeShortcut)
    : stopButton_(stopButton), escapeShortcut_(escapeShortcut)
{
    support::setLongRunKeeper(this);
}

RunGate::~RunGate()
{
    end();
    support::setLongRunKeeper(nullptr);
}

void RunGate::begin()
{
    if (closed_)
        return;
    closed_ = true;
    qApp->installEventFilter(this);
}

void RunGate::pump()
{
    // Only a run that lasts shows the busy cursor.
    if (closed_ && !busyCursor_) {
        busyCursor_ = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void RunGate::end()
{
    if (busyCursor_) {
        busyCursor_ = false;
        QApplication::restoreOverrideCursor();
    }
    if (!closed_)
        return;
    closed_ = false;
    qApp->removeEventFilter(this);
}

bool RunGate::letsThrough(QObject* watched, QEvent* event) const
{
    if (event->type() == QEvent::Shortcut)
        return watched == escapeShortcut_;
    // Input reaches a window before the widget it is for: judged there.
    if (watched->isWindowType())
        return true;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr)
        return false;
    if (belongsToABox(widget))
        return true;
    if (stopButton_ == nullptr)
        return false;
    if (widget == stopButton_ || stopButton_->isAncestorOf(widget))
        return true;
    // Escape stops the machine from anywhere in the stop's window.
    return (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
           static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && widget->window() == stopButton_->window();
}

bool RunGate::eventFilter(QObject* watched, QEvent* event)
{
    if (!startsSomething(event->type()) || letsThrough(watched, event))
        return false;
    event->accept();
    return true;
}

} // namespace ui
