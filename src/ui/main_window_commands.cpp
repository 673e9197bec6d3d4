// The main window's single-shot commands: override, probe, the driver
// library's own dialogs, board information, firmware update and the Basic
// program's editor and stop.

#include "main_window.h"

#include "ui_main_window.h"

#include "board/basic_console.h"
#include "board/board_information.h"
#include "board/driver_binding.h"
#include "board/driver_choice.h"
#include "board/entry_points.h"
#include "support/message_service.h"
#include "support/poll_flags.h"
#include "ui/about_box.h"
#include "ui/left_control_key.h"
#include "ui/driver_choice_dialog.h"
#include "ui/driver_config_window.h"
#include "ui/eeprom_editor.h"
#include "ui/journal_window.h"
#include "ui/parameters_window.h"
#include "ui/user_memory_logger.h"
#include "ui/user_guide.h"
#include "ui/user_memory_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>

namespace {

// The override moves in steps of 5 percent between 5 and 250: from the 100 it starts at, 19
// presses of the minus button reach 5 and 30 presses of the plus button reach 250.
constexpr int32_t kOverrideStep = 5;
constexpr int32_t kOverrideMinimum = 5;
constexpr int32_t kOverrideMaximum = 250;
// The only argument of the library's user EEPROM dialog call.
constexpr int32_t kUserEepromDialogSize = 100;

} // namespace

// Ties the override buttons, the probe button and the menu entries that open the library's dialogs
// to their slots; nothing reaches the board until one of them is used.
void TFormMain::connectCommandHandlers()
{
    connect(ui->ButtonOverrideMoins, &QPushButton::clicked, this, &TFormMain::lowerOverride);
    connect(ui->ButtonOverridePlus, &QPushButton::clicked, this, &TFormMain::raiseOverride);
    connect(ui->ButtonGetOverride, &QPushButton::clicked, this, &TFormMain::readOverride);
    connect(ui->ButtonProbe, &QPushButton::clicked, this, &TFormMain::startProbe);
    connect(ui->ParamtresOrbalink1, &QAction::triggered, this, &TFormMain::openParameters);
    connect(ui->EditeurMBBitUtilisateur1, &QAction::triggered, this, &TFormMain::openUserMbBitEditor);
    connect(ui->EditeurEEPROMUtilisateur1, &QAction::triggered, this, &TFormMain::openUserEepromEditor);
    connect(ui->EditeurEEPROM1, &QAction::triggered, this, &TFormMain::openEepromEditor);
    connect(ui->InterpreteurlanguageBasic1, &QAction::triggered, this, &TFormMain::openBasicConsole);
    connect(ui->MisejourFirmware1, &QAction::triggered, this, &TFormMain::startFirmwareUpdate);
    connect(ui->Informationscarte2, &QAction::triggered, this, &TFormMain::showBoardInformation);
    connect(ui->ArrtprogrammeBasic1, &QAction::triggered, this, &TFormMain::stopBasicProgram);
}

// The literal percent comes from the doubled sign, so 100 shows as "100%".
void TFormMain::showOverride()
{
    ui->OverrideValue->setText(QString::asprintf("%d%%", overridePercent_));
}

// The value is lowered before the call and kept whether or not the board takes it, so a refused
// call still shows the new value, with a message naming the button.
void TFormMain::lowerOverride()
{
    if (overridePercent_ <= kOverrideMinimum)
        return;
    overridePercent_ -= kOverrideStep;
    if (board::driverCall(_ORBA_SetOverrideValue, overridePercent_) == 0)
        support::showMessage(QStringLiteral("Error SendReceivePacket ButtonOverrideMoinsClick"),
                             QStringLiteral("Error"));
    showOverride();
}

// Mirrors lowerOverride: from 245 a press gives 250, and at 250 further presses do nothing, not
// even a call.
void TFormMain::raiseOverride()
{
    if (overridePercent_ >= kOverrideMaximum)
        return;
    overridePercent_ += kOverrideStep;
    if (board::driverCall(_ORBA_SetOverrideValue, overridePercent_) == 0)
        support::showMessage(QStringLiteral("Error SendReceivePacket ButtonOverridePlusClick"),
                             QStringLiteral("Error"));
    showOverride();
}

// The board writes straight into overridePercent_, which later presses of plus and minus then step
// from; the field is repainted whether or not the read succeeded.
void TFormMain::readOverride()
{
    if (board::driverCall(_ORBA_GetOverrideValue, &overridePercent_) == 0)
        support::showMessage(QStringLiteral("Error SendReceivePacket ButtonGetOverrideClick"), QStringLiteral("Error"));
    showOverride();
}

// Reads every probe setting from the tab and sends them in one call; any edit that holds no
// integer ends the click before anything is sent.
void TFormMain::startProbe()
{
    const QRadioButton* const axes[5] = {ui->RadioButtonProbeX, ui->RadioButtonProbeY, ui->RadioButtonProbeZ,
                                         ui->RadioButtonProbeA, ui->RadioButtonProbeB};
    int32_t axisMask = 0;
    // The loop stops at the first checked axis, whose bit it keeps: Z gives 1 << 2 = 4, and with
    // no axis checked the mask stays 0.
    for (int axis = 0; axis < 5 && axisMask == 0; ++axis)
        axisMask = axes[axis]->isChecked() ? 1 << axis : 0;
    // Plus gives 1, minus gives -1, and neither checked gives 0.
    const int32_t direction = ui->RadioButtonProbeSensP->isChecked()   ? 1
                              : ui->RadioButtonProbeSensM->isChecked() ? -1
                                                                       : 0;
    const std::optional<int32_t> input = editInteger(ui->EditProbeNoIn);
    if (!input)
        return;
    // NC gives 0, NO gives 1, and neither checked gives 2.
    const int32_t contact = ui->RadioButtonProbeNC->isChecked() ? 0 : ui->RadioButtonProbeNO->isChecked() ? 1 : 2;
    // The five motion values in the order the probe call takes them after the contact.
    const QLineEdit* const motionEdits[5] = {ui->EditProbeMaxi, ui->EditProbeSpeed, ui->EditProbeFStart,
                                             ui->EditProbeAccel, ui->EditProbeDecel};
    int32_t motion[5] = {};
    for (int i = 0; i < 5; ++i) {
        const std::optional<int32_t> value = editInteger(motionEdits[i]);
        if (!value)
            return;
        motion[i] = *value;
    }
    // A stop the board refused earlier goes out first, so it is not left waiting behind the probe.
    poll_.sendPendingStops();
    // Only a probe the board took has a result to wait for: a refused one
    // would be reported as a result of 0 pulses.
    if (board::driverCall(_ORBA_Probe, axisMask, direction, *input, contact, motion[0], motion[1], motion[2], motion[3],
                          motion[4]) == 1)
        ProbePending = 1;
    else
        support::showMessage(QStringLiteral("Error SendReceivePacket ButtonProbeClick"), QStringLiteral("Error"));
}

// leftControl_ starts null, so this must not run before it has been set.
bool TFormMain::controlKeyDown() const
{
    return leftControl_->isDown();
}

// Wires the window menus. The user guide is added here, in code, with the platform's help
// shortcut.
void TFormMain::connectWindowHandlers()
{
    connect(ui->Mmoiresutilisateur1, &QAction::triggered, this, &TFormMain::openUserMemory);
    connect(ui->LogUserMemory, &QAction::triggered, this, &TFormMain::openUserMemoryLogger);
    connect(ui->Aproposde1, &QAction::triggered, this, &TFormMain::showAbout);
    // The user guide installed with the program, first in "?".
    auto* guide = new QAction(QStringLiteral("Guide d'utilisation"), this);
    guide->setObjectName(QStringLiteral("GuideUtilisation1"));
    guide->setShortcut(QKeySequence::HelpContents);
    // Inserted before "About", which puts it ahead of that entry in the same menu.
    ui->Aide1->insertAction(ui->Aproposde1, guide);
    connect(guide, &QAction::triggered, this, [this] { ui::showUserGuide(this); });
    connect(ui->ConfigurationDriver1, &QAction::triggered, this, &TFormMain::openDriverConfiguration);
    connect(ui->JournalDriver1, &QAction::triggered, this, &TFormMain::openCallJournal);
    connect(ui->PiloteCarte1, &QAction::triggered, this, &TFormMain::openDriverChoice);
    // Queued: a script run from inside the menu's own mouse release would
    // keep the menu's hold on the mouse, and no click (not even "Stop &&
    // Lock") would reach the window while it runs.
    connect(
        ui->Script11, &QAction::triggered, this, [this] { LancementScript("Script1"); }, Qt::QueuedConnection);
    connect(
        ui->Script21, &QAction::triggered, this, [this] { LancementScript("Script2"); }, Qt::QueuedConnection);
    connect(
        ui->Script31, &QAction::triggered, this, [this] { LancementScript("Script3"); }, Qt::QueuedConnection);
}

// Only stores the pointers, without taking ownership; any that stays null makes its menu entry do
// nothing, because showModeless ignores null.
void TFormMain::attachEditors(TFormParametersArray* parameters, TFormEEPROMEditor* eeprom, TFormUserMemory* userMemory,
                              TORBADriveCfg* driverConfiguration)
{
    parametersWindow_ = parameters;
    eepromEditor_ = eeprom;
    userMemoryWindow_ = userMemory;
    driverConfigurationWindow_ = driverConfiguration;
}

namespace {

// Choosing a window again brings the one that exists to the front: shown, raised above the others
// and given the keyboard.
void showModeless(QWidget* window)
{
    if (window == nullptr)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

// With the left Control key held, the program's own parameters window opens; otherwise it is the
// library's dialog.
void TFormMain::openParameters()
{
    if (controlKeyDown())
        showModeless(parametersWindow_);
    else
        board::driverCall(_ORBA_ParametersDlg, 1, 1, 1, "");
}

void TFormMain::openUserMemory()
{
    showModeless(userMemoryWindow_);
}

void TFormMain::openUserMemoryLogger()
{
    // Each choice opens another logger, owned by nobody; it deletes itself on close.
    (new TLogUserMemory())->show();
}

// Modal, and on the stack: it is destroyed when exec returns.
void TFormMain::showAbout()
{
    TAboutBox about(this);
    about.exec();
}

void TFormMain::openDriverConfiguration()
{
    showModeless(driverConfigurationWindow_);
}

// Made on first use with the main window as parent, so later choices reuse it and Qt deletes it
// with the main window.
void TFormMain::openCallJournal()
{
    if (journalWindow_ == nullptr)
        journalWindow_ = new TFormJournal(this);
    showModeless(journalWindow_);
}

// Looked up among the window's direct children, so the menu and the start-up prompt share one
// dialog instead of stacking copies.
void TFormMain::openDriverChoice()
{
    auto* dialog = findChild<TFormDriverChoice*>(QString(), Qt::FindDirectChildrenOnly);
    if (dialog == nullptr)
        dialog = new TFormDriverChoice(this);
    showModeless(dialog);
}

// The corner label is made on the first call and found again through the menu bar's corner
// afterwards. There are three cases: a loaded library shows its description, with the routed
// helper in brackets when there is one; no library and no choice shows "aucun"; a choice that
// failed to load shows "non chargé" and names that choice in the tip.
void TFormMain::showDriverInUse()
{
    auto* label = qobject_cast<QLabel*>(menuBar()->cornerWidget(Qt::TopRightCorner));
    if (label == nullptr) {
        label = new QLabel(menuBar());
        label->setObjectName(QStringLiteral("LabelDriver"));
        label->setContentsMargins(4, 0, 6, 0);
        menuBar()->setCornerWidget(label, Qt::TopRightCorner);
    }
    // A driver is named as in use only once it is loaded.
    const board::DriverChoice choice = board::driverChoice();
    QString text;
    QString tip;
    if (board::isDriverLibraryLoaded()) {
        text = board::driverDescription(choice);
        // A description "D" with the helper "H" reads "D (H)".
        if (!board::routedHelper().isEmpty())
            text += QStringLiteral(" (%1)").arg(board::routedHelper());
        tip = QStringLiteral("Pilote de la carte : %1").arg(text);
    } else if (choice.origin == board::DriverOrigin::Default) {
        text = QStringLiteral("aucun");
        tip = QStringLiteral("Aucun pilote n'est encore choisi : Utilitaires > Pilote de la carte...");
    } else {
        text = QStringLiteral("non chargé");
        tip = QStringLiteral("Le pilote choisi (%1) n'a pas pu être chargé : Utilitaires > Pilote de la carte...")
                  .arg(board::driverDescription(choice));
    }
    label->setToolTip(tip);
    // The path's end (the library's name) is what tells drivers apart.
    label->setText(label->fontMetrics().elidedText(QStringLiteral("Pilote : %1").arg(text), Qt::ElideLeft, 300));
}

// The zero-delay single shot opens the dialog from the event loop, after the caller has returned.
void TFormMain::askForDriverWhenNoneChosen()
{
    // A first start: the choice comes before anything else, instead of an error.
    if (!board::isDriverLibraryLoaded() && board::driverChoice().origin == board::DriverOrigin::Default)
        QTimer::singleShot(0, this, &TFormMain::openDriverChoice);
}

// The named function of the script is run by scriptHost_; the three Script menu entries reach this
// only through queued connections.
void TFormMain::LancementScript(const char* functionName)
{
    scriptHost_.launch(functionName);
}

// The library's own dialogs run through driverCall, and their results are not looked at.
void TFormMain::openUserMbBitEditor()
{
    board::driverCall(_ORBA_UserMBBitDlg);
}

void TFormMain::openUserEepromEditor()
{
    board::driverCall(_ORBA_UserEEPROMDlg, kUserEepromDialogSize);
}

// Same rule as openParameters: Control held opens the program's EEPROM editor, otherwise the
// library's editor.
void TFormMain::openEepromEditor()
{
    if (controlKeyDown())
        showModeless(eepromEditor_);
    else
        board::driverCall(_ORBA_ReceipeEditorDlg);
}

void TFormMain::openBasicConsole()
{
    board::driverCall(_ORBA_BasicControlDlg);
}

// The switch is sent only after Yes; No or a dismissed question sends nothing.
void TFormMain::startFirmwareUpdate()
{
    const support::MessageAnswer answer = support::showMessage(
        QStringLiteral("Confirmez-vous le lancement de la séquence de mise à jour du Firmware ?"),
        QStringLiteral("Confirmation"), support::MessageButtons::YesNo, support::MessageIcon::Question);
    if (answer == support::MessageAnswer::Yes)
        board::driverCall(_ORBA_SwitchToBootLoaderMode, ORBA2_BOOTLOADER_CODE);
}

// The record is read in every case. The message then depends first on whether a library is loaded,
// then on whether the board answered, and only then shows the record's text.
void TFormMain::showBoardInformation()
{
    const board::BoardInformation information = board::readBoardInformation();
    // Without a board the record is all zeros: say why instead.
    if (!board::isDriverLibraryLoaded())
        support::showMessage(QStringLiteral("Aucun pilote n'est chargé : pas de carte à interroger. Le pilote se "
                                            "choisit par Utilitaires > Pilote de la carte..."),
                             QStringLiteral("Information"));
    else if (!information.answered)
        support::showMessage(QStringLiteral("Aucune carte ne répond : ses informations ne peuvent pas être lues."),
                             QStringLiteral("Information"));
    else
        support::showMessage(information.text, QStringLiteral("Information"));
    // Nothing the program does leaves the poll suspended here (start-up and
    // the EEPROM editor each undo their own suspension); the release stays so
    // that this menu resumes the poll whatever suspended it, as it always has.
    PollSuspended = 0;
}

// Sends the single stop byte on the Basic console's channel; what the send returns is not checked
// here.
void TFormMain::stopBasicProgram()
{
    const uint8_t stop = board::kBasicStopByte;
    board::SendToBasicConsole(&stop, 1);
}
