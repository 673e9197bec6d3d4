#pragma once
// Whether the left Ctrl key is down. Qt only knows "a Ctrl key is down";
// the key events' native codes tell the two sides apart where the platform
// gives them (X11 and Wayland key symbols). Elsewhere either Ctrl counts.

#include <QObject>

namespace ui {

class LeftControlKey : public QObject {
public:
    explicit LeftControlKey(QObject* parent = nullptr);
    ~LeftControlKey() override;

    bool isDown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool sideKnown_ = false;
    bool leftDown_ = false;
};

} // namespace ui
