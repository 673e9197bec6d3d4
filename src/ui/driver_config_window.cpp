#include "driver_config_window.h"

#include "ui_driver_config_window.h"

#include "chart_legend.h"

#include "board/entry_points.h"
#include "chip/coil_current.h"
#include "chip/spi_transfer.h"
#include "support/clock.h"
#include "support/message_service.h"
#include "support/regional.h"

#include <QApplication>
#include <QChart>
#include <QCursor>
#include <QHideEvent>
#include <QLineSeries>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

enum Parameter : int32_t {
    kParamDrvCtrl = 134,
    kParamChopConf = 135,
    kParamSmartEn = 136,
    kParamSgcsConf = 137,
    kParamDrvConf = 138,
    kParamStallSpeed = 139,
};

enum StatusPanel { kPanelDrvCtrl, kPanelChopConf, kPanelSmartEn, kPanelSgcsConf, kPanelDrvConf, kPanelSpare };

enum Curve { kCurveStallGuard, kCurveCurrent, kCurveMinHysteresis, kCurveMaxHysteresis, kCurveSpeed };

// A sound configuration to start from until the board's own words are
// read: 1/16 step with interpolation, standard chopper, SmartEnergy on,
// filtered StallGuard at a low current, StallGuard read-out.
constexpr uint32_t kStartDrvCtrl = 0x00204;
constexpr uint32_t kStartChopConf = 0x901B4;
constexpr uint32_t kStartSmartEn = 0xA8202;
constexpr uint32_t kStartSgcsConf = 0xD0505;
constexpr uint32_t kStartDrvConf = 0xEF010;

constexpr int kClientWidth = 840;
constexpr int kClientHeight = 709;

constexpr int kFirstTimerPeriodMs = 50;
constexpr int kShownTimerPeriodMs = 150;
constexpr uint32_t kReadPauseMs = 1;
constexpr uint32_t kSendPauseMs = 5;
constexpr uint32_t kStallHoldMs = 500;

// The chart strip: at most 98 samples, the newest at x = 97.
constexpr int kStripSamples = 98;
constexpr double kNewestSampleX = 97.0;
constexpr double kThresholdLineEndX = 99.0;
constexpr int kHysteresisScale = 32;
// The strip, the lamps and the status text are redrawn five times a
// second at most, whatever the sampling period: a strip of 98 samples at 5 ms
// is gone in half a second anyway, and each redraw of the chart costs as much
// as a few dozen exchanges with the chip.
constexpr int kDisplayRefreshMs = 200;
// Y's speed is measured over at least this long, so that a 1 ms tick count
// does not make a 5 ms period's speed jump by a fifth.
constexpr uint32_t kSpeedSpanMs = 25;
// "Vitesse" is plotted in hundreds of pulses per second on the StallGuard axis.
constexpr double kSpeedScale = 100.0;
constexpr double kLeftAxisTop = 1024.0;

const QColor kFuchsia(255, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// A list index from the codec into a combo box; an index the list does not
// have leaves it without selection.
void selectItem(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

template <size_t N>
void fill(QComboBox* combo, const std::array<const char*, N>& items)
{
    for (const char* item : items)
        combo->addItem(QString::fromUtf8(item));
    // Sized to its longest item before the first showing, so that the
    // window can be given room for every control.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

} // namespace

TORBADriveCfg::TORBADriveCfg(QWidget* parent) : QMainWindow(parent), ui(new Ui::TORBADriveCfg)
{
    ui->setupUi(this);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kFirstTimerPeriodMs);
    displayTimer_ = new QTimer(this);
    displayTimer_->setSingleShot(true);
    displayTimer_->setInterval(kDisplayRefreshMs);
    connect(displayTimer_, &QTimer::timeout, this, &TORBADriveCfg::showPending);
    ui->PeriodeTrackBar->setValue(kFirstTimerPeriodMs);
    ui->PeriodeText->setText(QString::asprintf("Période = %d ms", kFirstTimerPeriodMs));
    fillLists();
    setUpStatusBar();
    setUpChart();
    Lamps unlit;
    unlit.fill(QApplication::palette().color(QPalette::Button));
    showLamps(unlit);
    applyStartSettings();
    showSgvMin(ui->SGVminTrackBar->value());
    ui->ORBADrivePageControl->setCurrentWidget(ui->TabSheetTunning);
    connectHandlers();
    fitToScreen();
}

void TORBADriveCfg::fitToScreen()
{
    // Room for every register control without scrolling, unless the screen
    // is smaller; then the register page scrolls. Hints are final only once
    // the style has polished every control and the layouts have forgotten
    // what they measured before.
    const auto measuredSize = [this] {
        for (QLayout* layout : findChildren<QLayout*>())
            layout->invalidate();
        const QSize central = centralWidget()->sizeHint();
        return QSize(central.width(), central.height() + ui->StatusBar1->sizeHint().height());
    };
    ensurePolished();
    measuredSize(); // only to forget, before the register page is asked
    ui->RegistersScrollArea->setMinimumSize(ui->RegistersContents->sizeHint());
    ui->ORBADrivePageControl->updateGeometry();
    QSize wanted = measuredSize().expandedTo(QSize(kClientWidth, kClientHeight));
    ui->RegistersScrollArea->setMinimumSize(0, 0);
    ui->ORBADrivePageControl->updateGeometry();
    if (const QScreen* screen = this->screen()) {
        const QSize available = screen->availableGeometry().size() - QSize(16, 48);
        wanted = wanted.boundedTo(available);
    }
    resize(wanted);
}

TORBADriveCfg::~TORBADriveCfg()
{
    delete ui;
}

QLineSeries* TORBADriveCfg::series(int number) const
{
    return number >= 1 && number <= static_cast<int>(series_.size()) ? series_[number - 1] : nullptr;
}

QChart* TORBADriveCfg::chart() const
{
    return ui->Chart1->chart();
}

void TORBADriveCfg::fillLists()
{
    fill(ui->MRESComboBox, chip::kMresItems);
    fill(ui->TBLComboBox, chip::kTblItems);
    fill(ui->CHMComboBox, chip::kChmItems);
    fill(ui->HDECComboBox, chip::kHdecItems);
    fill(ui->FastDecayTimeComboBox, chip::kFastDecayItems);
    fill(ui->SEIMINComboBox, chip::kSeiminItems);
    fill(ui->SEDNComboBox, chip::kSednItems);
    fill(ui->SEUPComboBox, chip::kSeupItems);
    fill(ui->SLPHComboBox, chip::kSlphItems);
    fill(ui->SLPLComboBox, chip::kSlplItems);
    fill(ui->T2SGComboBox, chip::kT2sgItems);
    fill(ui->VSENSEComboBox, chip::kVsenseItems);
    fill(ui->RDSELComboBox, chip::kRdselItems);
}

void TORBADriveCfg::setUpStatusBar()
{
    static constexpr int kWidths[6] = {120, 140, 130, 130, 130, 50};
    static constexpr const char* kStartTexts[6] = {"DRVCTRL = 0x00000",  "CHOPCONF = 0x00000", "SMARTEN = 0x00000",
                                                   "SGCSCONF = 0x00000", "DRVCONF = 0x00000",  ""};
    for (int panel = 0; panel < 6; ++panel) {
        auto* label = new QLabel(QString::fromLatin1(kStartTexts[panel]), ui->StatusBar1);
        label->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(panel));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        // At least as wide as the longest text the panel can take in this font.
        const int longest = label->fontMetrics().horizontalAdvance(QStringLiteral("SGCSCONF = 0xFFFFF")) + 12;
        label->setFixedWidth(panel == kPanelSpare ? kWidths[panel] : std::max(kWidths[panel], longest));
        ui->StatusBar1->addWidget(label);
        statusPanels_[panel] = label;
    }
    ui->StatusBar1->setSizeGripEnabled(false);
}

void TORBADriveCfg::setUpChart()
{
    QChart* chart = newChart();
    const QFont axisFont = chartAxisFont(this);

    auto* left = new QValueAxis;
    left->setTitleText(QStringLiteral("StallGuard"));
    left->setRange(0, 1024);
    left->setTickType(QValueAxis::TicksDynamic);
    left->setTickAnchor(0);
    left->setTickInterval(100);
    left->setLabelFormat(QStringLiteral("%.0f"));
    left->setLabelsFont(axisFont);
    // Qt elides every label of an axis with a fixed step; let it thin them out instead.
    left->setTruncateLabels(false);
    left->setTitleFont(axisFont);
    chart->addAxis(left, Qt::AlignLeft);

    currentAxis_ = new QValueAxis;
    currentAxis_->setTitleText(QStringLiteral("Courant"));
    currentAxis_->setRange(0, chip::kHighestRmsCurrent);
    currentAxis_->setTickType(QValueAxis::TicksDynamic);
    currentAxis_->setTickAnchor(0);
    currentAxis_->setTickInterval(0.25);
    currentAxis_->setLabelFormat(QStringLiteral("%.2f"));
    currentAxis_->setGridLineVisible(false);
    currentAxis_->setLabelsFont(axisFont);
    currentAxis_->setTruncateLabels(false);
    currentAxis_->setTitleFont(axisFont);
    chart->addAxis(currentAxis_, Qt::AlignRight);

    auto* bottom = new QValueAxis;
    bottom->setRange(0, 100);
    bottom->setVisible(false);
    chart->addAxis(bottom, Qt::AlignBottom);

    struct CurveStyle {
        const char* name;
        QColor colour;
        int width;
        QValueAxis* axis;
    };
    const CurveStyle styles[5] = {
        {"StallGuard", QColor(0, 0, 255), 2, left},
        {"Courant RMS", QColor(255, 0, 128), 2, currentAxis_},
        {"MIN Hysteresis", QColor(0, 128, 192), 1, left},
        {"MAX Hysteresis", QColor(0, 128, 192), 1, left},
        {"Vitesse", QColor(128, 64, 0), 2, left},
    };
    for (int i = 0; i < 5; ++i) {
        auto* curve = new QLineSeries;
        curve->setObjectName(QStringLiteral("Series%1").arg(i + 1));
        curve->setName(QString::fromLatin1(styles[i].name));
        QPen pen(styles[i].colour);
        pen.setWidth(styles[i].width);
        curve->setPen(pen);
        chart->addSeries(curve);
        curve->attachAxis(bottom);
        curve->attachAxis(styles[i].axis);
        series_[i] = curve;
    }
    // The view is left without antialiasing: Qt Charts strokes a solid curve
    // one segment at a time, which antialiased took a quarter of every redraw
    // and left a bead at each joint of a flat curve.
    showLiveChart(ui->Chart1, chart);
    cacheChartLabels(chart);

    // The legend is where the user shows and hides a curve.
    for (const int curve : {kCurveMinHysteresis, kCurveMaxHysteresis})
        hideFromLegend(chart, series_[curve]);
    for (const int curve : {kCurveStallGuard, kCurveCurrent, kCurveSpeed})
        makeLegendToggle(chart, series_[curve]);
}

void TORBADriveCfg::connectHandlers()
{
    connect(Timer1, &QTimer::timeout, this, &TORBADriveCfg::Timer1Timer);
    connect(ui->SendButton, &QPushButton::clicked, this, &TORBADriveCfg::SendButtonClick);

    connect(ui->INTPOLCheckBox, &QCheckBox::toggled, this, &TORBADriveCfg::OnDRVCTRLChange);
    connect(ui->DEDGECheckBox, &QCheckBox::toggled, this, &TORBADriveCfg::OnDRVCTRLChange);
    connect(ui->MRESComboBox, &QComboBox::currentIndexChanged, this, &TORBADriveCfg::OnDRVCTRLChange);

    for (QComboBox* combo : {ui->TBLComboBox, ui->HDECComboBox, ui->FastDecayTimeComboBox})
        connect(combo, &QComboBox::currentIndexChanged, this, &TORBADriveCfg::OnCHOPCONFChanged);
    for (QSpinBox* spin : {ui->HENDSpinEdit, ui->HSTRSpinEdit, ui->TOFFSpinEdit, ui->SineWaveOffsetSpinEdit})
        connect(spin, &QSpinBox::valueChanged, this, &TORBADriveCfg::OnCHOPCONFChanged);
    for (QCheckBox* check : {ui->RNDTFCheckBox, ui->FDMODECheckBox})
        connect(check, &QCheckBox::toggled, this, &TORBADriveCfg::OnCHOPCONFChanged);
    connect(ui->CHMComboBox, &QComboBox::currentIndexChanged, this, &TORBADriveCfg::CHMComboBoxChange);

    for (QSpinBox* spin : {ui->SEMAXSpinEdit, ui->SEMINSpinEdit})
        connect(spin, &QSpinBox::valueChanged, this, &TORBADriveCfg::OnSMARTENChanged);
    for (QComboBox* combo : {ui->SEIMINComboBox, ui->SEDNComboBox, ui->SEUPComboBox})
        connect(combo, &QComboBox::currentIndexChanged, this, &TORBADriveCfg::OnSMARTENChanged);

    connect(ui->SFILTCheckBox, &QCheckBox::toggled, this, &TORBADriveCfg::OnSGCSCONFChanged);
    for (QSpinBox* spin : {ui->SGTSpinEdit, ui->CSSpinEdit})
        connect(spin, &QSpinBox::valueChanged, this, &TORBADriveCfg::OnSGCSCONFChanged);

    for (QComboBox* combo :
         {ui->SLPHComboBox, ui->SLPLComboBox, ui->T2SGComboBox, ui->RDSELComboBox, ui->VSENSEComboBox})
        connect(combo, &QComboBox::currentIndexChanged, this, &TORBADriveCfg::OnDRVCONFChanged);
    for (QCheckBox* check : {ui->DISS2GCheckBox, ui->TSTCheckBox, ui->SDOFFCheckBox})
        connect(check, &QCheckBox::toggled, this, &TORBADriveCfg::OnDRVCONFChanged);

    connect(ui->SGTTrackBar, &QSlider::valueChanged, this, &TORBADriveCfg::OnChangeSGTTrackBar);
    connect(ui->SGTTrackBar, &QSlider::sliderMoved, this, [this](int position) {
        QToolTip::showText(QCursor::pos(), QString::number(position), ui->SGTTrackBar);
    });
    connect(ui->MinHysteresisTrackBar, &QSlider::valueChanged, this, &TORBADriveCfg::MinHysteresisTrackBarChange);
    connect(ui->MaxHysteresisTrackBar, &QSlider::valueChanged, this, &TORBADriveCfg::MaxHysteresisTrackBarChange);
    // The stall speed is stored once the handle is let go; its text follows the drag.
    connect(ui->SGVminTrackBar, &QSlider::valueChanged, this, &TORBADriveCfg::SGVminTrackBarChange);
    connect(ui->SGVminTrackBar, &QSlider::sliderMoved, this, &TORBADriveCfg::showSgvMin);
    connect(ui->PeriodeTrackBar, &QSlider::valueChanged, this, &TORBADriveCfg::PeriodeTrackBarChange);
}

void TORBADriveCfg::applyStartSettings()
{
    chip::DrvCtrl drvCtrl;
    // The constant off-time settings, which the standard word does not carry.
    chip::ChopConf chopConf{.fdmode = false, .fastDecay = 0, .sineWaveOffset = 0};
    chip::SmartEn smartEn;
    chip::SgcsConf sgcsConf;
    chip::DrvConf drvConf;
    chip::decode(kStartDrvCtrl, drvCtrl);
    chip::decode(kStartChopConf, chopConf);
    chip::decode(kStartSmartEn, smartEn);
    chip::decode(kStartSgcsConf, sgcsConf);
    chip::decode(kStartDrvConf, drvConf);
    showSettings(drvCtrl);
    showSettings(chopConf);
    showSettings(smartEn);
    showSettings(sgcsConf);
    showSettings(drvConf);
    // Every held word carries its register's address from the start, so
    // "Envoyer" after a failed load never sends a word to the wrong register.
    EncodeDRVCTRL();
    EncodeCHOPCONF();
    EncodeSMARTEN();
    EncodeDRVCONF();
    EncodeSGCSCONF();
    chipDrvConfWord_ = DRVCONFWord;
}

// --- settings and controls --------------------------------------------------

chip::DrvCtrl TORBADriveCfg::drvCtrlSettings() const
{
    return {.intpol = ui->INTPOLCheckBox->isChecked(),
            .dedge = ui->DEDGECheckBox->isChecked(),
            .mres = ui->MRESComboBox->currentIndex()};
}

chip::ChopConf TORBADriveCfg::chopConfSettings() const
{
    return {.tbl = ui->TBLComboBox->currentIndex(),
            .chm = ui->CHMComboBox->currentIndex(),
            .rndtf = ui->RNDTFCheckBox->isChecked(),
            .hdec = ui->HDECComboBox->currentIndex(),
            .hend = ui->HENDSpinEdit->value(),
            .hstr = ui->HSTRSpinEdit->value(),
            .fdmode = ui->FDMODECheckBox->isChecked(),
            .fastDecay = ui->FastDecayTimeComboBox->currentIndex(),
            .sineWaveOffset = ui->SineWaveOffsetSpinEdit->value(),
            .toff = ui->TOFFSpinEdit->value()};
}

chip::SmartEn TORBADriveCfg::smartEnSettings() const
{
    return {.seimin = ui->SEIMINComboBox->currentIndex(),
            .sedn = ui->SEDNComboBox->currentIndex(),
            .semax = ui->SEMAXSpinEdit->value(),
            .seup = ui->SEUPComboBox->currentIndex(),
            .semin = ui->SEMINSpinEdit->value()};
}

chip::SgcsConf TORBADriveCfg::sgcsConfSettings() const
{
    return {.sfilt = ui->SFILTCheckBox->isChecked(), .sgt = ui->SGTSpinEdit->value(), .cs = ui->CSSpinEdit->value()};
}

chip::DrvConf TORBADriveCfg::drvConfSettings() const
{
    return {.tst = ui->TSTCheckBox->isChecked(),
            .slph = ui->SLPHComboBox->currentIndex(),
            .slpl = ui->SLPLComboBox->currentIndex(),
            .diss2g = ui->DISS2GCheckBox->isChecked(),
            .t2sg = ui->T2SGComboBox->currentIndex(),
            .sdoff = ui->SDOFFCheckBox->isChecked(),
            .vsense = ui->VSENSEComboBox->currentIndex(),
            .rdsel = ui->RDSELComboBox->currentIndex()};
}

// While the program fills controls, their change handlers stay quiet; the
// caller encodes once when all of a register's controls hold their values.
void TORBADriveCfg::showSettings(const chip::DrvCtrl& s)
{
    ++fillingControls_;
    ui->INTPOLCheckBox->setChecked(s.intpol);
    ui->DEDGECheckBox->setChecked(s.dedge);
    selectItem(ui->MRESComboBox, s.mres);
    --fillingControls_;
}

void TORBADriveCfg::showSettings(const chip::ChopConf& s)
{
    ++fillingControls_;
    selectItem(ui->TBLComboBox, s.tbl);
    selectItem(ui->CHMComboBox, s.chm);
    ui->RNDTFCheckBox->setChecked(s.rndtf);
    selectItem(ui->HDECComboBox, s.hdec);
    ui->HENDSpinEdit->setValue(s.hend);
    ui->HSTRSpinEdit->setValue(s.hstr);
    ui->FDMODECheckBox->setChecked(s.fdmode);
    selectItem(ui->FastDecayTimeComboBox, s.fastDecay);
    ui->SineWaveOffsetSpinEdit->setValue(s.sineWaveOffset);
    ui->TOFFSpinEdit->setValue(s.toff);
    --fillingControls_;
}

void TORBADriveCfg::showSettings(const chip::SmartEn& s)
{
    ++fillingControls_;
    selectItem(ui->SEIMINComboBox, s.seimin);
    selectItem(ui->SEDNComboBox, s.sedn);
    ui->SEMAXSpinEdit->setValue(s.semax);
    selectItem(ui->SEUPComboBox, s.seup);
    ui->SEMINSpinEdit->setValue(s.semin);
    --fillingControls_;
}

void TORBADriveCfg::showSettings(const chip::SgcsConf& s)
{
    ++fillingControls_;
    ui->SFILTCheckBox->setChecked(s.sfilt);
    ui->SGTSpinEdit->setValue(s.sgt);
    ui->CSSpinEdit->setValue(s.cs);
    --fillingControls_;
}

void TORBADriveCfg::showSettings(const chip::DrvConf& s)
{
    ++fillingControls_;
    ui->TSTCheckBox->setChecked(s.tst);
    selectItem(ui->SLPHComboBox, s.slph);
    selectItem(ui->SLPLComboBox, s.slpl);
    ui->DISS2GCheckBox->setChecked(s.diss2g);
    selectItem(ui->T2SGComboBox, s.t2sg);
    ui->SDOFFCheckBox->setChecked(s.sdoff);
    selectItem(ui->VSENSEComboBox, s.vsense);
    selectItem(ui->RDSELComboBox, s.rdsel);
    --fillingControls_;
}

// --- encoders and decoders --------------------------------------------------

void TORBADriveCfg::showWord(int panel, const char* name, uint32_t word)
{
    statusPanels_[panel]->setText(QString::asprintf("%s = 0x%04X", name, word));
}

uint32_t TORBADriveCfg::EncodeDRVCTRL()
{
    DRVCTRLWord = chip::encode(drvCtrlSettings());
    showWord(kPanelDrvCtrl, "DRVCTRL", DRVCTRLWord);
    return DRVCTRLWord;
}

uint32_t TORBADriveCfg::EncodeCHOPCONF()
{
    const chip::ChopConf settings = chopConfSettings();
    CHOPCONFWord = chip::encode(settings);
    showWord(kPanelChopConf, "CHOPCONF", CHOPCONFWord);
    showChopperMode(settings.chm == 1);
    return CHOPCONFWord;
}

uint32_t TORBADriveCfg::EncodeSMARTEN()
{
    const chip::SmartEn settings = smartEnSettings();
    SMARTENWord = chip::encode(settings);
    showWord(kPanelSmartEn, "SMARTEN", SMARTENWord);
    moveBar(ui->MinHysteresisTrackBar, settings.semin);
    moveBar(ui->MaxHysteresisTrackBar, settings.semax);
    drawHysteresisLines(settings.semin, settings.semax);
    UpdateTuningTexts();
    return SMARTENWord;
}

uint32_t TORBADriveCfg::EncodeSGCSCONF()
{
    const chip::SgcsConf settings = sgcsConfSettings();
    SGCSCONFWord = chip::encode(settings);
    showWord(kPanelSgcsConf, "SGCSCONF", SGCSCONFWord);
    RmsCurrent = chip::rmsCurrent(settings.cs, chip::uses165mVScale(DRVCONFWord));
    showCurrent();
    moveBar(ui->SGTTrackBar, settings.sgt);
    UpdateTuningTexts();
    return SGCSCONFWord;
}

uint32_t TORBADriveCfg::EncodeDRVCONF()
{
    DRVCONFWord = chip::encode(drvConfSettings());
    showWord(kPanelDrvConf, "DRVCONF", DRVCONFWord);
    return DRVCONFWord;
}

void TORBADriveCfg::DecodeDRVCTRL(uint32_t word)
{
    chip::DrvCtrl settings = drvCtrlSettings();
    chip::decode(word, settings);
    showSettings(settings);
    // Held as read, so bits this window does not edit reach the chip unchanged.
    DRVCTRLWord = chip::sanitizeDrvCtrlWord(word);
    showWord(kPanelDrvCtrl, "DRVCTRL", DRVCTRLWord);
}

void TORBADriveCfg::DecodeCHOPCONF(uint32_t word)
{
    chip::ChopConf settings = chopConfSettings();
    chip::decode(word, settings);
    showSettings(settings);
    EncodeCHOPCONF();
}

void TORBADriveCfg::DecodeSMARTEN(uint32_t word)
{
    chip::SmartEn settings = smartEnSettings();
    chip::decode(word, settings);
    showSettings(settings);
    EncodeSMARTEN();
}

void TORBADriveCfg::DecodeSGCSCONF(uint32_t word)
{
    chip::SgcsConf settings = sgcsConfSettings();
    chip::decode(word, settings);
    showSettings(settings);
    EncodeSGCSCONF();
}

void TORBADriveCfg::DecodeDRVCONF(uint32_t word)
{
    chip::DrvConf settings = drvConfSettings();
    chip::decode(word, settings);
    showSettings(settings);
    EncodeDRVCONF();
}

void TORBADriveCfg::showChopperMode(bool constantOffTime)
{
    for (QWidget* control : {static_cast<QWidget*>(ui->HDECComboBox), static_cast<QWidget*>(ui->HENDSpinEdit),
                             static_cast<QWidget*>(ui->HSTRSpinEdit), static_cast<QWidget*>(ui->HDECLabel),
                             static_cast<QWidget*>(ui->HENDLabel), static_cast<QWidget*>(ui->HSTRLabel)})
        control->setEnabled(!constantOffTime);
    for (QWidget* control :
         {static_cast<QWidget*>(ui->FDMODECheckBox), static_cast<QWidget*>(ui->SineWaveOffsetSpinEdit),
          static_cast<QWidget*>(ui->FastDecayTimeComboBox), static_cast<QWidget*>(ui->SineWaveOffsetLabel),
          static_cast<QWidget*>(ui->FastDecayTimeLabel)})
        control->setEnabled(constantOffTime);
}

void TORBADriveCfg::showCurrent()
{
    const std::string rms = chip::formatAmperes(RmsCurrent);
    const std::string peak = chip::formatAmperes(chip::peakCurrent(RmsCurrent));
    if (rms.empty() || peak.empty())
        ui->IntensiteStaticText->setText(QStringLiteral("..."));
    else
        ui->IntensiteStaticText->setText(
            QStringLiteral("RMS = ") + support::withRegionalSeparator(QString::fromStdString(rms)) +
            QStringLiteral("  -  Peak = ") + support::withRegionalSeparator(QString::fromStdString(peak)));

    const bool warning = chip::isCurrentWarning(RmsCurrent);
    QPalette spinPalette = ui->CSSpinEdit->palette();
    spinPalette.setColor(QPalette::Base, warning ? kRed : QApplication::palette(ui->CSSpinEdit).color(QPalette::Base));
    ui->CSSpinEdit->setPalette(spinPalette);
    QPalette textPalette = ui->IntensiteStaticText->palette();
    textPalette.setColor(QPalette::WindowText,
                         warning ? kRed : QApplication::palette(ui->IntensiteStaticText).color(QPalette::WindowText));
    ui->IntensiteStaticText->setPalette(textPalette);
}

void TORBADriveCfg::drawHysteresisLines(int semin, int semax)
{
    const double low = kHysteresisScale * semin;
    const double high = kHysteresisScale * (semin + semax + 1);
    series_[kCurveMinHysteresis]->replace({QPointF(0, low), QPointF(kThresholdLineEndX, low)});
    series_[kCurveMaxHysteresis]->replace({QPointF(0, high), QPointF(kThresholdLineEndX, high)});
}

// A bar following its setting: its change handler must not send or store.
void TORBADriveCfg::moveBar(QSlider* bar, int position)
{
    ++movingBars_;
    bar->setValue(position);
    --movingBars_;
}

void TORBADriveCfg::UpdateTuningTexts()
{
    ui->MinHysteresisText->setText(QStringLiteral("Min Stallguard = %1").arg(ui->MinHysteresisTrackBar->value()));
    ui->MaxHysteresisText->setText(QStringLiteral("Max Stallguard = %1").arg(ui->MaxHysteresisTrackBar->value()));
    ui->StallGuardStaticText->setText(QStringLiteral("StallGuard level = %1").arg(ui->SGTTrackBar->value()));
}

// --- register edits ---------------------------------------------------------

// The edit handlers work only in a shown window: while it is being built
// or filled from the board, the caller encodes by itself.
void TORBADriveCfg::OnDRVCTRLChange()
{
    if (fillingControls_ == 0 && isVisible())
        EncodeDRVCTRL();
}

void TORBADriveCfg::OnCHOPCONFChanged()
{
    if (fillingControls_ == 0 && isVisible())
        EncodeCHOPCONF();
}

void TORBADriveCfg::CHMComboBoxChange()
{
    // Also while hidden: the controls of the other mode must never look usable.
    if (fillingControls_ == 0)
        EncodeCHOPCONF();
}

void TORBADriveCfg::OnSMARTENChanged()
{
    if (fillingControls_ == 0 && isVisible())
        EncodeSMARTEN();
}

void TORBADriveCfg::OnSGCSCONFChanged()
{
    if (fillingControls_ == 0 && isVisible())
        EncodeSGCSCONF();
}

void TORBADriveCfg::OnDRVCONFChanged()
{
    if (fillingControls_ != 0 || !isVisible())
        return;
    EncodeDRVCONF();
    EncodeSGCSCONF(); // the current depends on the sense voltage
}

// --- board exchanges --------------------------------------------------------

void TORBADriveCfg::writeParameter(int number, uint32_t value)
{
    board::driverCall(_ORBA_WriteParameter, number, static_cast<int32_t>(value), 1, 1000);
}

void TORBADriveCfg::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window restored from the task bar keeps what the user was editing.
    if (!event->spontaneous()) {
        FormShow();
        Timer1->start();
    }
}

void TORBADriveCfg::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (!event->spontaneous())
        Timer1->stop();
}

void TORBADriveCfg::FormShow()
{
    loading_ = true;
    struct Stored {
        int32_t parameter;
        void (TORBADriveCfg::*decode)(uint32_t);
    };
    static constexpr Stored kOrder[] = {
        {kParamDrvCtrl, &TORBADriveCfg::DecodeDRVCTRL}, {kParamSgcsConf, &TORBADriveCfg::DecodeSGCSCONF},
        {kParamDrvConf, &TORBADriveCfg::DecodeDRVCONF}, {kParamSmartEn, &TORBADriveCfg::DecodeSMARTEN},
        {kParamChopConf, &TORBADriveCfg::DecodeCHOPCONF},
    };
    for (const Stored& stored : kOrder) {
        int32_t value = 0;
        if (board::driverCall(_ORBA_ReadParameter, stored.parameter, &value) == 1)
            (this->*stored.decode)(static_cast<uint32_t>(value));
        support::sleepMs(kReadPauseMs);
    }
    int32_t stallSpeed = 0;
    if (board::driverCall(_ORBA_ReadParameter, kParamStallSpeed, &stallSpeed) == 1)
        ui->SGVminTrackBar->setValue(stallSpeed);
    support::sleepMs(kReadPauseMs);

    ui->PeriodeTrackBar->setValue(kShownTimerPeriodMs);
    Timer1->setInterval(kShownTimerPeriodMs);
    EncodeCHOPCONF();
    EncodeSGCSCONF();
    clearSamples();
    currentAxis_->setMax(chip::kHighestRmsCurrent);
    UpdateTuningTexts();
    chipDrvConfWord_ = DRVCONFWord;
    loading_ = false;
}

bool TORBADriveCfg::tuningPageShown() const
{
    return ui->ORBADrivePageControl->currentWidget() == ui->TabSheetTunning;
}

void TORBADriveCfg::SendButtonClick()
{
    struct Register {
        const char* name;
        uint32_t word;
        int32_t parameter;
    };
    const Register registers[] = {
        {"DRVCTRL", DRVCTRLWord, kParamDrvCtrl}, {"SGCSCONF", SGCSCONFWord, kParamSgcsConf},
        {"DRVCONF", DRVCONFWord, kParamDrvConf}, {"SMARTEN", SMARTENWord, kParamSmartEn},
        {"CHOPCONF", CHOPCONFWord, kParamChopConf},
    };
    QStringList refused;
    for (const Register& r : registers) {
        const bool exchanged = chip::TransferWord(r.word).has_value();
        const bool stored =
            board::driverCall(_ORBA_WriteParameter, r.parameter, static_cast<int32_t>(r.word), 1, 1000) != 0;
        if (exchanged && r.parameter == kParamDrvConf)
            chipDrvConfWord_ = r.word;
        if (!exchanged || !stored)
            refused << QStringLiteral("%1 (paramètre %2)").arg(QString::fromLatin1(r.name)).arg(r.parameter);
        support::sleepMs(kSendPauseMs);
    }
    if (!refused.isEmpty())
        support::showMessage(QStringLiteral("Envoi incomplet : la carte n'a pas accepté ") +
                                 refused.join(QStringLiteral(", ")) + QStringLiteral("."),
                             QStringLiteral("Erreur"), support::MessageButtons::Ok, support::MessageIcon::Error);
}

void TORBADriveCfg::OnChangeSGTTrackBar(int position)
{
    if (movingBars_ != 0 || loading_ || !tuningPageShown())
        return;
    ui->SGTSpinEdit->setValue(position);
    EncodeSGCSCONF();
    chip::TransferWord(SGCSCONFWord);
    writeParameter(kParamSgcsConf, SGCSCONFWord);
    UpdateTuningTexts();
}

void TORBADriveCfg::MinHysteresisTrackBarChange(int position)
{
    if (movingBars_ != 0 || loading_)
        return;
    ui->SEMINSpinEdit->setValue(position);
    EncodeSMARTEN();
    UpdateTuningTexts();
    if (tuningPageShown())
        chip::TransferWord(SMARTENWord);
    writeParameter(kParamSmartEn, SMARTENWord);
}

void TORBADriveCfg::MaxHysteresisTrackBarChange(int position)
{
    if (movingBars_ != 0 || loading_)
        return;
    ui->SEMAXSpinEdit->setValue(position);
    EncodeSMARTEN();
    UpdateTuningTexts();
    if (tuningPageShown())
        chip::TransferWord(SMARTENWord);
    writeParameter(kParamSmartEn, SMARTENWord);
}

void TORBADriveCfg::showSgvMin(int position)
{
    ui->SGVminText->setText(QStringLiteral("Vitesse mini. détection = %1 Hz").arg(position));
}

void TORBADriveCfg::SGVminTrackBarChange(int position)
{
    showSgvMin(position);
    if (!loading_)
        writeParameter(kParamStallSpeed, static_cast<uint32_t>(position));
}

void TORBADriveCfg::PeriodeTrackBarChange(int position)
{
    Timer1->setInterval(position);
    ui->PeriodeText->setText(QString::asprintf("Période = %d ms", position));
}

// --- refresh ----------------------------------------------------------------

void TORBADriveCfg::Timer1Timer()
{
    if (!isVisible())
        return;
    // The SmartEnergy level comes only with the shortened StallGuard value,
    // so it is asked for only while its curve is drawn.
    const int readOut = series_[kCurveCurrent]->isVisible() ? chip::kReadOutStallGuardAndSmartEnergy
                                                            : chip::kReadOutStallGuard;
    const std::optional<uint32_t> reply = chip::TransferWord(chip::withReadOut(chipDrvConfWord_, readOut));
    const uint32_t now = support::tickCount();
    double speed = 0.0;
    if (series_[kCurveSpeed]->isVisible()) {
        int32_t position = 0;
        if (board::driverCall(_ORBA_GetBoardStatus, static_cast<int32_t>(SEL_POS_Y), &position) == 1)
            speed = plottedSpeed(now, position);
        else
            speed = lastSpeed_;
    } else {
        positions_.clear();
        lastSpeed_ = 0.0;
    }

    if (reply && (*reply & chip::kFlagSG) != 0) {
        stallHoldUntil_ = now + kStallHoldMs;
        stallHeld_ = true;
    }
    // Wrap-safe: the tick count restarts from 0 every 49.7 days.
    if (stallHeld_ && static_cast<int32_t>(stallHoldUntil_ - now) <= 0)
        stallHeld_ = false;
    // The lamps and the text show at the next display refresh: a tick at
    // 5 ms would otherwise spend more on them than on the exchange.
    pendingReply_ = PendingReply{reply.has_value(), reply.value_or(0), readOut};
    scheduleDisplay();
    if (!reply)
        return; // nothing is known of the chip: no sample rather than a false stall
    if (ui->AutorefreshCheckBox->isChecked()) {
        const chip::ReplyReading reading = chip::decodeReply(*reply, readOut);
        const float current = chip::rmsCurrent(reading.smartEnergy, chip::uses165mVScale(chipDrvConfWord_));
        addSamples(reading.stallGuard, current, speed);
    }
}

void TORBADriveCfg::showReply(const PendingReply& pending)
{
    const uint32_t flags = pending.answered ? pending.reply : 0;
    const QColor face = QApplication::palette().color(QPalette::Button);
    const auto lit = [flags](uint32_t flag) { return (flags & flag) != 0; };
    showLamps({
        stallHeld_ ? kFuchsia : face,
        lit(chip::kFlagSTST) ? kGreen : face,
        lit(chip::kFlagOLA) ? kFuchsia : face,
        lit(chip::kFlagOLB) ? kFuchsia : face,
        lit(chip::kFlagS2GA) ? kFuchsia : face,
        lit(chip::kFlagS2GB) ? kFuchsia : face,
        lit(chip::kFlagOTPW) ? kFuchsia : face,
        lit(chip::kFlagOT) ? kRed : face,
    });
    if (!pending.answered) {
        ui->StatusText->setText(QStringLiteral("Pas de réponse de la carte"));
        return;
    }
    const chip::ReplyReading reading = chip::decodeReply(pending.reply, pending.readOut);
    ui->StatusText->setText(
        QString::asprintf("0x%X  SG = %d   SE = %d", pending.reply, reading.stallGuard, reading.smartEnergy));
}

void TORBADriveCfg::showLamps(const Lamps& colours)
{
    const std::array<QLabel*, kLampCount> lamps = {ui->SGStatus,   ui->STSTStatus, ui->OLAStatus,  ui->OLBStatus,
                                                   ui->S2GAStatus, ui->S2GBStatus, ui->OTPWStatus, ui->OTStatus};
    for (size_t i = 0; i < lamps.size(); ++i) {
        if (colours[i] == lampColours_[i])
            continue;
        QPalette palette = lamps[i]->palette();
        palette.setColor(QPalette::Window, colours[i]);
        lamps[i]->setPalette(palette);
    }
    lampColours_ = colours;
}

double TORBADriveCfg::plottedSpeed(uint32_t now, int32_t position)
{
    positions_.push_back({now, position});
    // Measured from the newest reading at least the span old.
    while (positions_.size() > 2 && now - positions_[1].ms >= kSpeedSpanMs)
        positions_.pop_front();
    const PositionReading& from = positions_.front();
    const uint32_t elapsed = now - from.ms;
    if (elapsed == 0)
        return lastSpeed_; // no time has passed: nothing new to tell
    const double pulsesPerSecond =
        static_cast<double>(int64_t{position} - int64_t{from.position}) * 1000.0 / static_cast<double>(elapsed);
    lastSpeed_ = std::min(std::abs(pulsesPerSecond) / kSpeedScale, kLeftAxisTop);
    return lastSpeed_;
}

void TORBADriveCfg::addSamples(int stallGuard, float current, double speed)
{
    stallGuardSamples_.push_back(stallGuard);
    currentSamples_.push_back(current);
    speedSamples_.push_back(speed);
    for (std::deque<double>* samples : {&stallGuardSamples_, &currentSamples_, &speedSamples_})
        while (samples->size() > static_cast<size_t>(kStripSamples))
            samples->pop_front();
    stripChanged_ = true; // shown by the refresh the tick has scheduled
}

void TORBADriveCfg::scheduleDisplay()
{
    if (!displayTimer_->isActive())
        displayTimer_->start();
}

void TORBADriveCfg::clearSamples()
{
    stallGuardSamples_.clear();
    currentSamples_.clear();
    speedSamples_.clear();
    positions_.clear();
    lastSpeed_ = 0.0;
    stripChanged_ = true;
    showPending();
}

void TORBADriveCfg::showPending()
{
    displayTimer_->stop();
    if (pendingReply_) {
        showReply(*pendingReply_);
        pendingReply_.reset();
    }
    if (!stripChanged_)
        return;
    stripChanged_ = false;
    const std::pair<Curve, const std::deque<double>*> strips[] = {
        {kCurveStallGuard, &stallGuardSamples_},
        {kCurveCurrent, &currentSamples_},
        {kCurveSpeed, &speedSamples_},
    };
    for (const auto& [curve, samples] : strips) {
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(samples->size()));
        const double firstX = kNewestSampleX - static_cast<double>(samples->size()) + 1.0;
        for (size_t i = 0; i < samples->size(); ++i)
            points.append(QPointF(firstX + static_cast<double>(i), (*samples)[i]));
        series_[curve]->replace(points);
    }
}
