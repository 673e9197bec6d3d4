// The main window's motion commands: the jog pad, the test moves, homing,
// "Stop && Lock" and "UnLock". Each sends one command; the poll shows the result.

#include "main_window.h"

#include "ui_main_window.h"

#include "board/call_journal.h"
#include "board/entry_points.h"
#include "board/jog.h"
#include "keyboard_jog.h"
#include "support/clock.h"
#include "support/exchange.h"
#include "support/int_text.h"
#include "support/message_service.h"
#include "support/poll_flags.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

#include <optional>

namespace {

constexpr int32_t kUnlockMask = 0x8380;
constexpr int32_t kAsyncStartSpeed = 100;
constexpr int32_t kAsyncAcceleration = 50;
constexpr int32_t kAsyncDeceleration = 50;
// How long a jog's slow stop is given before axes it moved that still move
// with nothing held count as a runaway.
constexpr uint32_t kJogStopGraceMs = 200;

// What a pressed jog button looks like from then on.
const char* const kPressedJogStyle = "QToolButton { background-color: rgb(190, 215, 245); }";

} // namespace

void TFormMain::connectMotionHandlers()
{
    for (QToolButton* button : jogButtons())
        button->installEventFilter(this);
    connect(ui->ButtonGoMove, &QPushButton::clicked, this, &TFormMain::ButtonGoMoveClick);
    connect(ui->Button3, &QPushButton::clicked, this, &TFormMain::Button3Click);
    connect(ui->ButtonStop, &QPushButton::clicked, this, &TFormMain::ButtonStopClick);
    connect(ui->ButtonUnlock, &QPushButton::clicked, this, &TFormMain::ButtonUnlockClick);
    connectKeyboardJog();
}

QList<QToolButton*> TFormMain::jogButtons() const
{
    return {ui->AdvToolButton1,  ui->AdvToolButton3,  ui->AdvToolButton4,  ui->AdvToolButton5,  ui->AdvToolButton6,
            ui->AdvToolButton7,  ui->AdvToolButton8,  ui->AdvToolButton9,  ui->AdvToolButton10, ui->AdvToolButton11,
            ui->AdvToolButton12, ui->AdvToolButton13, ui->AdvToolButton14, ui->AdvToolButton15};
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<QToolButton*>(watched);
    if (button == nullptr)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    // Any mouse button jogs, so the press and release are taken before the
    // button's own left-button handling.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        AdvToolButtonManualMoveMouseDown(button);
        break;
    case QEvent::MouseButtonRelease:
        AdvToolButtonManualMoveMouseUp(button);
        break;
    // Space holds a button reached with Tab as the mouse does; the
    // button's own Space handling would only show it down.
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
            break;
        // A repeat, marked or not (X11 sends a held key's presses alone
        // once asked to), moves nothing.
        if (key->isAutoRepeat())
            return true;
        if (event->type() == QEvent::KeyRelease) {
            spaceHeldJog_ = nullptr;
            AdvToolButtonManualMoveMouseUp(button);
        } else if (spaceHeldJog_ != button) {
            spaceHeldJog_ = button;
            AdvToolButtonManualMoveMouseDown(button);
        }
        return true;
    }
    // A held button that can no longer be released by the user.
    case QEvent::Hide:
    case QEvent::EnabledChange:
        if (button == heldJog_ && (!button->isVisible() || !button->isEnabled()))
            endHeldJog();
        break;
    // Space's release goes wherever the focus went.
    case QEvent::FocusOut:
        if (button == spaceHeldJog_)
            spaceHeldJog_ = nullptr;
        if (button == heldJog_)
            endHeldJog();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormMain::AdvToolButtonManualMoveMouseDown(QToolButton* button)
{
    // A second button pressed while one is held, or while keys jog: the
    // first jog ends first.
    keyboardJog_->releaseAll();
    if (heldJog_ != nullptr && heldJog_ != button)
        endButtonJog();
    board::JogMove jog = board::jogMoveForTag(button->property("tag").toInt());
    button->setStyleSheet(QString::fromLatin1(kPressedJogStyle));
    poll_.sendPendingStops();
    // A step's move ends by itself: its release has nothing to stop.
    bool sent = false;
    if (const int32_t step = jogStep(); step > 0) {
        jog = board::jogMoveFor(board::directionOf(jog), step);
        sent = sendJogMove(jog);
    } else {
        heldJog_ = button;
        sent = sendHeldJogMove(jog);
    }
    // A refused jog's box takes the release: the box observer sends its stop.
    if (!sent)
        support::showMessage(QStringLiteral("Error SendReceivePacket ButtonXMYPMouseDown"), QStringLiteral("Error"));
}

bool TFormMain::sendJogMove(const board::JogMove& jog)
{
    const auto& d = jog.distances;
    return board::driverCall(_ORBA_MoveProfileRelBuf, ui->TrackBarSpeed->value(), d[0], d[1], d[2], d[3], d[4], 0) == 1;
}

bool TFormMain::sendHeldJogMove(const board::JogMove& jog)
{
    int32_t status = 0;
    jogMayWait_ = board::driverCall(_ORBA_GetBoardStatus, static_cast<int32_t>(SEL_STATUS), &status) == 0 ||
                  !board::startsAtOnce(static_cast<uint32_t>(status), jog.stopMask);
    const bool sent = sendJogMove(jog);
    if (sent)
        jogAxes_ |= jog.stopMask;
    jogCallsEnd_ = board::journal().end();
    return sent;
}

void TFormMain::watchJog(uint32_t status)
{
    if (jogAxes_ == 0)
        return;
    if (board::startsAtOnce(status, jogAxes_)) {
        jogAxes_ = 0;
        return;
    }
    const bool held = heldJog_ != nullptr || (keyboardJog_ != nullptr && keyboardJog_->jogging());
    if (held || support::tickCount() - jogStoppedAt_ < kJogStopGraceMs)
        return;
    // What moves now may be another command's, sent since the jog ended.
    const bool ours = !board::motionCalledSince(board::journal(), jogCallsEnd_);
    jogAxes_ = 0;
    if (ours)
        sendStop(board::StopCommand::SlowStopAllAndClear);
}

void TFormMain::AdvToolButtonManualMoveMouseUp(QToolButton* button)
{
    // The stop of a jog that already lost its release went out then.
    if (button == heldJog_)
        endButtonJog();
}

void TFormMain::endHeldJog()
{
    if (keyboardJog_ != nullptr)
        keyboardJog_->releaseAll();
    endButtonJog();
}

void TFormMain::endButtonJog()
{
    QToolButton* const button = heldJog_;
    if (button == nullptr)
        return;
    heldJog_ = nullptr;
    sendJogStop(board::jogMoveForTag(button->property("tag").toInt()).stopMask);
}

void TFormMain::sendJogStop(int32_t mask)
{
    // A slow stop of the axes ends the running move only: a jog's move that
    // may still wait behind another one is cleared with the buffer.
    if (static_cast<uint32_t>(poll_.identity().boardVersion) > 200 && !jogMayWait_)
        sendStop(board::StopCommand::SlowStopMotors, mask);
    else
        sendStop(board::StopCommand::SlowStopAllAndClear);
    jogMayWait_ = false;
    jogStoppedAt_ = support::tickCount();
    jogCallsEnd_ = board::journal().end();
}

void TFormMain::sendStop(board::StopCommand command, int32_t mask)
{
    if (poll_.sendStop(command, mask))
        return;
    switch (command) {
    case board::StopCommand::SlowStopMotors:
        reportRefusedStop(QStringLiteral("_ORBA_SlowStopMotors(%1)").arg(mask));
        break;
    case board::StopCommand::SlowStopAllAndClear:
        reportRefusedStop(QStringLiteral("_ORBA_SlowStopAllAndClear"));
        break;
    case board::StopCommand::StopMotorsAllAndClear:
        reportRefusedStop(QStringLiteral("_ORBA_StopMotorsAllAndClear"));
        break;
    }
}

void TFormMain::reportRefusedStop(const QString& call)
{
    // Told after the current event: the refusal may come from a box that
    // is just opening, which must not open another one inside itself.
    QTimer::singleShot(0, this, [call] {
        support::showMessage(QStringLiteral("La carte a refusé l'arrêt %1 : les axes peuvent être encore en "
                                            "mouvement. L'arrêt sera renvoyé dès que la liaison reviendra.")
                                 .arg(call),
                             QStringLiteral("Error"));
    });
}

std::optional<int32_t> TFormMain::editInteger(const QLineEdit* edit) const
{
    const std::optional<int32_t> value = support::parseInt32(edit->text());
    if (!value)
        support::showMessage(QStringLiteral("''%1'' n'est pas une valeur entière valide").arg(edit->text()),
                             QApplication::applicationName(), support::MessageButtons::Ok, support::MessageIcon::Error);
    return value;
}

void TFormMain::ButtonGoMoveClick()
{
    const QCheckBox* const boxes[5] = {ui->CheckBoxXMove, ui->CheckBoxYMove, ui->CheckBoxZMove, ui->CheckBoxAMove,
                                       ui->CheckBoxBMove};
    const QLineEdit* const edits[5] = {ui->EditXMove, ui->EditYMove, ui->EditZMove, ui->EditAMove, ui->EditBMove};
    int32_t mask = 0;
    int32_t values[5] = {0, 0, 0, 0, 0};
    int lastAxis = -1;
    for (int axis = 0; axis < 5; ++axis) {
        if (boxes[axis]->isChecked()) {
            mask |= 1 << axis;
            lastAxis = axis;
        }
    }
    if (mask == 0)
        return;
    for (int axis = 0; axis < 5; ++axis) {
        if ((mask & (1 << axis)) == 0)
            continue;
        const std::optional<int32_t> value = editInteger(edits[axis]);
        if (!value)
            return;
        values[axis] = *value;
    }
    const std::optional<int32_t> speed = editInteger(ui->EditSpeed);
    if (!speed)
        return;

    poll_.sendPendingStops();
    const int32_t* v = values;
    if (ui->RadioButtonProfAbs->isChecked())
        board::driverCall(_ORBA_MoveProfileAbsBuf, mask, *speed, v[0], v[1], v[2], v[3], v[4], 0);
    else if (ui->RadioButtonProfRel->isChecked())
        board::driverCall(_ORBA_MoveProfileRelBuf, *speed, v[0], v[1], v[2], v[3], v[4], 0);
    else if (ui->RadioButtonConstRel->isChecked())
        board::driverCall(_ORBA_MoveSpeedAbsBuf, mask, *speed, v[0], v[1], v[2], v[3], v[4], 0);
    else if (ui->RadioButtonAsync->isChecked())
        board::driverCall(_ORBA_MoveProfileAbsAsync, 1 << lastAxis, kAsyncStartSpeed, kAsyncAcceleration, *speed,
                          kAsyncDeceleration, values[lastAxis]);
}

void TFormMain::Button3Click()
{
    const QCheckBox* const boxes[5] = {ui->CheckBoxOMX, ui->CheckBoxOMY, ui->CheckBoxOMZ, ui->CheckBoxOMA,
                                       ui->CheckBoxOMB};
    int32_t mask = 0;
    for (int axis = 0; axis < 5; ++axis)
        mask |= boxes[axis]->isChecked() ? 1 << axis : 0;
    poll_.sendPendingStops();
    if (board::driverCall(_ORBA_MachineHome, mask, 16000, 0x7FFFFFFF, 20000, 0x7FFFFFFF, 0x7FFFFFFF) == 0)
        support::showMessage(QStringLiteral("Error SendReceivePacket Button3Click"), QStringLiteral("Error"));
}

void TFormMain::ButtonStopClick()
{
    // This stop covers a held jog's: its release has nothing left to send.
    heldJog_ = nullptr;
    jogMayWait_ = false;
    jogAxes_ = 0;
    sendStop(board::StopCommand::StopMotorsAllAndClear);
    // A probe stopped before its contact has no result: the board's would
    // be an earlier probe's.
    ProbePending = 0;
    scriptHost_.stopLaunch();
    support::stopExchanges();
}

void TFormMain::ButtonUnlockClick()
{
    board::driverCall(_ORBA_ErrorReset, kUnlockMask);
}
