#pragma once
// The stepper driver chip's configuration window. The first page edits the
// five register words one setting at a time and sends them ("Envoyer"); the
// "Réglages" page tunes the StallGuard threshold and the SmartEnergy
// hysteresis live; the status flags and the chart refresh on a timer while
// the window is shown. The words live in board parameters 134..138 and are
// reloaded at every showing.

#include "chip/driver_registers.h"
#include "chip/tuning_monitor.h"
#include "tuning_chart.h"

#include <QColor>
#include <QMainWindow>

#include <array>
#include <cstdint>
#include <optional>

namespace Ui {
class TORBADriveCfg;
}
class QChart;
class QLabel;
class QLineSeries;
class QSlider;
class QTimer;

class TORBADriveCfg : public QMainWindow {
    Q_OBJECT

public:
    explicit TORBADriveCfg(QWidget* parent = nullptr);
    ~TORBADriveCfg() override;

    // The held words: what "Envoyer" sends and stores, one per register.
    std::array<uint32_t, chip::kRegisterCount> HeldWords{};
    uint32_t& DRVCTRLWord = HeldWords[chip::kDrvCtrl];
    uint32_t& CHOPCONFWord = HeldWords[chip::kChopConf];
    uint32_t& SMARTENWord = HeldWords[chip::kSmartEn];
    uint32_t& SGCSCONFWord = HeldWords[chip::kSgcsConf];
    uint32_t& DRVCONFWord = HeldWords[chip::kDrvConf];

    // RMS coil current of the current scale and sense voltage being edited.
    float RmsCurrent = 0.0f;

    QTimer* Timer1 = nullptr;

    // Build a register's word from its controls, hold it and show it.
    uint32_t EncodeDRVCTRL();
    uint32_t EncodeCHOPCONF();
    uint32_t EncodeSMARTEN();
    uint32_t EncodeSGCSCONF();
    uint32_t EncodeDRVCONF();

    // Put a stored word into a register's controls and hold it.
    void DecodeDRVCTRL(uint32_t word);
    void DecodeCHOPCONF(uint32_t word);
    void DecodeSMARTEN(uint32_t word);
    void DecodeSGCSCONF(uint32_t word);
    void DecodeDRVCONF(uint32_t word);

    void UpdateTuningTexts();

    // The chart's curves: StallGuard, RMS current, the two hysteresis
    // thresholds and the speed of Y ("Vitesse").
    QLineSeries* series(int number) const;
    QChart* chart() const;

    // Puts what the ticks measured (the sample strip and the status text)
    // on screen now; ticks leave that to a redraw ten times a second.
    void showPending();

public slots:
    void readStoredRegisters();
    void sampleChip();
    void sendRegisters();
    void OnDRVCTRLChange();
    void OnCHOPCONFChanged();
    void CHMComboBoxChange();
    void OnSMARTENChanged();
    void OnSGCSCONFChanged();
    void OnDRVCONFChanged();
    void OnChangeSGTTrackBar(int position);
    void MinHysteresisTrackBarChange(int position);
    void MaxHysteresisTrackBarChange(int position);
    void SGVminTrackBarChange(int position);
    void setRefreshPeriod(int position);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fillLists();
    void setUpStatusBar();
    void connectHandlers();
    void applyStartSettings();
    void fitToScreen();

    // Binding of each register's settings to its controls.
    template <chip::RegisterId id>
    chip::Settings<id> settings() const;
    void showSettings(const chip::DrvCtrl& settings);
    void showSettings(const chip::ChopConf& settings);
    void showSettings(const chip::SmartEn& settings);
    void showSettings(const chip::SgcsConf& settings);
    void showSettings(const chip::DrvConf& settings);
    // What an encoding shows beyond the word, for the registers that show more.
    void showEncoded(const chip::DrvCtrl&) {}
    void showEncoded(const chip::ChopConf& settings);
    void showEncoded(const chip::SmartEn& settings);
    void showEncoded(const chip::SgcsConf& settings);
    void showEncoded(const chip::DrvConf&) {}
    template <chip::RegisterId id>
    uint32_t encodeRegister();
    template <chip::RegisterId id>
    void decodeRegister(uint32_t word);
    void decodeStored(chip::RegisterId id, uint32_t word);
    bool editsEncode() const;

    void showWord(chip::RegisterId id);
    void showChopperMode(bool constantOffTime);
    void showCurrent();
    void moveBar(QSlider* bar, int position);
    bool tuningPageShown() const;
    // Writes the held word to its parameter; true when the board took it.
    bool storeWord(chip::RegisterId id);

    // The latest exchange of the refresh, shown at the next display refresh.
    struct PendingReply {
        bool answered = false;
        uint32_t reply = 0;
        int readOut = 0;
    };
    void showReply(const PendingReply& pending);
    // Colours of the status lamps: SG, STST, OLA, OLB, S2GA, S2GB, OTPW, OT.
    static constexpr size_t kLampCount = 8;
    using Lamps = std::array<QColor, kLampCount>;
    void showLamps(const Lamps& colours);
    void clearSamples();
    void scheduleDisplay();
    void showSgvMin(int position);

    Ui::TORBADriveCfg* ui;
    std::array<QLabel*, 6> statusPanels_{};
    TuningChart chart_;
    chip::TuningMonitor monitor_;

    // The DRVCONF word the chip was last given from this window or the
    // board's store; the refresh exchanges repeat it with their read-out.
    uint32_t chipDrvConfWord_ = 0;

    QTimer* displayTimer_ = nullptr;
    std::optional<PendingReply> pendingReply_;
    // The lamps' colours as last shown, so that only a change is set:
    // reading a widget's palette asks whether its window is active, dear at
    // every refresh.
    Lamps lampColours_{};

    // Guards: controls being filled by the program must not send or store.
    int fillingControls_ = 0;
    int movingBars_ = 0;
    bool loading_ = false;
};
