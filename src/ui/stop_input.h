#pragma once
// The program's one path for the keyboard and the stop: a filter on the
// whole application, so it sees each key and mouse press before the window,
// box, menu or library dialog it goes to.
//
// - Escape going down anywhere is the stop, at once; the key then goes on
//   to do what it does there (a box takes its Escape answer, a menu closes,
//   a dialog cancels).
// - A press on "Stop && Lock" is never lost: one that an open menu or popup
//   takes to close itself also stops, and a modal dialog (ours or the
//   driver library's) holds back every other input, as modality does, but
//   not that one.
// - Keys other than Escape can be handed to a handler (keyboard jogging):
//   presses and releases, wherever the focus is; Escape always goes first.

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace ui {

// Input that could start something, which what holds input back drops.
// Releases are not: a release dropped would leave its key down for good.
bool startsSomething(QEvent::Type type);
// A message box, or a window one of them opened (its text's context menu):
// boxes take their own input, whatever else holds it back.
bool belongsToABox(const QWidget* widget);

class StopInput : public QObject {
public:
    // stop: what the stop does ("Stop && Lock"'s handler).
    StopInput(QWidget* stopButton, std::function<void()> stop, QObject* parent = nullptr);
    ~StopInput() override;

    // receiver is where the key goes; true when the handler took it.
    using KeyHandler = std::function<bool(QObject* receiver, QKeyEvent* key)>;
    void setKeyHandler(KeyHandler handler);

    // Input that belongs to the stop, which nothing may hold back.
    bool isStopGesture(const QObject* receiver, const QEvent* event) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onStopButton(const QEvent* event) const;
    bool firstDelivery(const QEvent* event);
    void takeModality(QWidget* window);
    bool heldBackByModal(const QObject* receiver, const QEvent* event) const;

    QPointer<QWidget> stopButton_;
    std::function<void()> stop_;
    KeyHandler keyHandler_;
    bool stopping_ = false;
    // The event last acted on: a key a widget ignores goes on to its parents.
    const QEvent* lastEvent_ = nullptr;
    quint64 lastTimestamp_ = 0;
    // Modal windows shown, innermost last, whose blocking this filter does.
    std::vector<QPointer<QWidget>> modals_;
};

} // namespace ui
