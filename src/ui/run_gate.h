#pragma once
// Keeps the program alive while a long run holds the GUI thread (a launched
// script, an exchange with the board): pumps events (ticks, painting) and,
// meanwhile, lets the user's input through only where it cannot start a
// second command under the run: the stop ("Stop && Lock", Escape in any
// window) and the message boxes (each takes its own input, and only its
// own). A click elsewhere is dropped, and the busy cursor says why. Key
// releases and focus changes always pass, so that no key stays down.

#include "support/long_run.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace ui {

class RunGate : public QObject, public support::LongRunKeeper {
public:
    // stopButton: the one control that stays clickable. Installs itself as
    // the program's keeper of long runs for its lifetime.
    explicit RunGate(QWidget* stopButton);
    ~RunGate() override;

    void begin() override;
    void pump() override;
    void pumpInput() override;
    void end() override;

    // Whether a launched script or an exchange holds the program now.
    bool runUnderWay() const { return closed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool letsThrough(QObject* watched, QEvent* event) const;

    QPointer<QWidget> stopButton_;
    bool closed_ = false;
    bool busyCursor_ = false;
};

} // namespace ui
