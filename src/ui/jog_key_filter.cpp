#include "jog_key_filter.h"

#include "keyboard_jog.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace ui {

JogKeyFilter::JogKeyFilter(KeyboardJog* jog, QObject* parent) : QObject(parent), jog_(jog)
{
    QCoreApplication::instance()->installEventFilter(this);
}

JogKeyFilter::~JogKeyFilter()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool JogKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Only at the window: the widgets it then hands the event to would
    // show it to this filter once more each.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType())
        return jog_->keyEvent(static_cast<QKeyEvent*>(event));
    return QObject::eventFilter(watched, event);
}

} // namespace ui
