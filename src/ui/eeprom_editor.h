#pragma once
// The EEPROM data editor: reads the board's EEPROM area whenever it is shown,
// lays the bytes out ten per row, and on OK writes back, chunk by chunk, only
// what the user changed. The main polling is paused during both transfers.

#include <QDialog>

#include <cstdint>

namespace Ui {
class TFormEEPROMEditor;
}
class EepromGridModel;
class QProgressBar;
class QPushButton;
class QTableView;

class TFormEEPROMEditor : public QDialog {
    Q_OBJECT

public:
    explicit TFormEEPROMEditor(QWidget* parent = nullptr);
    ~TFormEEPROMEditor() override;

    // The size the board reported at the last showing.
    int32_t eepromSize() const { return eepromSize_; }

    void FormShow();
    void StringGrid1SelectCell(int column, int row);
    void BitBtnOkClick();
    void BitBtnCancelClick();

    // Closing from the title bar or with Escape discards, as Cancel does.
    void reject() override;
    void setVisible(bool visible) override;

    // True while the area is being read or written.
    bool isExchanging() const { return exchanging_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void readArea();
    void beginExchange();
    void endExchange();
    void showProgress(int64_t done);
    void fitColumns();
    void releaseImage();

    Ui::TFormEEPROMEditor* ui;
    EepromGridModel* model_ = nullptr;
    QTableView* StringGrid1 = nullptr;
    QPushButton* BitBtnOk = nullptr;
    QPushButton* BitBtnCancel = nullptr;
    QProgressBar* ProgressBarWriteData = nullptr;
    int32_t eepromSize_ = 0;
    bool haveImage_ = false;
    // A showing reads once the window is on screen, so that it can show
    // the read's progress.
    bool readPending_ = false;
    bool exchanging_ = false;
};
