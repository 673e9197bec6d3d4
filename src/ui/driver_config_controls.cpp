// The tuning window's register controls: each register's settings read
// from and shown in its controls, and the words encoded from them.

#include "driver_config_window.h"

#include "ui_driver_config_window.h"

#include "chip/coil_current.h"
#include "support/regional.h"

#include <QApplication>

namespace {

// Colour given to the CS spin box's base and to the current text while chip::isCurrentWarning
// holds for the RMS current; otherwise each widget takes its application palette colour again.
const QColor kRed(255, 0, 0);

// A list index from the codec into a combo box; an index the list does not
// have leaves it without selection.
void selectItem(QComboBox* combo, int index)
{
    // Example: with 4 items, index 2 selects the third item, while 4 or -1 both clear the
    // selection to -1. currentIndex() then reads -1 the next time settings<id>() gathers the
    // register.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

} // namespace

// --- settings and controls --------------------------------------------------

template <>
chip::DrvCtrl TORBADriveCfg::settings<chip::kDrvCtrl>() const
{
    // Check boxes give the booleans and the combo's current index is passed on as the codec's list
    // index. MRESComboBox's items must therefore stay in the order fillLists gives them from
    // chip::kMresItems.
    return {.intpol = ui->INTPOLCheckBox->isChecked(),
            .dedge = ui->DEDGECheckBox->isChecked(),
            .mres = ui->MRESComboBox->currentIndex()};
}

// Both the hysteresis fields and the constant off-time fields are read whatever CHM selects;
// showChopperMode only enables one group of controls and disables the other, and never changes
// their values.
template <>
chip::ChopConf TORBADriveCfg::settings<chip::kChopConf>() const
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

// SEMIN and SEMAX come from spin boxes, which the hysteresis bars fill through
// MinHysteresisTrackBarChange and MaxHysteresisTrackBarChange before those handlers encode.
template <>
chip::SmartEn TORBADriveCfg::settings<chip::kSmartEn>() const
{
    return {.seimin = ui->SEIMINComboBox->currentIndex(),
            .sedn = ui->SEDNComboBox->currentIndex(),
            .semax = ui->SEMAXSpinEdit->value(),
            .seup = ui->SEUPComboBox->currentIndex(),
            .semin = ui->SEMINSpinEdit->value()};
}

// CS is the scale that showEncoded turns into the RMS current, and SGT is the value the SGT bar
// writes into its spin box before encoding.
template <>
chip::SgcsConf TORBADriveCfg::settings<chip::kSgcsConf>() const
{
    return {.sfilt = ui->SFILTCheckBox->isChecked(), .sgt = ui->SGTSpinEdit->value(), .cs = ui->CSSpinEdit->value()};
}

// These controls build the held DRVCONF word, and SGCSCONF's current is computed from that word.
// An edit here therefore reaches the current text only once DRVCONF is encoded before SGCSCONF.
template <>
chip::DrvConf TORBADriveCfg::settings<chip::kDrvConf>() const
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
    // A counter rather than a flag, so fills nested in one another keep the handlers quiet until
    // the outermost one ends. Every change signal raised by the setters below reaches editsEncode
    // while the count is non-zero.
    ++fillingControls_;
    ui->INTPOLCheckBox->setChecked(s.intpol);
    ui->DEDGECheckBox->setChecked(s.dedge);
    selectItem(ui->MRESComboBox, s.mres);
    // Decremented only after the last setter, so no handler ever sees a register half filled.
    --fillingControls_;
}

void TORBADriveCfg::showSettings(const chip::ChopConf& s)
{
    ++fillingControls_;
    selectItem(ui->TBLComboBox, s.tbl);
    // Selecting CHM here also fires CHMComboBoxChange, which checks the same counter and so does
    // not encode.
    selectItem(ui->CHMComboBox, s.chm);
    ui->RNDTFCheckBox->setChecked(s.rndtf);
    selectItem(ui->HDECComboBox, s.hdec);
    // QSpinBox::setValue clamps to the box's range, so a decoded value outside it is shown clamped
    // and is encoded clamped the next time this register is encoded.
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

// Only CHM index 1 counts as constant off-time mode. Any other index, including -1 for a value the
// list lacks, enables the hysteresis controls.
void TORBADriveCfg::showEncoded(const chip::ChopConf& settings)
{
    showChopperMode(settings.chm == 1);
}

// The bars follow the spin values through moveBar, so their own handlers neither send nor store
// again. The chart's threshold lines are redrawn from the same two values.
void TORBADriveCfg::showEncoded(const chip::SmartEn& settings)
{
    moveBar(ui->MinHysteresisTrackBar, settings.semin);
    moveBar(ui->MaxHysteresisTrackBar, settings.semax);
    chart_.drawHysteresisLines(settings.semin, settings.semax);
    UpdateTuningTexts();
}

void TORBADriveCfg::showEncoded(const chip::SgcsConf& settings)
{
    // The scale flag is read from the held DRVCONF word, not from the DRVCONF controls. An edited
    // sense voltage shows in the current only after DRVCONF has been encoded.
    RmsCurrent = chip::rmsCurrent(settings.cs, chip::uses165mVScale(DRVCONFWord));
    showCurrent();
    moveBar(ui->SGTTrackBar, settings.sgt);
    UpdateTuningTexts();
}

// --- encoders and decoders --------------------------------------------------

void TORBADriveCfg::showWord(chip::RegisterId id)
{
    // %04X pads to four hex digits at least: a held word 0x901B4 prints as "<name> = 0x901B4" and
    // a word 0x12 as "<name> = 0x0012".
    statusPanels_[id]->setText(QString::asprintf("%s = 0x%04X", chip::kRegisters[id].name, HeldWords[id]));
}

// Gathers the settings from the controls, encodes and holds them, and shows the word in the
// register's status panel. Then showEncoded updates what depends on them, and the held word is
// returned for the Encode wrappers.
template <chip::RegisterId id>
uint32_t TORBADriveCfg::encodeRegister()
{
    const chip::Settings<id> settings = this->settings<id>();
    HeldWords[id] = chip::encode(settings);
    showWord(id);
    showEncoded(settings);
    return HeldWords[id];
}

template <chip::RegisterId id>
void TORBADriveCfg::decodeRegister(uint32_t word)
{
    // Decoding starts from the settings the controls already hold, so any field decode leaves
    // untouched keeps its shown value.
    chip::Settings<id> settings = this->settings<id>();
    chip::decode(word, settings);
    showSettings(settings);
    // DRVCTRL's held word comes from the read word through sanitizeDrvCtrlWord and is not rebuilt
    // from its controls.
    if constexpr (id == chip::kDrvCtrl) {
        // Held as read, so bits this window does not edit reach the chip unchanged.
        HeldWords[id] = chip::sanitizeDrvCtrlWord(word);
        showWord(id);
    } else {
        // The other registers are re-encoded from the filled controls, so their held word is what
        // the controls can express. This also refreshes the status panel and whatever showEncoded
        // updates.
        encodeRegister<id>();
    }
}

void TORBADriveCfg::decodeStored(chip::RegisterId id, uint32_t word)
{
    // Indexed directly by id with no lookup, so the entries' order must follow the ids' values,
    // and id must stay below kRegisterCount.
    static constexpr std::array<void (TORBADriveCfg::*)(uint32_t), chip::kRegisterCount> kDecoders = {
        &TORBADriveCfg::decodeRegister<chip::kDrvCtrl>, &TORBADriveCfg::decodeRegister<chip::kChopConf>,
        &TORBADriveCfg::decodeRegister<chip::kSmartEn>, &TORBADriveCfg::decodeRegister<chip::kSgcsConf>,
        &TORBADriveCfg::decodeRegister<chip::kDrvConf>};
    (this->*kDecoders[id])(word);
}

void TORBADriveCfg::applyStartSettings()
{
    // From the codec's defaults, not from the controls' design values; the
    // CHOPCONF constant off-time settings, which the standard start word
    // does not carry, start cleared.
    const auto start = [this]<chip::RegisterId id>(chip::Settings<id> settings) {
        // Each start word is decoded over the given defaults and shown. showSettings keeps the
        // handlers quiet, so nothing is encoded until the explicit calls below.
        chip::decode(chip::kRegisters[id].startWord, settings);
        showSettings(settings);
    };
    start.operator()<chip::kDrvCtrl>({});
    start.operator()<chip::kChopConf>({.fdmode = false, .fastDecay = 0, .sineWaveOffset = 0});
    start.operator()<chip::kSmartEn>({});
    start.operator()<chip::kSgcsConf>({});
    start.operator()<chip::kDrvConf>({});
    // Every held word carries its register's address from the start, so
    // "Envoyer" after a failed load never sends a word to the wrong register.
    // DRVCONF before SGCSCONF: the current depends on the sense voltage.
    EncodeDRVCTRL();
    EncodeCHOPCONF();
    EncodeSMARTEN();
    EncodeDRVCONF();
    EncodeSGCSCONF();
    // The refresh exchanges start from the DRVCONF word just encoded, before any word has been
    // read from the board or sent to it.
    chipDrvConfWord_ = DRVCONFWord;
}

// clang-format off
uint32_t TORBADriveCfg::EncodeDRVCTRL() { return encodeRegister<chip::kDrvCtrl>(); }
uint32_t TORBADriveCfg::EncodeCHOPCONF() { return encodeRegister<chip::kChopConf>(); }
uint32_t TORBADriveCfg::EncodeSMARTEN() { return encodeRegister<chip::kSmartEn>(); }
uint32_t TORBADriveCfg::EncodeSGCSCONF() { return encodeRegister<chip::kSgcsConf>(); }
uint32_t TORBADriveCfg::EncodeDRVCONF() { return encodeRegister<chip::kDrvConf>(); }

void TORBADriveCfg::DecodeDRVCTRL(uint32_t word) { decodeRegister<chip::kDrvCtrl>(word); }
void TORBADriveCfg::DecodeCHOPCONF(uint32_t word) { decodeRegister<chip::kChopConf>(word); }
void TORBADriveCfg::DecodeSMARTEN(uint32_t word) { decodeRegister<chip::kSmartEn>(word); }
void TORBADriveCfg::DecodeSGCSCONF(uint32_t word) { decodeRegister<chip::kSgcsConf>(word); }
void TORBADriveCfg::DecodeDRVCONF(uint32_t word) { decodeRegister<chip::kDrvConf>(word); }
// clang-format on

void TORBADriveCfg::showChopperMode(bool constantOffTime)
{
    // The hysteresis controls (HDEC, HEND, HSTR and their labels) are usable only outside constant
    // off-time mode.
    for (QWidget* control : {static_cast<QWidget*>(ui->HDECComboBox), static_cast<QWidget*>(ui->HENDSpinEdit),
                             static_cast<QWidget*>(ui->HSTRSpinEdit), static_cast<QWidget*>(ui->HDECLabel),
                             static_cast<QWidget*>(ui->HENDLabel), static_cast<QWidget*>(ui->HSTRLabel)})
        control->setEnabled(!constantOffTime);
    // The constant off-time group takes the opposite state, so exactly one group is enabled at a
    // time. TOFF belongs to neither group and stays enabled.
    for (QWidget* control :
         {static_cast<QWidget*>(ui->FDMODECheckBox), static_cast<QWidget*>(ui->SineWaveOffsetSpinEdit),
          static_cast<QWidget*>(ui->FastDecayTimeComboBox), static_cast<QWidget*>(ui->SineWaveOffsetLabel),
          static_cast<QWidget*>(ui->FastDecayTimeLabel)})
        control->setEnabled(constantOffTime);
}

void TORBADriveCfg::showCurrent()
{
    // If formatAmperes returns an empty string for either value, "..." replaces the whole text.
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
    // Falling back to this widget's application palette colour, instead of keeping the old one,
    // clears the red once the current is no longer a warning.
    spinPalette.setColor(QPalette::Base, warning ? kRed : QApplication::palette(ui->CSSpinEdit).color(QPalette::Base));
    ui->CSSpinEdit->setPalette(spinPalette);
    QPalette textPalette = ui->IntensiteStaticText->palette();
    textPalette.setColor(QPalette::WindowText,
                         warning ? kRed : QApplication::palette(ui->IntensiteStaticText).color(QPalette::WindowText));
    ui->IntensiteStaticText->setPalette(textPalette);
}

// A bar following its setting: its change handler must not send or store.
void TORBADriveCfg::moveBar(QSlider* bar, int position)
{
    // The SGT and hysteresis bar handlers return at once while this counter is non-zero.
    ++movingBars_;
    bar->setValue(position);
    --movingBars_;
}

void TORBADriveCfg::UpdateTuningTexts()
{
    // The texts read the bars, not the settings, so they must be refreshed after moveBar has moved
    // them.
    ui->MinHysteresisText->setText(QStringLiteral("Min Stallguard = %1").arg(ui->MinHysteresisTrackBar->value()));
    ui->MaxHysteresisText->setText(QStringLiteral("Max Stallguard = %1").arg(ui->MaxHysteresisTrackBar->value()));
    ui->StallGuardStaticText->setText(QStringLiteral("StallGuard level = %1").arg(ui->SGTTrackBar->value()));
}

// --- register edits ---------------------------------------------------------

// The edit handlers work only in a shown window: while it is being built
// or filled from the board, the caller encodes by itself.
bool TORBADriveCfg::editsEncode() const
{
    // A hidden window leaves encoding to its explicit callers, applyStartSettings and
    // readStoredRegisters, so a fill made before showing encodes once and not on every control.
    return fillingControls_ == 0 && isVisible();
}

void TORBADriveCfg::OnDRVCTRLChange()
{
    if (editsEncode())
        EncodeDRVCTRL();
}

void TORBADriveCfg::OnCHOPCONFChanged()
{
    if (editsEncode())
        EncodeCHOPCONF();
}

// Encoding is what reaches showEncoded and so showChopperMode; this is how a CHM change switches
// which controls are enabled.
void TORBADriveCfg::CHMComboBoxChange()
{
    // Also while hidden: the controls of the other mode must never look usable.
    if (fillingControls_ == 0)
        EncodeCHOPCONF();
}

void TORBADriveCfg::OnSMARTENChanged()
{
    if (editsEncode())
        EncodeSMARTEN();
}

void TORBADriveCfg::OnSGCSCONFChanged()
{
    if (editsEncode())
        EncodeSGCSCONF();
}

void TORBADriveCfg::OnDRVCONFChanged()
{
    if (!editsEncode())
        return;
    EncodeDRVCONF();
    EncodeSGCSCONF(); // the current depends on the sense voltage
}
