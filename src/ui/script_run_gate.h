#pragma once
// Keeps the program alive while a launched script runs on the GUI thread:
// pumps events (ticks, painting) and, meanwhile, lets through only what
// stops the machine: the "Stop && Lock" button, Escape, and the boxes. A
// click elsewhere would start a second command under the running script;
// it is dropped, and the busy cursor says why.

#include <QObject>
#include <QPointer>

class QWidget;

namespace ui {

class ScriptRunGate : public QObject {
public:
    // stopButton: the one control that stays clickable; escapeShortcut: the
    // object that receives the Escape shortcut.
    ScriptRunGate(QWidget* stopButton, QObject* escapeShortcut);
    ~ScriptRunGate() override;

    // Runs pending events with the gate closed; closes it on first use.
    void pump();
    // Opens the gate again once the script has ended.
    void open();
    bool isClosed() const { return closed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool letsThrough(QObject* watched, QEvent* event) const;

    QPointer<QWidget> stopButton_;
    QPointer<QObject> escapeShortcut_;
    bool closed_ = false;
    // Boxes already open when the gate closed: the script's own, opened
    // later, take their input freely, and so does the window under them.
    int boxesBelow_ = 0;
};

} // namespace ui
