#pragma once
// A user memory logger window: samples cells 0..9 at a set period for a set
// duration, at once or when a chosen board bit (320..415) becomes 1, and
// appends one semicolon-separated line per sample to its log, which it also
// plots live and can save as a spreadsheet file. Each window runs on its
// own; it deletes itself when closed.

#include "memory/memory_log.h"

#include <QElapsedTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

namespace Ui {
class TLogUserMemory;
}
class LogView;
class QChart;
class QGroupBox;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QSpinBox;
class QTimer;
class QValueAxis;

class TLogUserMemory : public QWidget {
    Q_OBJECT

public:
    // Always a window of its own, even when given a parent.
    explicit TLogUserMemory(QWidget* parent = nullptr);
    ~TLogUserMemory() override;

    void startLog();
    void sampleCells();
    void stopLog();
    void clearLog();
    void stopAndClose();
    void saveLog();
    void selectWholeLog();

    // True while a run waits for its trigger bit.
    bool isWaitingForTrigger() const;

    // The log as it stands, every line logged so far included.
    const memory::LogText& log() const { return log_; }
    // Brings the text view and the chart up to the log now, rather than at
    // the next display refresh.
    void showPending();

    QLineSeries* curve(int cell) const { return curves_[static_cast<size_t>(cell)]; }
    QChart* chart() const;

    // Asks the user for the file to save the log to; an empty name cancels.
    // The platform's save dialog unless replaced (tests).
    std::function<QString(QWidget* parent)> chooseSaveFile;

    QTimer* Timer1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setUpChart();
    void appendLine(QByteArrayView line);
    void clearChart();
    void scheduleDisplay();
    void refreshDisplay();
    void showLog();
    void drawChart();

    Ui::TLogUserMemory* ui;
    LogView* Memo1 = nullptr;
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
    QPushButton* ButtonSaveLog = nullptr;
    QPushButton* ButtonQuitter = nullptr;

    // Lines are logged at the run's period; the view and the chart catch up
    // at a few frames per second.
    QTimer* displayTimer_ = nullptr;
    memory::LogText log_;
    memory::LogCurves samples_;
    std::array<QLineSeries*, memory::kLoggedCells> curves_{};
    QValueAxis* timeAxis_ = nullptr;
    QValueAxis* valueAxis_ = nullptr;
    bool chartStale_ = false;
    QElapsedTimer lastShown_;
    QElapsedTimer lastCharted_;

    int32_t period_ = 25;
    int32_t duration_ = 1000;
    int32_t triggerBit_ = 0;
    memory::LogFormat format_ = memory::LogFormat::Integer;
    int32_t running_ = 0;
    uint32_t startTime_ = 0;
};
