#include "run_gate.h"

#include "input_first.h"
#include "stop_input.h"
#include "support/stop_gesture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>

namespace ui {

RunGate::RunGate(QWidget* stopButton) : stopButton_(stopButton)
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
    pumpInput();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void RunGate::pumpInput()
{
    // Only while closed, or inside a tick that holds the rest: then the
    // input taken can be nothing but the stop or a box's, and so cannot start
    // a second command where this is called.
    if (!closed_ && !InputFirst::active())
        return;
    // Timers wait: a tick's calls would go before the stop.
    QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers | QEventLoop::ExcludeSocketNotifiers);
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
    if (support::isStopGesture(watched, event))
        return true;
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
    return widget == stopButton_ || stopButton_->isAncestorOf(widget);
}

bool RunGate::eventFilter(QObject* watched, QEvent* event)
{
    if (!startsSomething(event->type()) || letsThrough(watched, event))
        return false;
    event->accept();
    return true;
}

} // namespace ui
