/*
 * Builds and runs the driver chip's configuration window. The constructor fills the lists, the
 * status bar and the chart, shows the codec's start settings and sizes the window before it
 * connects any handler. Each non-spontaneous showing reloads the register words from board
 * parameters and starts Timer1. Each tick exchanges the last DRVCONF word the chip was given with
 * a read-out and feeds the reply to the tuning monitor, and a single-shot display timer draws the
 * lamps, the text and the strip. "Envoyer" sends and stores every held word, while the tuning bars
 * send and store their own register at once.
 */
#include "driver_config_window.h"

#include "input_first.h"
#include "ui_driver_config_window.h"

#include "board/entry_points.h"
#include "chip/spi_transfer.h"
#include "params/parameter_store.h"
#include "support/clock.h"
#include "support/message_service.h"

#include <QApplication>
#include <QCursor>
#include <QHideEvent>
#include <QLineSeries>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <optional>

namespace {

// Smallest client size asked for: fitToScreen grows it to the measured hints, then shrinks it to
// the screen.
constexpr int kClientWidth = 840;
constexpr int kClientHeight = 709;

// Sampling period before the first showing; readStoredRegisters switches Timer1 to 150 ms at every
// showing.
constexpr int kFirstTimerPeriodMs = 50;
constexpr int kShownTimerPeriodMs = 150;
// Pauses after each parameter read and after each register of "Envoyer", so the board is not given
// calls back to back.
constexpr uint32_t kReadPauseMs = 1;
constexpr uint32_t kSendPauseMs = 5;
// The status bar has one panel per register plus this spare one, at the index just past the last
// register, which stays blank.
constexpr int kSparePanel = chip::kRegisterCount;

// The strip, the lamps and the status text are redrawn five times a
// second at most, whatever the sampling period: a strip of 98 samples at 5 ms
// is gone in half a second anyway, and each redraw of the chart costs as much
// as a few dozen exchanges with the chip.
constexpr int kDisplayRefreshMs = 200;

const QColor kFuchsia(255, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// Y's position for the speed curve, read only while that curve is drawn.
std::optional<int32_t> readPositionOfY()
{
    // A board call that does not return 1 yields nullopt, so a failed read is told apart from a
    // position of zero.
    int32_t position = 0;
    if (board::driverCall(_ORBA_GetBoardStatus, static_cast<int32_t>(SEL_POS_Y), &position) == 1)
        return position;
    return std::nullopt;
}

template <size_t N>
void fill(QComboBox* combo, const std::array<const char*, N>& items)
{
    // Items are added in the codec's list order, so a combo's index is the codec's index that
    // settings() reads and selectItem sets.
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
    // Timer1 is only given its period here; it is connected in connectHandlers and started by
    // showEvent.
    Timer1->setInterval(kFirstTimerPeriodMs);
    displayTimer_ = new QTimer(this);
    displayTimer_->setSingleShot(true);
    displayTimer_->setInterval(kDisplayRefreshMs);
    // scheduleDisplay starts this single-shot timer only when it is idle, so every sample within
    // 200 ms shares one redraw.
    connect(displayTimer_, &QTimer::timeout, this, &TORBADriveCfg::showPending);
    // The bar is set before connectHandlers, so setRefreshPeriod does not run yet and the text is
    // written here to match.
    ui->PeriodeTrackBar->setValue(kFirstTimerPeriodMs);
    ui->PeriodeText->setText(QString::asprintf("Période = %d ms", kFirstTimerPeriodMs));
    fillLists();
    setUpStatusBar();
    chart_.setUp(ui->Chart1, this);
    // lampColours_ starts with default QColor values, which differ from the button colour, so this
    // first call sets the palette of every lamp.
    Lamps unlit;
    unlit.fill(QApplication::palette().color(QPalette::Button));
    showLamps(unlit);
    // Runs before connectHandlers, so the fills raise no handler call at all; applyStartSettings
    // encodes each register itself.
    applyStartSettings();
    showSgvMin(ui->SGVminTrackBar->value());
    ui->ORBADrivePageControl->setCurrentWidget(ui->TabSheetTunning);
    // Connected last, once every control holds its start value, so none of the set-up above can
    // send or store.
    connectHandlers();
    fitToScreen();
}

void TORBADriveCfg::fitToScreen()
{
    // Room for every register control without scrolling, unless the screen
    // is smaller; then the register page scrolls, and the chart and the
    // status bar keep their room. Hints are final only once the style has
    // polished every control and the layouts have forgotten what they
    // measured before, the register page's whole size included.
    const auto measuredSize = [this] {
        // Invalidating every layout drops the hints it cached, so the sizeHint calls below measure
        // again.
        for (QLayout* layout : findChildren<QLayout*>())
            layout->invalidate();
        const QSize central = centralWidget()->sizeHint();
        return QSize(central.width(), central.height() + ui->StatusBar1->sizeHint().height());
    };
    const auto registersWhole = [this](bool whole) {
        // The scroll area's minimum is the contents' whole hint only while measuring. Clearing it
        // afterwards lets the register page scroll on a small screen.
        ui->RegistersScrollArea->setMinimumSize(whole ? ui->RegistersContents->sizeHint() : QSize(0, 0));
        ui->ORBADrivePageControl->updateGeometry();
    };
    ensurePolished();
    measuredSize(); // only to forget, before the register page is asked
    registersWhole(true);
    // Example: a measured 900x760 stays 900x760, while a measured 800x600 grows to 840x709.
    QSize wanted = measuredSize().expandedTo(QSize(kClientWidth, kClientHeight));
    registersWhole(false);
    measuredSize(); // only to forget the register page's whole size
    if (const QScreen* screen = this->screen()) {
        // Example: an available area of 1366x728 gives 1350x680, so a wanted 900x760 becomes
        // 900x680.
        const QSize available = screen->availableGeometry().size() - QSize(16, 48);
        wanted = wanted.boundedTo(available);
    }
    resize(wanted);
}

TORBADriveCfg::~TORBADriveCfg()
{
    // ui is the only raw allocation freed by hand; the timers, labels and series are children of
    // this window.
    delete ui;
}

QLineSeries* TORBADriveCfg::series(int number) const
{
    return chart_.series(number);
}

QChart* TORBADriveCfg::chart() const
{
    return chart_.chart();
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
    // One width per panel, the last for the spare panel.
    static constexpr int kWidths[6] = {120, 140, 130, 130, 130, 50};
    // Each register panel shows "<name> = 0x00000" until showWord writes the held word into it.
    for (int panel = 0; panel < 6; ++panel) {
        const QString text = panel == kSparePanel ? QString()
                                                  : QString::fromLatin1(chip::kRegisters[size_t(panel)].name) +
                                                        QStringLiteral(" = 0x00000");
        auto* label = new QLabel(text, ui->StatusBar1);
        label->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(panel));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        // At least as wide as the longest text the panel can take in this font.
        const int longest = label->fontMetrics().horizontalAdvance(QStringLiteral("SGCSCONF = 0xFFFFF")) + 12;
        label->setFixedWidth(panel == kSparePanel ? kWidths[panel] : std::max(kWidths[panel], longest));
        ui->StatusBar1->addWidget(label);
        // statusPanels_ is indexed by register id, as showWord expects.
        statusPanels_[panel] = label;
    }
    ui->StatusBar1->setSizeGripEnabled(false);
}

void TORBADriveCfg::connectHandlers()
{
    connect(Timer1, &QTimer::timeout, this, &TORBADriveCfg::sampleChip);
    connect(ui->SendButton, &QPushButton::clicked, this, &TORBADriveCfg::sendRegisters);

    connect(ui->INTPOLCheckBox, &QCheckBox::toggled, this, &TORBADriveCfg::OnDRVCTRLChange);
    connect(ui->DEDGECheckBox, &QCheckBox::toggled, this, &TORBADriveCfg::OnDRVCTRLChange);
    connect(ui->MRESComboBox, &QComboBox::currentIndexChanged, this, &TORBADriveCfg::OnDRVCTRLChange);

    // CHM is left out on purpose: it has its own handler so that the mode switch also works while
    // the window is hidden.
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

    // VSENSE is among these, and OnDRVCONFChanged re-encodes SGCSCONF too, so the current text
    // follows the sense voltage.
    for (QComboBox* combo :
         {ui->SLPHComboBox, ui->SLPLComboBox, ui->T2SGComboBox, ui->RDSELComboBox, ui->VSENSEComboBox})
        connect(combo, &QComboBox::currentIndexChanged, this, &TORBADriveCfg::OnDRVCONFChanged);
    for (QCheckBox* check : {ui->DISS2GCheckBox, ui->TSTCheckBox, ui->SDOFFCheckBox})
        connect(check, &QCheckBox::toggled, this, &TORBADriveCfg::OnDRVCONFChanged);

    connect(ui->SGTTrackBar, &QSlider::valueChanged, this, &TORBADriveCfg::OnChangeSGTTrackBar);
    // Shows the SGT position beside the cursor while the handle is dragged.
    connect(ui->SGTTrackBar, &QSlider::sliderMoved, this,
            [this](int position) { QToolTip::showText(QCursor::pos(), QString::number(position), ui->SGTTrackBar); });
    connect(ui->MinHysteresisTrackBar, &QSlider::valueChanged, this, &TORBADriveCfg::MinHysteresisTrackBarChange);
    connect(ui->MaxHysteresisTrackBar, &QSlider::valueChanged, this, &TORBADriveCfg::MaxHysteresisTrackBarChange);
    // The stall speed is stored once the handle is let go; its text follows the drag.
    connect(ui->SGVminTrackBar, &QSlider::valueChanged, this, &TORBADriveCfg::SGVminTrackBarChange);
    connect(ui->SGVminTrackBar, &QSlider::sliderMoved, this, &TORBADriveCfg::showSgvMin);
    connect(ui->PeriodeTrackBar, &QSlider::valueChanged, this, &TORBADriveCfg::setRefreshPeriod);
}

// --- board exchanges --------------------------------------------------------

bool TORBADriveCfg::storeWord(chip::RegisterId id)
{
    // A non-zero result from writeParameter counts as accepted; the word is passed bit for bit as
    // a signed parameter.
    return params::writeParameter(chip::kRegisters[id].parameter, static_cast<int32_t>(HeldWords[id])) != 0;
}

void TORBADriveCfg::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window restored from the task bar keeps what the user was editing.
    if (!event->spontaneous()) {
        // Reloading before starting the timer makes the first tick use the DRVCONF word read from
        // the board.
        readStoredRegisters();
        Timer1->start();
    }
}

void TORBADriveCfg::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // A spontaneous hide, such as minimising, keeps sampling.
    if (!event->spontaneous())
        Timer1->stop();
}

void TORBADriveCfg::readStoredRegisters()
{
    // While loading_ is set, the bar handlers neither send nor store the values being read.
    loading_ = true;
    // A register whose read fails keeps its previous controls and held word; the loop still goes
    // on to the next one.
    for (const chip::RegisterId id : chip::kTransferOrder) {
        int32_t value = 0;
        if (board::driverCall(_ORBA_ReadParameter, chip::kRegisters[id].parameter, &value) == 1)
            decodeStored(id, static_cast<uint32_t>(value));
        support::sleepMs(kReadPauseMs);
    }
    int32_t stallSpeed = 0;
    if (board::driverCall(_ORBA_ReadParameter, chip::kStallSpeedParameter, &stallSpeed) == 1)
        ui->SGVminTrackBar->setValue(stallSpeed);
    support::sleepMs(kReadPauseMs);

    // Moving the period bar calls setRefreshPeriod through its connection; the interval is also
    // set directly so Timer1 has it regardless.
    ui->PeriodeTrackBar->setValue(kShownTimerPeriodMs);
    Timer1->setInterval(kShownTimerPeriodMs);
    // Re-encoded whether or not their reads succeeded, so the chopper mode controls, the current
    // text and the bars follow the controls.
    EncodeCHOPCONF();
    EncodeSGCSCONF();
    clearSamples();
    chart_.resetCurrentAxis();
    UpdateTuningTexts();
    // The refresh assumes the chip now holds the DRVCONF word just loaded.
    chipDrvConfWord_ = DRVCONFWord;
    loading_ = false;
}

bool TORBADriveCfg::tuningPageShown() const
{
    return ui->ORBADrivePageControl->currentWidget() == ui->TabSheetTunning;
}

void TORBADriveCfg::sendRegisters()
{
    QStringList refused;
    for (const chip::RegisterId id : chip::kTransferOrder) {
        // Each held word is exchanged and then stored even when the exchange failed; a register is
        // reported if either step fails.
        const bool exchanged = chip::TransferWord(HeldWords[id]).has_value();
        const bool stored = storeWord(id);
        // chipDrvConfWord_ follows only a DRVCONF word the chip answered, so the refresh repeats
        // the last one actually exchanged.
        if (exchanged && id == chip::kDrvConf)
            chipDrvConfWord_ = HeldWords[id];
        if (!exchanged || !stored)
            refused << QStringLiteral("%1 (paramètre %2)")
                           .arg(QString::fromLatin1(chip::kRegisters[id].name))
                           .arg(chip::kRegisters[id].parameter);
        // With five registers, 25 ms of pauses in all.
        support::sleepMs(kSendPauseMs);
    }
    if (!refused.isEmpty())
        support::showMessage(QStringLiteral("Envoi incomplet : la carte n'a pas accepté ") +
                                 refused.join(QStringLiteral(", ")) + QStringLiteral("."),
                             QStringLiteral("Erreur"), support::MessageButtons::Ok, support::MessageIcon::Error);
}

void TORBADriveCfg::OnChangeSGTTrackBar(int position)
{
    // Unlike the hysteresis bars, this one neither sends nor stores anything while the tuning page
    // is not shown.
    if (movingBars_ != 0 || loading_ || !tuningPageShown())
        return;
    // Setting the spin box raises OnSGCSCONFChanged, which may encode already. The explicit encode
    // keeps the word current when editsEncode is false.
    ui->SGTSpinEdit->setValue(position);
    EncodeSGCSCONF();
    // The exchange's reply is not checked; the word is stored either way.
    chip::TransferWord(SGCSCONFWord);
    storeWord(chip::kSgcsConf);
    UpdateTuningTexts();
}

void TORBADriveCfg::MinHysteresisTrackBarChange(int position)
{
    if (movingBars_ != 0 || loading_)
        return;
    ui->SEMINSpinEdit->setValue(position);
    EncodeSMARTEN();
    UpdateTuningTexts();
    // The hysteresis is stored even when the tuning page is hidden; only the exchange with the
    // chip depends on that page being shown.
    if (tuningPageShown())
        chip::TransferWord(SMARTENWord);
    storeWord(chip::kSmartEn);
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
    storeWord(chip::kSmartEn);
}

void TORBADriveCfg::showSgvMin(int position)
{
    ui->SGVminText->setText(QStringLiteral("Vitesse mini. détection = %1 Hz").arg(position));
}

void TORBADriveCfg::SGVminTrackBarChange(int position)
{
    showSgvMin(position);
    // While loading, the value came from the board itself, so it is not written back.
    if (!loading_)
        params::writeParameter(chip::kStallSpeedParameter, position);
}

void TORBADriveCfg::setRefreshPeriod(int position)
{
    // The bar's position is used directly as the period in milliseconds.
    Timer1->setInterval(position);
    ui->PeriodeText->setText(QString::asprintf("Période = %d ms", position));
}

// --- refresh ----------------------------------------------------------------

void TORBADriveCfg::sampleChip()
{
    // Ticks that reach a hidden window do nothing, which covers a spontaneous hide where the timer
    // keeps running.
    if (!isVisible())
        return;
    const ui::InputFirst inputFirst;
    // The SmartEnergy level comes only with the shortened StallGuard value,
    // so it is asked for only while its curve is drawn.
    const int readOut =
        chart_.shown(TuningChart::kCurveCurrent) ? chip::kReadOutStallGuardAndSmartEnergy : chip::kReadOutStallGuard;
    // Each tick exchanges the last DRVCONF word the chip was given, with its read-out set by
    // withReadOut, and not the edited DRVCONFWord. Edits not yet sent therefore never reach the
    // chip through sampling.
    const std::optional<uint32_t> reply = chip::TransferWord(chip::withReadOut(chipDrvConfWord_, readOut));
    // The position reader is passed only while the speed curve is shown, and the autorefresh check
    // box's state goes with every tick.
    monitor_.tick(reply, readOut, chipDrvConfWord_, chart_.shown(TuningChart::kCurveSpeed) ? &readPositionOfY : nullptr,
                  ui->AutorefreshCheckBox->isChecked());
    // The lamps and the text show at the next display refresh: a tick at
    // 5 ms would otherwise spend more on them than on the exchange.
    pendingReply_ = PendingReply{reply.has_value(), reply.value_or(0), readOut};
    scheduleDisplay();
}

void TORBADriveCfg::showReply(const PendingReply& pending)
{
    // Without a reply every flag lamp goes unlit, while the SG lamp follows the monitor either
    // way.
    const uint32_t flags = pending.answered ? pending.reply : 0;
    const QColor face = QApplication::palette().color(QPalette::Button);
    const auto lit = [flags](uint32_t flag) { return (flags & flag) != 0; };
    showLamps({
        monitor_.stallLit() ? kFuchsia : face,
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

void TORBADriveCfg::scheduleDisplay()
{
    // An active timer is not restarted, so a redraw comes at most 200 ms after the first pending
    // tick, however often ticks arrive.
    if (!displayTimer_->isActive())
        displayTimer_->start();
}

void TORBADriveCfg::clearSamples()
{
    monitor_.clear();
    // Showing at once empties the strip on screen without waiting for the display timer.
    showPending();
}

void TORBADriveCfg::showPending()
{
    // Stopped because showPending can also be called directly, and a timer left running would draw
    // the same state a second time.
    displayTimer_->stop();
    if (pendingReply_) {
        showReply(*pendingReply_);
        pendingReply_.reset();
    }
    // The strip is redrawn only when the monitor reports a change since it was last asked.
    if (monitor_.takeStripChange())
        chart_.showStrip(monitor_);
}
