#pragma once
// The main window: start-up and connection, the 25 ms poll of the board and
// the live display it feeds.

#include "board/jog.h"
#include "board/poll_cycle.h"
#include "board/status_poll.h"
#include "script/script_host.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TFormMain;
}
class QLabel;
class QLineEdit;
class QToolButton;
class QTimer;
namespace ui {
class KeyboardJog;
class LeftControlKey;
class RunGate;
class StopInput;
} // namespace ui
class TFormParametersArray;
class TFormEEPROMEditor;
class TFormUserMemory;
class TORBADriveCfg;
class TFormJournal;

class TFormMain : public QMainWindow, private board::PollView {
    Q_OBJECT

public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // Another program drove the board and the user chose to quit: the
    // window is not to be shown.
    bool boardTaken() const { return boardTaken_; }

    // Called at the start of every tick that is not suspended; start-up
    // installs the call of the script's "Timer" function here.
    void setTimerHook(std::function<void()> hook);

    // The editors created after the main window, which its menus open.
    void attachEditors(TFormParametersArray* parameters, TFormEEPROMEditor* eeprom, TFormUserMemory* userMemory,
                       TORBADriveCfg* driverConfiguration);

    // The jog's step in pulses per press, 0 for "Continu"; setJogStep takes
    // only the steps offered and says whether it took this one.
    int32_t jogStep() const;
    bool setJogStep(int32_t pulses);

    // The board's identity as the poll last learnt it (poll_.identity()).
    int32_t FirmwareMinor = 0;
    int32_t BoardVersion = 0;

    QTimer* Timer1 = nullptr;

signals:
    // The user closed the window: the program ends with it.
    void closing();

public slots:
    void Timer1Timer();
    // Ends the board session: a stop if the board may be moving, the
    // disconnect, the library's release. Once the main loop has returned
    // (or from the destructor): nothing may be left calling into the library.
    void endSession();
    void enableEepromEditorEntry();
    void showJogSpeed(int position);
    void setAnalogOutput1(int position);
    void setAnalogOutput2(int position);
    void setThcTarget(int position);
    void setOverrideOn(bool checked);
    void AdvToolButtonManualMoveMouseDown(QToolButton* button);
    void AdvToolButtonManualMoveMouseUp(QToolButton* button);
    void ButtonGoMoveClick();
    void Button3Click();
    void ButtonStopClick();
    void ButtonUnlockClick();
    void lowerOverride();
    void raiseOverride();
    void readOverride();
    void startProbe();
    void openParameters();
    void openUserMbBitEditor();
    void openUserEepromEditor();
    void openEepromEditor();
    void openBasicConsole();
    void startFirmwareUpdate();
    void showBoardInformation();
    void stopBasicProgram();
    void openUserMemory();
    void openUserMemoryLogger();
    void showAbout();
    void openDriverConfiguration();
    void openCallJournal();
    void openDriverChoice();
    void LancementScript(const char* functionName);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectHandlers();
    void connectMotionHandlers();
    void connectCommandHandlers();
    void connectWindowHandlers();
    void showOverride();
    bool controlKeyDown() const;
    QList<QToolButton*> jogButtons() const;
    // The integer in an edit; shows the conversion error when there is none.
    std::optional<int32_t> editInteger(const QLineEdit* edit) const;
    void createStatusPanels();
    // The driver in use, at the right of the menu bar.
    void showDriverInUse();
    void askForDriverWhenNoneChosen();
    void showInStatusPanel(int panel, const QString& text);
    void fitAndCentre();
    void applyPictures();
    void runConstructionSequence();

    void readStartUpValues();
    void readEncoderLabel();
    void readThcTarget();
    void setProbeDefaults();
    void showAnalogOutputLabel(QLabel* label, int position);

    // What the poll's tick read, painted (main_window_poll.cpp).
    void beforeStatusRead() override;
    void showLink(bool up) override;
    void showIdentity(const board::BoardIdentity& identity) override;
    void showStatus(const board::PolledStatus& polled) override;
    void showInputsOutputs(const board::PolledStatus& polled, uint32_t outputs,
                           const std::optional<board::ForcingWords>& forcing) override;
    void showProbeOutcome(const board::ProbeOutcome& outcome) override;
    void showAnalogOutputs(const board::AnalogOutputs& outputs) override;

    // The stop a held jog's release would send (a button's or the keys'),
    // sent now and once.
    void endHeldJog();
    void endButtonJog();
    void sendJogStop(int32_t mask);
    // One relative move at the track bar's speed; true when the board took it.
    bool sendJogMove(const board::JogMove& jog);
    // A jog that runs until its release: the board asked first whether the
    // move will start at once, so that its release knows what to stop.
    bool sendHeldJogMove(const board::JogMove& jog);
    // From each poll: the axes a held jog moved, still moving with nothing
    // held once the release's stop had its time, are stopped, once.
    void watchJog(uint32_t status);
    void connectKeyboardJog();
    bool keyboardMayJog() const;
    void sendKeyboardJog(const board::JogMove& jog);
    void showKeyboardJog(const board::JogDirection& direction);
    // A stop the board refuses is reported, and sent again by the poll.
    void sendStop(board::StopCommand command, int32_t mask = 0);
    void reportRefusedStop(const QString& call);

    Ui::TFormMain* ui;
    std::array<QLabel*, 7> statusPanels_{};
    std::function<void()> timerHook_;
    script::ScriptHost scriptHost_;
    TFormParametersArray* parametersWindow_ = nullptr;
    TFormEEPROMEditor* eepromEditor_ = nullptr;
    TFormUserMemory* userMemoryWindow_ = nullptr;
    TORBADriveCfg* driverConfigurationWindow_ = nullptr;
    TFormJournal* journalWindow_ = nullptr; // made when first opened
    bool released_ = false;
    bool boardTaken_ = false;
    // The board's session as the poll sees it: link, identity, refused stops.
    board::PollCycle poll_;

    QPointer<QToolButton> heldJog_;
    // The held jog's move was sent while the board was busy: it may still
    // wait in the buffer, which its release then clears.
    bool jogMayWait_ = false;
    // Axes held jogs moved since the board was last seen still, the time of
    // the last jog stop, and the journal's end after the last jog call.
    int32_t jogAxes_ = 0;
    uint32_t jogStoppedAt_ = 0;
    uint64_t jogCallsEnd_ = 0;
    QPointer<QToolButton> spaceHeldJog_; // held with Space, whose repeats move nothing
    ui::KeyboardJog* keyboardJog_ = nullptr;
    int boxObserver_ = 0;

    ui::StopInput* stopInput_ = nullptr;
    std::unique_ptr<ui::RunGate> runGate_;
    ui::LeftControlKey* leftControl_ = nullptr;
    // The override last sent to or read from the board, in percent.
    int32_t overridePercent_ = 100;
};
