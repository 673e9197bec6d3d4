#include "main_window.h"

#include "ui_main_window.h"

#include "board/entry_points.h"
#include "board/driver_binding.h"
#include "board/session_end.h"
#include "board/session_start.h"
#include "left_control_key.h"
#include "pictures.h"
#include "run_gate.h"
#include "stop_input.h"
#include "keyboard_jog.h"
#include "support/message_service.h"
#include "support/poll_flags.h"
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

constexpr int kPollIntervalMs = 25;
constexpr int kIoGridWidth = 514;
constexpr int kIoGridRowHeight = 19;
constexpr int kClientWidth = 577;
constexpr int kClientHeight = 698;
// What a window manager's title bar may take above the window, and its
// border on each side.
constexpr int kTitleBarAllowance = 32;
constexpr int kBorderAllowance = 4;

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
    endSession();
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
    connect(ui->Edition1, &QMenu::aboutToShow, this, &TFormMain::enableEepromEditorEntry);
    connect(ui->TrackBarSpeed, &QSlider::valueChanged, this, &TFormMain::showJogSpeed);
    connect(ui->TrackBarAO1, &QSlider::valueChanged, this, &TFormMain::setAnalogOutput1);
    connect(ui->TrackBarAO2, &QSlider::valueChanged, this, &TFormMain::setAnalogOutput2);
    connect(ui->TrackBarTHCTarget, &QSlider::valueChanged, this, &TFormMain::setThcTarget);
    // clicked, not toggled: only the user's click sends the state; the poll
    // mirroring the board's bit must not cancel a request still buffered.
    connect(ui->CheckBoxOverrideOnOff, &QCheckBox::clicked, this, &TFormMain::setOverrideOn);
    connectMotionHandlers();
    connectCommandHandlers();
    connectWindowHandlers();
}

void TFormMain::runConstructionSequence()
{
    PollSuspended = 1;
    const board::SessionStart start = board::startBoardSession(
        {.requireLibrary = false, .quietWhenNothingChosen = true, .cancelled = {}, .retryTakenBoard = [](const QString& holder) {
             const QString who = holder.isEmpty() ? QStringLiteral("un autre programme")
                                                  : QStringLiteral("un autre programme : %1").arg(holder);
             return support::showMessage(
                        QStringLiteral("La carte est déjà pilotée par %1.\n\nRéessayer ? (Non : quitter)").arg(who),
                        QStringLiteral("Carte occupée"), support::MessageButtons::YesNo,
                        support::MessageIcon::Warning) == support::MessageAnswer::Yes;
         }});
    if (start.stoppedAt == board::SessionStart::Stop::BoardTaken) {
        // Nothing was asked of the board: the program ends without a word to it.
        board::unbindDriverLibrary();
        boardTaken_ = true;
        released_ = true;
        return;
    }
    showDriverInUse();
    askForDriverWhenNoneChosen();
    if (start.stoppedAt == board::SessionStart::Stop::NoTimer) {
        std::fprintf(stderr, "Assertion failed: aTimer.InitTimer(TRUE), file main_window.cpp\n");
        std::abort();
    }
    poll_.begin(start);
    ui->InterpreteurlanguageBasic1->setEnabled(start.basicAvailable);
    ui->ArrtprogrammeBasic1->setEnabled(start.basicAvailable);
    ui->Scripts1->menuAction()->setVisible(QFile::exists(QStringLiteral("script.lua")));
    ui->PageControl1->setCurrentIndex(0);

    // The encoder label and the analog outputs are read as soon as the board
    // answers, and once more below after the THC target, connected or not.
    // The second read finds what the first one showed and writes nothing
    // back; it stays so that a start-up's journal is the same call for call
    // as the ones recorded before.
    if (start.connected) {
        showIdentity(poll_.identity());
        readStartUpValues();
    }
    ui->PanelNoConnect->setVisible(!start.connected);

    ui->LabelFrequence->setText(QString::asprintf("Frequence %d", ui->TrackBarSpeed->value()));
    readThcTarget();
    readStartUpValues();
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

void TFormMain::readStartUpValues()
{
    const board::BoardIdentity& identity = poll_.identity();
    if (board::isExtendedBoard(identity.boardVersion, identity.firmwareMinor))
        readEncoderLabel();
    poll_.readAnalogOutputs(*this);
}

void TFormMain::readEncoderLabel()
{
    int32_t encoder = 0;
    if (board::driverCall(_ORBA_GetBoardStatus, SEL_ENCODER, &encoder) == 1)
        ui->LabelEncodeur->setText(QString::asprintf("Encodeur = %d", encoder));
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

void TFormMain::enableEepromEditorEntry()
{
    ui->EditeurEEPROM1->setEnabled(true);
}

void TFormMain::showJogSpeed(int position)
{
    ui->LabelFrequence->setText(QString::asprintf("%d Hz", position));
}

void TFormMain::setAnalogOutput1(int position)
{
    if (board::driverCall(_ORBA_SetAnalog, 1, position) == 1)
        showAnalogOutputLabel(ui->AOUTValue1, position);
}

void TFormMain::setAnalogOutput2(int position)
{
    if (board::driverCall(_ORBA_SetAnalog, 2, position) == 1)
        showAnalogOutputLabel(ui->AOUTValue2, position);
}

void TFormMain::setThcTarget(int position)
{
    board::driverCall(_ORBA_SetTHCTarget, position);
    ui->LabelTargetTHC->setText(QString::asprintf("Consigne THC = %d", position));
}

void TFormMain::setOverrideOn(bool checked)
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

void TFormMain::endSession()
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
