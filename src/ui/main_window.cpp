#include "main_window.h"

#include "ui_main_window.h"

#include "board/connection.h"
#include "board/custom_registers.h"
#include "board/driver_binding.h"
#include "board/session_end.h"
#include "board/entry_points.h"
#include "input_first.h"
#include "left_control_key.h"
#include "pictures.h"
#include "run_gate.h"
#include "stop_input.h"
#include "keyboard_jog.h"
#include "tick_timer.h"
#include "support/clock.h"
#include "support/long_run.h"
#include "support/message_service.h"
#include "support/poll_flags.h"
#include "support/precision_timer.h"
#include "support/regional.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kReconnectSettleMs = 100;
// While the board does not answer, the poll tries to reconnect this often
// (every tick would block the window in the settling pause).
constexpr uint32_t kReconnectRetryMs = 500;
constexpr int kPollIntervalMs = 25;
constexpr int kAnalogFullScale = 1023;
constexpr int kIoGridWidth = 514;
constexpr int kIoGridRowHeight = 19;
constexpr int kClientWidth = 577;
constexpr int kClientHeight = 698;
// What a window manager's title bar may take above the window, and its
// border on each side.
constexpr int kTitleBarAllowance = 32;
constexpr int kBorderAllowance = 4;

// An analog output read back from the board moves its track bar only when it
// is a real 10-bit value; anything else would be written back to the board.
bool isAnalogOutputValue(int32_t value)
{
    return value >= 0 && value <= kAnalogFullScale;
}

} // namespace

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent), ui(new Ui::TFormMain)
{
    ui->setupUi(this);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(kPollIntervalMs);
    createStatusPanels();
    showDriverInUse();
    fitAndCentre();
    applyPictures();
    connectHandlers();
    leftControl_ = new ui::LeftControlKey(this);
    // A box takes the mouse: a jog held under it would run to its end.
    boxObserver_ = support::addBoxObserver([this] { endHeldJog(); });
    ui->FrameIODisplayLocal1->setRowHeight(kIoGridRowHeight);
    Timer1->start();
    runConstructionSequence();
}

TFormMain::~TFormMain()
{
    FormClose();
    support::removeBoxObserver(boxObserver_);
    delete ui;
}

void TFormMain::setTimerHook(std::function<void()> hook)
{
    timerHook_ = std::move(hook);
}

void TFormMain::createStatusPanels()
{
    // Six equal panels for the positions and the buffer, the last one takes
    // the rest.
    constexpr int kPanelWidth = (kClientWidth - 48) / 6;
    for (int panel = 0; panel < 7; ++panel) {
        auto* label = new QLabel(ui->StatusBar1);
        label->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(panel));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        if (panel < 6)
            label->setFixedWidth(kPanelWidth);
        ui->StatusBar1->addWidget(label, panel < 6 ? 0 : 1);
        statusPanels_[panel] = label;
    }
    ui->StatusBar1->setSizeGripEnabled(false);
}

void TFormMain::showInStatusPanel(int panel, const QString& text)
{
    QLabel* label = statusPanels_[panel];
    if (label->text() == text)
        return;
    const bool lengthChanged = label->text().size() != text.size();
    label->setText(text);
    // A long value shrinks its panel's font rather than losing digits; the
    // width is measured again only when the number of characters changes.
    if (!lengthChanged)
        return;
    QFont font = ui->StatusBar1->font();
    const int room = label->contentsRect().width() - 2 * label->margin() - 2;
    while (QFontMetrics(font).horizontalAdvance(text) > room && font.pointSizeF() > 5)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    if (font != label->font())
        label->setFont(font);
}

void TFormMain::fitAndCentre()
{
    // A fixed client area below the menu bar, as the controls are placed.
    const int height = menuBar()->sizeHint().height() + kClientHeight;
    const QScreen* screen = this->screen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    if (screen != nullptr && height + kTitleBarAllowance > area.height()) {
        // A short screen (a laptop's at 150 %): the controls scroll and the
        // status bar stays in sight, below them.
        QWidget* client = takeCentralWidget();
        client->setFixedSize(kClientWidth, kClientHeight - ui->StatusBar1->sizeHint().height());
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("ScrollClient"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(client);
        setCentralWidget(scroll);
        setFixedSize(kClientWidth + scroll->verticalScrollBar()->sizeHint().width(),
                     area.height() - kTitleBarAllowance - 2 * kBorderAllowance);
    } else {
        setFixedSize(kClientWidth, height);
    }
    if (screen != nullptr) {
        const QPoint centred = area.center() - rect().center();
        move(centred.x(), qMax(centred.y(), area.top() + kTitleBarAllowance));
    }
}

void TFormMain::applyPictures()
{
    ui->ImageLogo->setPixmap(pictures::logo(ui->ImageLogo->size()));
    ui->ImageLocked->setPixmap(pictures::padlock(ui->ImageLocked->size()));
    ui->LogoConnectionError->setPixmap(pictures::connectionError(ui->LogoConnectionError->size()));
    setWindowIcon(pictures::applicationIcon());
}

void TFormMain::connectHandlers()
{
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    // Escape stops the machine wherever the keyboard focus is, in every
    // window of the program, and the stop's click gets through everything.
    stopInput_ = new ui::StopInput(
        ui->ButtonStop,
        [this] {
            ButtonStopClick();
            // This stop covers the keys' jog: their release has nothing left to stop.
            if (keyboardJog_ != nullptr)
                keyboardJog_->forget();
        },
        this);
    connect(ui->Edition1, &QMenu::aboutToShow, this, &TFormMain::Edition1Click);
    connect(ui->TrackBarSpeed, &QSlider::valueChanged, this, &TFormMain::TrackBarSpeedChange);
    connect(ui->TrackBarAO1, &QSlider::valueChanged, this, &TFormMain::TrackBarAO1Change);
    connect(ui->TrackBarAO2, &QSlider::valueChanged, this, &TFormMain::TrackBarAO2Change);
    connect(ui->TrackBarTHCTarget, &QSlider::valueChanged, this, &TFormMain::TrackBarTHCTargetChange);
    // clicked, not toggled: only the user's click sends the state; the poll
    // mirroring the board's bit must not cancel a request still buffered.
    connect(ui->CheckBoxOverrideOnOff, &QCheckBox::clicked, this, &TFormMain::CheckBoxOverrideOnOffClick);
    connectMotionHandlers();
    connectCommandHandlers();
    connectWindowHandlers();
}

void TFormMain::runConstructionSequence()
{
    PollSuspended = 1;
    board::BindDriverLibrary();

    const bool basicAvailable = board::isPresent(_ORBA_BasicControlDlg) && board::isPresent(_ORBA_BasicControl);
    ui->InterpreteurlanguageBasic1->setEnabled(basicAvailable);
    ui->ArrtprogrammeBasic1->setEnabled(basicAvailable);

    if (!aTimer.InitTimer(true)) {
        std::fprintf(stderr, "Assertion failed: aTimer.InitTimer(TRUE), file main_window.cpp\n");
        std::abort();
    }

    // The driver must talk to the real board, never its own simulation.
    board::driverCall(_ORBA_SetSimulationMode, 0);

    ui->Scripts1->menuAction()->setVisible(QFile::exists(QStringLiteral("script.lua")));
    ui->PageControl1->setCurrentIndex(0);

    const bool connected = connectAtStartUp();
    ui->PanelNoConnect->setVisible(!connected);
    if (!connected) {
        link_ = Link::Down;
        linkAttemptAt_ = support::tickCount();
    }

    ui->LabelFrequence->setText(QString::asprintf("Frequence %d", ui->TrackBarSpeed->value()));
    readThcTarget();
    if (board::isExtendedBoard(BoardVersion, FirmwareMinor))
        readEncoderLabel();
    readAnalogOutputs();
    setProbeDefaults();

    PollSuspended = 0;

    showAnalogOutputLabel(ui->AOUTValue1, ui->TrackBarAO1->value());
    showAnalogOutputLabel(ui->AOUTValue2, ui->TrackBarAO2->value());
    runGate_ = std::make_unique<ui::RunGate>(ui->ButtonStop);
    scriptHost_.start();
    setTimerHook([this] {
        if (!ui->SuspendreTimer1->isChecked())
            scriptHost_.callTimer();
    });
    ui->FrameIODisplayLocal1->SetGridWidth(kIoGridWidth);
}

bool TFormMain::connectAtStartUp()
{
    if (!board::connectWithRetries())
        return false;
    readIdentity();
    showBoardKind();
    if (board::isExtendedBoard(BoardVersion, FirmwareMinor))
        readEncoderLabel();
    readAnalogOutputs();
    return true;
}

bool TFormMain::readIdentity()
{
    board::BoardIdentity identity;
    if (!board::readIdentity(identity))
        return false;
    FirmwareMinor = identity.firmwareMinor;
    BoardVersion = identity.boardVersion;
    return true;
}

void TFormMain::showBoardKind()
{
    const bool extended = board::isExtendedBoard(BoardVersion, FirmwareMinor);
    ui->Matrix->setVisible(extended);
    ui->LabelEncodeur->setVisible(extended);
}

void TFormMain::readEncoderLabel()
{
    int32_t encoder = 0;
    if (board::driverCall(_ORBA_GetBoardStatus, SEL_ENCODER, &encoder) == 1)
        ui->LabelEncodeur->setText(QString::asprintf("Encodeur = %d", encoder));
}

void TFormMain::readAnalogOutputs()
{
    int32_t outputs[2] = {0, 0};
    if (board::driverCall(_ORBA_GetBoardStatus, static_cast<int32_t>(board::kAnalogOutputsSelector), outputs) != 1)
        return;
    if (isAnalogOutputValue(outputs[0]))
        ui->TrackBarAO1->setValue(outputs[0]);
    if (isAnalogOutputValue(outputs[1]))
        ui->TrackBarAO2->setValue(outputs[1]);
}

void TFormMain::readThcTarget()
{
    int32_t target = 0;
    if (board::driverCall(_ORBA_GetBoardStatus, SEL_THC_TARGET, &target) == 1) {
        QSlider* bar = ui->TrackBarTHCTarget;
        bar->setValue(std::clamp(target, bar->minimum(), bar->maximum()));
    }
    ui->LabelTargetTHC->setText(QString::asprintf("Consigne THC = %d", ui->TrackBarTHCTarget->value()));
}

void TFormMain::setProbeDefaults()
{
    ui->RadioButtonProbeX->setChecked(true);
    ui->RadioButtonProbeSensM->setChecked(true);
    ui->RadioButtonProbeNC->setChecked(true);
    ui->EditProbeNoIn->setText(QStringLiteral("1"));
    ui->EditProbeMaxi->setText(QStringLiteral("100000"));
    ui->EditProbeSpeed->setText(QStringLiteral("10000"));
    ui->EditProbeFStart->setText(QStringLiteral("100"));
    ui->EditProbeAccel->setText(QStringLiteral("100"));
    ui->EditProbeDecel->setText(QStringLiteral("1000"));
}

void TFormMain::showAnalogOutputLabel(QLabel* label, int position)
{
    label->setText(QString::asprintf("%d (", position) + support::formatAnalogVolts(position) + QStringLiteral("V)"));
}

void TFormMain::Timer1Timer()
{
    if (PollSuspended != 0 || released_ || support::isEnding())
        return;
    const ui::TickScope tick(Timer1);
    const ui::InputFirst inputFirst;
    // A stop the board refused goes before anything else reaches it.
    if (link_ == Link::Up && pendingStops_.any())
        sendPendingStops();
    if (timerHook_)
        timerHook_();

    uint32_t selector = 0;
    std::array<int32_t, board::kPollMaxItems> record{};
    if (!readPollStatus(selector, record))
        return;
    const board::PolledStatus polled = board::unpackPoll(selector, record);
    showPolledValues(polled);

    // Under a long run, a stop that came meanwhile goes before the tick's
    // next call; on a slow link the tick's calls take most of its period.
    support::takeWaitingInput();
    int32_t outputs = 0;
    if (board::driverCall(_ORBA_GetOutputAll, &outputs) != 1)
        return;

    support::takeWaitingInput();
    int32_t forcing[2] = {0, 0};
    // A failed read leaves the forcing marks as they were.
    if (board::driverCall(_ORBA_CustomCommand, board::kCustomRead, board::kForceToZeroRegister, 2, forcing) == 1)
        ui->FrameIODisplayLocal1->ShowForcing(static_cast<uint32_t>(forcing[0]), static_cast<uint32_t>(forcing[1]));
    ui->FrameIODisplayLocal1->ShowStates(polled.inputs, static_cast<uint32_t>(outputs));
    ui->FrameStatus1->UpdateStatus(polled.status, polled.extStatus);
    ui->ImageLocked->setVisible((polled.status & board::STATUS_LOCKED) != 0);

    if (ProbePending == 1)
        ProbeResultCheck(polled.status);

    support::takeWaitingInput();
    readAnalogOutputs();
}

bool TFormMain::readPollStatus(uint32_t& selector, std::array<int32_t, board::kPollMaxItems>& record)
{
    if (link_ == Link::Up) {
        selector = board::pollSelector(BoardVersion, FirmwareMinor);
        if (board::driverCall(_ORBA_GetBoardStatus, static_cast<int32_t>(selector), record.data()) != 0)
            return !identityPending_ || learnIdentity();
        link_ = Link::Down;
        linkAttemptAt_ = support::tickCount();
    }
    if (!reconnectStep())
        return false;
    // The failed read's values are never shown: read again with the
    // identity just learnt, so the display is current in this very tick.
    selector = board::pollSelector(BoardVersion, FirmwareMinor);
    record.fill(0);
    if (board::driverCall(_ORBA_GetBoardStatus, static_cast<int32_t>(selector), record.data()) == 0) {
        linkFailed();
        return false;
    }
    link_ = Link::Up;
    ui->PanelNoConnect->hide();
    return true;
}

bool TFormMain::reconnectStep()
{
    // Never a blocking wait: a tick that has nothing to do yet ends at once,
    // so the window stays alive however long the board stays silent.
    const uint32_t now = support::tickCount();
    if (static_cast<int32_t>(now - linkAttemptAt_) < 0)
        return false;
    if (link_ == Link::Down) {
        if (board::driverCall(_ORBA_Connect, 0) == 0) {
            linkFailed();
            return false;
        }
        sendPendingStops();
        link_ = Link::Settling;
        // From the answer on: a connect that took long has had no pause yet.
        linkAttemptAt_ = support::tickCount() + kReconnectSettleMs;
        return false;
    }
    if (!learnIdentity()) {
        linkFailed();
        return false;
    }
    return true;
}

void TFormMain::linkFailed()
{
    link_ = Link::Down;
    linkAttemptAt_ = support::tickCount() + kReconnectRetryMs;
    ui->PanelNoConnect->show();
}

bool TFormMain::learnIdentity()
{
    if (!readIdentity()) {
        // The link may be up while the identity is unknown: the next tick
        // asks again instead of showing values under the "no board" panel.
        identityPending_ = true;
        ui->PanelNoConnect->show();
        return false;
    }
    identityPending_ = false;
    showBoardKind();
    return true;
}

void TFormMain::showPolledValues(const board::PolledStatus& polled)
{
    ui->CheckBoxOverrideOnOff->setChecked((polled.status & board::STATUS_OVERRIDE_ON) != 0);
    ui->LabelBufferSize->setText(QString::asprintf("%d records free", polled.freeRecords));

    static const char* const kAxisFormats[5] = {"X = %d", "Y = %d", "Z = %d", "A = %d", "B = %d"};
    for (int axis = 0; axis < 5; ++axis)
        showInStatusPanel(axis, QString::asprintf(kAxisFormats[axis], polled.positions[axis]));
    showInStatusPanel(5, QString::asprintf("Buf = %d", polled.freeRecords));

    ui->Matrix->setText(QString::asprintf("Clavier = %X", static_cast<unsigned>(polled.keyboard)));
    ui->LabelEncodeur->setText(QString::asprintf("Codeur = %d", polled.encoder));

    QLabel* const analogLabels[4] = {ui->LabelAnalog1, ui->LabelAnalog2, ui->LabelAnalog3, ui->LabelAnalog4};
    QProgressBar* const analogBars[4] = {ui->ProgressBarAIN1, ui->ProgressBarAIN2, ui->ProgressBarAIN3,
                                         ui->ProgressBarAIN4};
    for (int input = 0; input < 4; ++input) {
        const int32_t raw = polled.analogInputs[input];
        analogLabels[input]->setText(QString::asprintf("%d - ", raw) + support::formatAnalogVolts(raw) +
                                     QLatin1Char('V'));
        analogBars[input]->setValue(raw);
    }
}

void TFormMain::ProbeResultCheck(uint32_t status)
{
    if ((status & board::STATUS_PROBE_ERROR) != 0) {
        ProbePending = 0;
        support::showMessage(QStringLiteral("Error during probe operation"), QStringLiteral("Error"));
        return;
    }
    if ((status & board::STATUS_PROBING) != 0)
        return;
    int32_t pulses = 0;
    const bool read = board::driverCall(_ORBA_GetBoardStatus, SEL_PROBE_RESULT, &pulses) == 1;
    // Cleared before the box: ticks keep running while it is open.
    ProbePending = 0;
    if (read)
        support::showMessage(QString::asprintf("Probe result = %d pulses ", pulses), QStringLiteral("Probe result"));
    else
        support::showMessage(QStringLiteral("Error during Probe result read"), QStringLiteral("Error"));
}

void TFormMain::Edition1Click()
{
    ui->EditeurEEPROM1->setEnabled(true);
}

void TFormMain::TrackBarSpeedChange(int position)
{
    ui->LabelFrequence->setText(QString::asprintf("%d Hz", position));
}

void TFormMain::TrackBarAO1Change(int position)
{
    if (board::driverCall(_ORBA_SetAnalog, 1, position) == 1)
        showAnalogOutputLabel(ui->AOUTValue1, position);
}

void TFormMain::TrackBarAO2Change(int position)
{
    if (board::driverCall(_ORBA_SetAnalog, 2, position) == 1)
        showAnalogOutputLabel(ui->AOUTValue2, position);
}

void TFormMain::TrackBarTHCTargetChange(int position)
{
    board::driverCall(_ORBA_SetTHCTarget, position);
    ui->LabelTargetTHC->setText(QString::asprintf("Consigne THC = %d", position));
}

void TFormMain::CheckBoxOverrideOnOffClick(bool checked)
{
    board::driverCall(_ORBA_SetOverrideStateBuf, checked ? 1 : 0);
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // Nothing reads the board any more; the session itself ends once the
    // program has come back from whatever ran when the window was closed.
    Timer1->stop();
    QMainWindow::closeEvent(event);
    emit closing();
}

void TFormMain::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        endHeldJog();
    QMainWindow::changeEvent(event);
}

void TFormMain::FormClose()
{
    if (released_)
        return;
    released_ = true;
    endHeldJog();
    // A script still running would go on calling a library no longer there.
    scriptHost_.stopAll();
    Timer1->stop();
    board::endBoardSession(board::LibraryAfterSession::Release);
}
