/*
 * Installs itself as a filter on every event of the application when built and removes itself when
 * destroyed, watching only the Ctrl keys' presses and releases. The native key symbol tells the
 * left key from the right; once either side has been seen this way, isDown answers from the
 * tracked left key alone, and until then it asks Qt whether any Ctrl is down. Events are never
 * used up: each one goes on to its receiver.
 */
#include "left_control_key.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace ui {

namespace {

// Key symbols of the two Ctrl keys (X11 keysymdef.h, shared by xkb).
constexpr quint32 kLeftControlSymbol = 0xffe3;
constexpr quint32 kRightControlSymbol = 0xffe4;

} // namespace

LeftControlKey::LeftControlKey(QObject* parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

LeftControlKey::~LeftControlKey()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool LeftControlKey::isDown() const
{
    if (sideKnown_)
        return leftDown_;
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

bool LeftControlKey::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() != Qt::Key_Control)
            break;
        const quint32 symbol = key->nativeVirtualKey();
        // Other native codes, where the platform gives no such symbols, leave the side unknown, so
        // either Ctrl keeps counting.
        if (symbol != kLeftControlSymbol && symbol != kRightControlSymbol)
            break;
        sideKnown_ = true;
        if (symbol == kLeftControlSymbol)
            leftDown_ = event->type() == QEvent::KeyPress;
        break;
    }
    case QEvent::ApplicationDeactivate:
        // Its release may go to another program.
        leftDown_ = false;
        break;
    default:
        break;
    }
    // Passing every event on, including the Ctrl keys' own.
    return QObject::eventFilter(watched, event);
}

} // namespace ui
