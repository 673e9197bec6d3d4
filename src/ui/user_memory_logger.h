#pragma once
// A user memory logger window: samples cells 0..9 at a set period for a set
// duration, at once or when a chosen board bit (320..415) becomes 1, and
// appends one semicolon-separated line per sample to its text. Each window
// runs on its own; it deletes itself when closed.

#include "memory/memory_log.h"

#include <QWidget>

#include <cstdint>

namespace Ui {
class TLogUserMemory;
}
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

class TLogUserMemory : public QWidget {
    Q_OBJECT

public:
    // Always a window of its own, even when given a parent.
    explicit TLogUserMemory(QWidget* parent = nullptr);
    ~TLogUserMemory() override;

    void ButtonStartLogClick();
    void Timer1Timer();
    void ButtonStopLogClick();
    void ButtonClearLogClick();
    void ButtonQuitterClick();
    void Memo1DblClick();

    // True while a run waits for its trigger bit.
    bool isWaitingForTrigger() const;

    QTimer* Timer1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void appendText(const QString& text);

    Ui::TLogUserMemory* ui;
    QPlainTextEdit* Memo1 = nullptr;
    QGroupBox* RadioGroupFormat = nullptr;
    QSpinBox* UpDownPeriode = nullptr;
    QSpinBox* UpDownDuree = nullptr;
    QSpinBox* UpDownBitTrigger = nullptr;
    QLineEdit* EditPeriode = nullptr;
    QLineEdit* EditDuree = nullptr;
    QLineEdit* EditBitTrigger = nullptr;
    QPushButton* ButtonStartLog = nullptr;
    QPushButton* ButtonStopLog = nullptr;
    QPushButton* ButtonClearLog = nullptr;
    QPushButton* ButtonQuitter = nullptr;

    int32_t period_ = 25;
    int32_t duration_ = 1000;
    int32_t triggerBit_ = 0;
    memory::LogFormat format_ = memory::LogFormat::Integer;
    int32_t running_ = 0;
    uint32_t startTime_ = 0;
};
