#pragma once
// Hands the program's key events to the keyboard jog where they first
// arrive, at the window that receives them, before any widget: a jog key
// goes to the jog whatever control has the focus, and a held key's release
// is seen wherever the focus went meanwhile.

#include <QObject>

namespace ui {

class KeyboardJog;

class JogKeyFilter : public QObject {
public:
    // Installs itself on the application for its lifetime.
    JogKeyFilter(KeyboardJog* jog, QObject* parent);
    ~JogKeyFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyboardJog* jog_;
};

} // namespace ui
