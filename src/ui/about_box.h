#pragma once
// The about box: the program's name, build date and product version.

#include <QDialog>

namespace Ui {
class TAboutBox;
}

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Fills the date and version labels (run by the constructor).
    void FormCreate();

    // The compiler's date of this build, e.g. "Dec 11 2018".
    static QString buildDate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ui::TAboutBox* ui;
};
