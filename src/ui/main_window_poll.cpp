// The main window's 25 ms poll: the tick runs the board's poll cycle
// (board/poll_cycle.h) and paints what it read, in the order it reads it.

#include "main_window.h"

#include "ui_main_window.h"

#include "input_first.h"
#include "support/ending.h"
#include "support/message_service.h"
#include "support/poll_flags.h"
#include "support/regional.h"
#include "tick_timer.h"

#include <QLabel>
#include <QTimer>

// Each tick returns at once while PollSuspended is nonzero, after the window is released, or once
// the program is ending. Otherwise poll_.tick runs one cycle and calls this window's show methods
// with what it reads.
void TFormMain::Timer1Timer()
{
    if (PollSuspended != 0 || released_ || support::isEnding())
        return;
    // tick and inputFirst are held for the whole cycle and are destroyed, in reverse order, only
    // after poll_.tick returns.
    const ui::TickScope tick(Timer1);
    const ui::InputFirst inputFirst;
    poll_.tick(*this);
}

// An empty timerHook_ is skipped, so a window with no hook set reads the status with nothing run
// first.
void TFormMain::beforeStatusRead()
{
    if (timerHook_)
        timerHook_();
}

void TFormMain::showLink(bool up)
{
    ui->PanelNoConnect->setVisible(!up);
}

// The keyboard matrix and encoder labels show only when isExtendedBoard accepts this board version
// and firmware minor; otherwise both stay hidden while the poll still fills their text.
void TFormMain::showIdentity(const board::BoardIdentity& identity)
{
    // The window's own copy, for whoever reads it from outside.
    FirmwareMinor = identity.firmwareMinor;
    BoardVersion = identity.boardVersion;
    const bool extended = board::isExtendedBoard(identity.boardVersion, identity.firmwareMinor);
    ui->Matrix->setVisible(extended);
    ui->LabelEncodeur->setVisible(extended);
}

void TFormMain::showStatus(const board::PolledStatus& polled)
{
    // watchJog runs on every status read, before anything is painted. It forgets the jog's axes
    // once startsAtOnce holds. It sends a slow stop when the axes a jog moved still move 200 ms
    // after it ended, with no button or key held and no motion command sent since.
    watchJog(polled.status);
    ui->CheckBoxOverrideOnOff->setChecked((polled.status & board::STATUS_OVERRIDE_ON) != 0);
    ui->LabelBufferSize->setText(QString::asprintf("%d records free", polled.freeRecords));

    // Status panels 0 to 4 take the X, Y, Z, A and B positions in that order; panel 5 repeats the
    // free record count.
    static const char* const kAxisFormats[5] = {"X = %d", "Y = %d", "Z = %d", "A = %d", "B = %d"};
    for (int axis = 0; axis < 5; ++axis)
        showInStatusPanel(axis, QString::asprintf(kAxisFormats[axis], polled.positions[axis]));
    showInStatusPanel(5, QString::asprintf("Buf = %d", polled.freeRecords));

    // The keyboard word shows in upper-case hex: a value of 26 reads "Clavier = 1A".
    ui->Matrix->setText(QString::asprintf("Clavier = %X", static_cast<unsigned>(polled.keyboard)));
    ui->LabelEncodeur->setText(QString::asprintf("Codeur = %d", polled.encoder));

    QLabel* const analogLabels[4] = {ui->LabelAnalog1, ui->LabelAnalog2, ui->LabelAnalog3, ui->LabelAnalog4};
    QProgressBar* const analogBars[4] = {ui->ProgressBarAIN1, ui->ProgressBarAIN2, ui->ProgressBarAIN3,
                                         ui->ProgressBarAIN4};
    // Each input's label shows the raw count followed by its voltage from formatAnalogVolts, while
    // its bar takes the raw count unchanged.
    for (int input = 0; input < 4; ++input) {
        const int32_t raw = polled.analogInputs[input];
        analogLabels[input]->setText(QString::asprintf("%d - ", raw) + support::formatAnalogVolts(raw) +
                                     QLatin1Char('V'));
        analogBars[input]->setValue(raw);
    }
}

void TFormMain::showInputsOutputs(const board::PolledStatus& polled, uint32_t outputs,
                                  const std::optional<board::ForcingWords>& forcing)
{
    // When a cycle brings no forcing words, ShowForcing is skipped and only the states and status
    // are refreshed.
    if (forcing)
        ui->FrameIODisplayLocal1->ShowForcing((*forcing)[0], (*forcing)[1]);
    ui->FrameIODisplayLocal1->ShowStates(polled.inputs, outputs);
    ui->FrameStatus1->UpdateStatus(polled.status, polled.extStatus);
    ui->ImageLocked->setVisible((polled.status & board::STATUS_LOCKED) != 0);
}

void TFormMain::showProbeOutcome(const board::ProbeOutcome& outcome)
{
    switch (outcome.kind) {
    case board::ProbeOutcome::Kind::Error:
        support::showMessage(QStringLiteral("Error during probe operation"), QStringLiteral("Error"));
        break;
    case board::ProbeOutcome::Kind::Result:
        support::showMessage(QString::asprintf("Probe result = %d pulses ", outcome.pulses),
                             QStringLiteral("Probe result"));
        break;
    case board::ProbeOutcome::Kind::ResultUnread:
        support::showMessage(QStringLiteral("Error during Probe result read"), QStringLiteral("Error"));
        break;
    }
}

// Either analog output may be missing from a cycle; a missing one leaves its track bar where it
// was.
void TFormMain::showAnalogOutputs(const board::AnalogOutputs& outputs)
{
    if (outputs[0])
        ui->TrackBarAO1->setValue(*outputs[0]);
    if (outputs[1])
        ui->TrackBarAO2->setValue(*outputs[1]);
}
