#include "keyboard_jog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QWindow>

#include <dlfcn.h>

#include <iterator>
#include <optional>

namespace ui {

namespace {

struct JogKey {
    Qt::Key key;
    int axis;
    int sign;
    const char* name; // as the keyboard's cap says it
};

// The three columns of the editing block jog Z, A and B as the pad's
// columns do, "+" on the top row: Page Up / Page Down, Home / End,
// Insert / Delete.
constexpr JogKey kJogKeys[] = {
    {Qt::Key_Left, 0, -1, "Flèche gauche"}, {Qt::Key_Right, 0, +1, "Flèche droite"},
    {Qt::Key_Up, 1, +1, "Flèche haut"},     {Qt::Key_Down, 1, -1, "Flèche bas"},
    {Qt::Key_PageUp, 2, +1, "Page préc."},  {Qt::Key_PageDown, 2, -1, "Page suiv."},
    {Qt::Key_Home, 3, +1, "Début"},         {Qt::Key_End, 3, -1, "Fin"},
    {Qt::Key_Insert, 4, +1, "Inser"},       {Qt::Key_Delete, 4, -1, "Suppr"},
};

int jogKeyIndex(int key)
{
    for (int i = 0; i < static_cast<int>(std::size(kJogKeys)); ++i) {
        if (kJogKeys[i].key == key)
            return i;
    }
    return -1;
}

board::JogDirection keyDirection(int index)
{
    board::JogDirection direction{};
    direction[kJogKeys[index].axis] = kJogKeys[index].sign;
    return direction;
}

// Asks the X server to send a held key's repeats as presses alone, without
// the release before each; true when it will. Looked up in the X library the
// platform plugin already loaded: elsewhere there is nothing to ask.
bool askForLoneRepeats()
{
#if QT_CONFIG(xcb)
    const auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr)
        return false;
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return false;
    using SetDetectableAutoRepeat = int (*)(Display*, int, int*);
    const auto set = reinterpret_cast<SetDetectableAutoRepeat>(dlsym(library, "XkbSetDetectableAutoRepeat"));
    int supported = 0;
    const bool lone = set != nullptr && set(x11->display(), 1, &supported) != 0 && supported != 0;
    dlclose(library);
    return lone;
#else
    return false;
#endif
}

// The jog keys the X server says are down now, one bit per key of
// kJogKeys (keypad keys for theirs); nothing where there is no one to ask.
std::optional<unsigned> jogKeysDown()
{
#if QT_CONFIG(xcb)
    const auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr)
        return std::nullopt;
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return std::nullopt;
    using QueryKeymap = int (*)(Display*, char*);
    using KeysymToKeycode = unsigned char (*)(Display*, unsigned long);
    const auto query = reinterpret_cast<QueryKeymap>(dlsym(library, "XQueryKeymap"));
    const auto keycode = reinterpret_cast<KeysymToKeycode>(dlsym(library, "XKeysymToKeycode"));
    std::optional<unsigned> down;
    char keys[32] = {};
    if (query != nullptr && keycode != nullptr && query(x11->display(), keys) != 0) {
        down = 0;
        // In kJogKeys' order: the key's symbol and its keypad twin's.
        // clang-format off
        static constexpr unsigned long kSymbols[][2] = {
            {0xff51, 0xff96}, {0xff53, 0xff98}, {0xff52, 0xff97}, {0xff54, 0xff99}, {0xff55, 0xff9a},
            {0xff56, 0xff9b}, {0xff50, 0xff95}, {0xff57, 0xff9c}, {0xff63, 0xff9e}, {0xffff, 0xff9f},
        };
        // clang-format on
        for (size_t i = 0; i < std::size(kSymbols); ++i) {
            for (const unsigned long symbol : kSymbols[i]) {
                const unsigned code = keycode(x11->display(), symbol);
                if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0)
                    *down |= 1u << i;
            }
        }
    }
    dlclose(library);
    return down;
#else
    return std::nullopt;
#endif
}

} // namespace

KeyboardJog::KeyboardJog(Pad pad, QObject* parent) : QObject(parent), pad_(std::move(pad))
{
    releaseTimer_.setSingleShot(true);
    releaseTimer_.setTimerType(Qt::PreciseTimer);
    releaseTimer_.setInterval(askForLoneRepeats() ? 0 : kRepeatPairMs);
    connect(&releaseTimer_, &QTimer::timeout, this, &KeyboardJog::settleRelease);
    // With no window of the program focused, the keys' releases and presses
    // cannot be seen: once one is focused again, the keys down are those
    // the window system says are down. Where it cannot say, a key seen down
    // stays so until its release: at worst a press is taken for a repeat.
    if (qGuiApp != nullptr)
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (window == nullptr)
                away_ = true;
            else if (away_) {
                away_ = false;
                if (const std::optional<unsigned> down = jogKeysDown())
                    down_ = *down;
            }
        });
}

bool KeyboardJog::keyEvent(QKeyEvent* event)
{
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::KeyRelease)
        return false;
    const int key = jogKeyIndex(event->key());
    if (key < 0)
        return false;
    const unsigned bit = 1u << key;
    const bool repeat =
        event->isAutoRepeat() || (press && releasedAt_[key] != 0 && event->timestamp() == releasedAt_[key]);
    // Only a press of a key that was up starts anything: the presses of a
    // key held down meanwhile (X11's repeats, once asked, are presses
    // alone, unmarked) are its repeats, wherever the key went down and
    // whatever jogged or not since. Every event counts here, also one the
    // jog leaves to the focused control.
    const bool fresh = press && !repeat && (down_ & bit) == 0;
    if (press) {
        down_ |= bit;
    } else if (!repeat) {
        releasedAt_[key] = event->timestamp();
        down_ &= ~bit;
    }
    if (repeat && pendingRelease_ == key) {
        // The release was half of a repeat: the key is still down.
        releaseTimer_.stop();
        pendingRelease_ = -1;
        return true;
    }
    // Events come in order: a release still waiting counts before this one.
    if (pendingRelease_ >= 0)
        settleRelease();
    const bool held = (held_ & (1u << key)) != 0;
    // A held key's release counts wherever the focus went meanwhile.
    if (!press && held && !repeat) {
        pendingRelease_ = key;
        if (releaseTimer_.interval() == 0)
            settleRelease();
        else
            releaseTimer_.start();
        return true;
    }
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == 0;
    if (!held && !(plain && pad_.mayJog()))
        return false;
    // Repeats and the presses of a key already down are used up without
    // sending anything.
    if (fresh && !held)
        changed(key, true);
    return true;
}

void KeyboardJog::settleRelease()
{
    releaseTimer_.stop();
    const int key = pendingRelease_;
    pendingRelease_ = -1;
    if (key >= 0 && (held_ & (1u << key)) != 0)
        changed(key, false);
}

void KeyboardJog::changed(int key, bool pressed)
{
    if (pressed)
        held_ |= 1u << key;
    else
        held_ &= ~(1u << key);
    const board::JogDirection direction = heldDirection();
    pad_.showHeld(direction);

    const int32_t step = pad_.step();
    if (step > 0) {
        if (held_ == 0)
            stepAxes_ = 0;
        if (!pressed)
            return;
        const board::JogMove move = board::jogMoveFor(keyDirection(key), step);
        stepAxes_ |= move.stopMask;
        pad_.move(move);
        return;
    }

    const board::JogMove next = board::jogMoveFor(direction);
    const int32_t wasMoving = moving_;
    const unsigned heldNow = held_;
    // Set before anything is sent: a box opened meanwhile stops this jog.
    moving_ = next.stopMask;
    if (wasMoving != 0)
        pad_.stop(wasMoving);
    if (next.stopMask != 0 && held_ == heldNow && moving_ == next.stopMask)
        pad_.move(next);
}

board::JogDirection KeyboardJog::heldDirection() const
{
    board::JogDirection direction{};
    for (int i = 0; i < static_cast<int>(std::size(kJogKeys)); ++i) {
        if ((held_ & (1u << i)) != 0)
            direction[kJogKeys[i].axis] += kJogKeys[i].sign;
    }
    return direction;
}

void KeyboardJog::clear()
{
    releaseTimer_.stop();
    pendingRelease_ = -1;
    const bool shown = held_ != 0;
    held_ = 0;
    moving_ = 0;
    stepAxes_ = 0;
    if (shown)
        pad_.showHeld({});
}

void KeyboardJog::releaseAll()
{
    const int32_t moving = moving_;
    clear();
    if (moving != 0)
        pad_.stop(moving);
}

void KeyboardJog::stepChanged()
{
    const int32_t axes = moving_ | stepAxes_;
    clear();
    if (axes != 0)
        pad_.stop(axes);
}

void KeyboardJog::forget()
{
    clear();
}

void KeyboardJog::reconsider()
{
    if (held_ != 0 && !pad_.mayJog())
        releaseAll();
}

QString KeyboardJog::keyNames(const board::JogDirection& direction)
{
    QStringList names;
    for (const JogKey& key : kJogKeys) {
        if (direction[key.axis] == key.sign)
            names << QString::fromUtf8(key.name);
    }
    return names.join(QStringLiteral(" + "));
}

} // namespace ui
