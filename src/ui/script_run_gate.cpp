#include "script_run_gate.h"

#include "support/message_service.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>

namespace ui {

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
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

} // namespace

ScriptRunGate::ScriptRunGate(QWidget* stopButton, QObject* escapeShortcut)
    : stopButton_(stopButton), escapeShortcut_(escapeShortcut)
{
}

ScriptRunGate::~ScriptRunGate()
{
    open();
}

void ScriptRunGate::pump()
{
    if (!closed_) {
        closed_ = true;
        boxesBelow_ = support::openMessageCount();
        qApp->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ScriptRunGate::open()
{
    if (!closed_)
        return;
    closed_ = false;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
}

bool ScriptRunGate::letsThrough(QObject* watched, QEvent* event) const
{
    // The script waits in a box of its own: the program is as usable as
    // under any box.
    if (support::openMessageCount() > boxesBelow_)
        return true;
    if (event->type() == QEvent::Shortcut)
        return watched == escapeShortcut_;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
        event->type() == QEvent::ShortcutOverride) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
    }
    // Input reaches a window before the widget it is for: judged there.
    if (watched->isWindowType())
        return true;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr)
        return false;
    if (qobject_cast<QMessageBox*>(widget->window()) != nullptr)
        return true;
    return stopButton_ != nullptr && (widget == stopButton_ || stopButton_->isAncestorOf(widget));
}

bool ScriptRunGate::eventFilter(QObject* watched, QEvent* event)
{
    if (!isUserInput(event->type()) || letsThrough(watched, event))
        return false;
    event->accept();
    return true;
}

} // namespace ui
