// The main window by keyboard: the jog keys and the jog's step on the tab
// "Manuel", and the order in which Tab goes through the controls.

#include "main_window.h"

#include "ui_main_window.h"

#include "stop_input.h"
#include "keyboard_jog.h"
#include "run_gate.h"
#include "support/message_service.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QShortcut>
#include <QToolButton>

#include <iterator>

namespace {

constexpr int32_t kJogSteps[] = {1, 10, 100, 1000, 10000};

// Whether a pad button stands for (part of) the held direction: a button of
// the X/Y ring for the held X and Y together, a column's button for its axis.
bool padButtonShows(const board::JogDirection& button, const board::JogDirection& held)
{
    const bool ring = button[0] != 0 || button[1] != 0;
    for (size_t axis = 0; axis < button.size(); ++axis) {
        const bool counts = ring ? axis < 2 : button[axis] != 0;
        if (counts && button[axis] != held[axis])
            return false;
    }
    return true;
}

} // namespace

void TFormMain::connectKeyboardJog()
{
    ui->ComboBoxPas->addItem(QStringLiteral("Continu"), 0);
    for (const int32_t step : kJogSteps)
        ui->ComboBoxPas->addItem(QString::number(step), step);

    keyboardJog_ = new ui::KeyboardJog({[this] { return keyboardMayJog(); }, [this] { return jogStep(); },
                                        [this](const board::JogMove& jog) { sendKeyboardJog(jog); },
                                        [this](int32_t mask) { sendJogStop(mask); },
                                        [this](const board::JogDirection& held) { showKeyboardJog(held); }},
                                       this);
    // The jog keys come through the program's one key path, where Escape
    // goes first and a release is seen wherever the focus went.
    stopInput_->setKeyHandler([this](QObject*, QKeyEvent* key) { return keyboardJog_->keyEvent(key); });

    for (QToolButton* button : jogButtons()) {
        const board::JogDirection direction = board::directionOf(board::jogMoveForTag(button->property("tag").toInt()));
        button->setToolTip(QStringLiteral("Jog clavier : %1").arg(ui::KeyboardJog::keyNames(direction)));
    }

    // Whatever takes the keys away from the jog ends the jog they hold.
    connect(ui->CheckBoxJogClavier, &QCheckBox::toggled, keyboardJog_, &ui::KeyboardJog::reconsider);
    connect(ui->PageControl1, &QTabWidget::currentChanged, keyboardJog_, &ui::KeyboardJog::reconsider);
    connect(qApp, &QApplication::focusChanged, keyboardJog_, &ui::KeyboardJog::reconsider);
    // The keys jog at the speed they started with: the speed moved by the
    // mouse ends their jog rather than leaving it at a speed not shown.
    connect(ui->TrackBarSpeed, &QAbstractSlider::actionTriggered, keyboardJog_, &ui::KeyboardJog::releaseAll);
    connect(ui->ComboBoxPas, &QComboBox::currentIndexChanged, this, [this] {
        keyboardJog_->stepChanged();
        endButtonJog();
    });
    // This stop covers the keys' jog: their release has nothing left to stop.
    connect(ui->ButtonStop, &QPushButton::clicked, keyboardJog_, &ui::KeyboardJog::forget);

    // Reading order on the tab: the pad row by row, then the speed, the
    // step and the keys' switch.
    QWidget* const order[] = {ui->AdvToolButton6,    ui->AdvToolButton4,  ui->AdvToolButton9, ui->AdvToolButton10,
                              ui->AdvToolButton11,   ui->AdvToolButton12, ui->AdvToolButton5, ui->AdvToolButton1,
                              ui->AdvToolButton7,    ui->AdvToolButton3,  ui->AdvToolButton8, ui->AdvToolButton13,
                              ui->AdvToolButton14,   ui->AdvToolButton15, ui->TrackBarSpeed,  ui->ComboBoxPas,
                              ui->CheckBoxJogClavier};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

int32_t TFormMain::jogStep() const
{
    return ui->ComboBoxPas->currentData().toInt();
}

bool TFormMain::setJogStep(int32_t pulses)
{
    const int index = ui->ComboBoxPas->findData(pulses);
    if (index < 0)
        return false;
    ui->ComboBoxPas->setCurrentIndex(index);
    return true;
}

bool TFormMain::keyboardMayJog() const
{
    if (released_ || !ui->CheckBoxJogClavier->isChecked() || (runGate_ != nullptr && runGate_->runUnderWay()))
        return false;
    if (!isVisible() || !isActiveWindow() || QApplication::activePopupWidget() != nullptr)
        return false;
    if (ui->PageControl1->currentWidget() != ui->TabSheetManuel)
        return false;
    // A grid keeps its arrow keys, to move between its cells.
    return qobject_cast<const QAbstractItemView*>(QApplication::focusWidget()) == nullptr;
}

void TFormMain::sendKeyboardJog(const board::JogMove& jog)
{
    // Never a move queued behind a button's jog.
    endButtonJog();
    poll_.sendPendingStops();
    if (!(jogStep() > 0 ? sendJogMove(jog) : sendHeldJogMove(jog)))
        support::showMessage(QStringLiteral("La carte a refusé le jog clavier (_ORBA_MoveProfileRelBuf)."),
                             QStringLiteral("Error"));
}

void TFormMain::showKeyboardJog(const board::JogDirection& held)
{
    const bool any = held != board::JogDirection{};
    for (QToolButton* button : jogButtons()) {
        const board::JogDirection own = board::directionOf(board::jogMoveForTag(button->property("tag").toInt()));
        button->setDown(any && padButtonShows(own, held));
    }
}
