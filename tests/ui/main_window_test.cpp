/*
 * Runs the main window TFormMain against a simulated board and checks what it shows and what it
 * sends. Each test builds a VirtualBoard from a short scenario text, then the window, and steps
 * the poll by hand with tick(), which moves the board's simulated clock 25 ms and calls
 * Timer1Timer directly. Board traffic is read back from the call trace as text lines such as
 * "name(args) = result", usually after clearTrace just before the step under test. Message boxes
 * go to a MessageRecorder instead of the screen. The globals PollSuspended and ProbePending are
 * shared with the window and are reset before every test.
 */
#include "test_fixtures.h"

#include "board/board_claim.h"
#include "board/entry_points.h"
#include "board/status_poll.h"
#include "orba2_sim_control.h"
#include "support/clock.h"
#include "support/poll_flags.h"
#include "ui/frame_io_display.h"
#include "ui/frame_status.h"
#include "ui/main_window.h"
#include "ui/parameters_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QPushButton>
#include <QToolButton>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using testing_ui::MessageRecorder;
using testing_ui::VirtualBoard;

namespace {

// Default scenario for start(): a [board] section with locked=0, so commands are accepted unless a
// test asks for a locked board.
const char* const kUnlockedBoard = "[board]\nlocked=0\n";

} // namespace

// QtTest runs every private slot as a test and calls init before each one and cleanup after it.
// Each test therefore starts from fresh fixtures, but the clock member and the global flags live
// across tests.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Declared before clockAndLocale_, which receives its address in init, so it outlives that
    // object.
    testing_ui::BoardClock clock_;
    std::unique_ptr<testing_ui::ClockAndLocale> clockAndLocale_;
    std::unique_ptr<MessageRecorder> messages_;
    std::unique_ptr<VirtualBoard> board_;
    std::unique_ptr<TFormMain> window_;

    // The board must exist before the window because TFormMain's constructor already connects and
    // reads the identity. startUpConnectsReadsIdentityAndFillsTheControls sees one _ORBA_Connect
    // with no tick at all.
    void start(const char* scenario = kUnlockedBoard)
    {
        board_ = std::make_unique<VirtualBoard>(scenario, VirtualBoard::Binding::LeaveToCodeUnderTest);
        orba2sim_set_live_patterns(0);
        window_ = std::make_unique<TFormMain>();
    }

    // Looks a control up by its object name under the window, so tests reach widgets the way the
    // form names them.
    template <typename T>
    T* child(const char* name) const
    {
        return testing_ui::findControl<T>(window_.get(), name);
    }

    // Dereferences the lookup directly, so a misspelt or missing label name fails on a null
    // pointer rather than returning an empty text.
    QString text(const char* labelName) const { return child<QLabel>(labelName)->text(); }

    // The clock moves first, so the poll sees 25 ms more board time on every step. Because the
    // timer slot is called by hand, the sequence of polls never depends on wall time. In the
    // unplug tests, 40 ticks must add exactly 40 × 25 = 1000 ms, which shows that the poll itself
    // waited for nothing.
    void tick()
    {
        orba2sim_advance_ms(25);
        window_->Timer1Timer();
    }

    // Calls traced since the last clearTrace, without their arguments' values.
    int callsTo(const QString& prefix) const { return board_->callsTo(prefix); }

    // True while another process holds the lock of that file.
    static bool isLocked(const QString& path)
    {
        // If the file cannot be opened, the result is false, the same as "not locked".
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // A non-blocking exclusive flock fails only while another open file description holds a
        // lock. When the call succeeds, the lock is ours only until close, which releases it at
        // once.
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return locked;
    }

    // Reads the background brush the model hands out for one cell of the I/O grid. Row 1 holds the
    // inputs and row 2 the outputs in the tests below, and column n shows bit n-1.
    QColor ioCellColour(int column, int row) const
    {
        auto* grid = child<QAbstractItemView>("IODisplayLocal");
        return grid->model()->data(grid->model()->index(row, column), Qt::BackgroundRole).value<QColor>();
    }

private slots:
    // PollSuspended and ProbePending are process-wide and some tests leave them set. Both are
    // cleared here so no test inherits a suspended poll or a pending probe.
    void init()
    {
        clockAndLocale_ = std::make_unique<testing_ui::ClockAndLocale>(&clock_);
        messages_ = std::make_unique<MessageRecorder>();
        PollSuspended = 0;
        ProbePending = 0;
    }

    // The window goes first, so it is destroyed while the board and recorder it was built against
    // still exist. The rest follow in reverse order of creation.
    void cleanup()
    {
        window_.reset();
        board_.reset();
        messages_.reset();
        clockAndLocale_.reset();
    }

    // The scenario gives board version 201 with firmware minor 14, the one kind for which the
    // keyboard and encoder labels are shown (see boardKindDecidesLabelsAndPollSelector).
    void startUpConnectsReadsIdentityAndFillsTheControls()
    {
        start("[board]\nlocked=0\nboard_version=201\nfirmware_minor=14\n");
        QVERIFY(messages_->messages().empty());
        QVERIFY(!child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
        QCOMPARE(window_->BoardVersion, 201);
        QCOMPARE(window_->FirmwareMinor, 14);
        QVERIFY(child<QLabel>("Matrix")->isVisibleTo(window_.get()));
        QVERIFY(child<QLabel>("LabelEncodeur")->isVisibleTo(window_.get()));
        QCOMPARE(window_->windowTitle(), QStringLiteral("Orbalink V2 USB test center"));
        QCOMPARE(text("LabelFrequence"), QStringLiteral("Frequence 10000"));
        // The expected text is built from the slider's own value, so the check holds whatever
        // value the board handed the slider.
        QCOMPARE(text("LabelTargetTHC"),
                 QStringLiteral("Consigne THC = %1").arg(child<QSlider>("TrackBarTHCTarget")->value()));
        // Only the raw value before "(" is pinned here; the voltage part is copied from the label
        // itself and checked elsewhere.
        QCOMPARE(text("AOUTValue1"), QStringLiteral("%1 (").arg(child<QSlider>("TrackBarAO1")->value()) +
                                         text("AOUTValue1").section(QLatin1Char('('), 1));
        QVERIFY(child<QRadioButton>("RadioButtonProbeX")->isChecked());
        QVERIFY(child<QRadioButton>("RadioButtonProbeSensM")->isChecked());
        QVERIFY(child<QRadioButton>("RadioButtonProbeNC")->isChecked());
        const char* const edits[] = {"EditProbeNoIn",   "EditProbeMaxi",  "EditProbeSpeed",
                                     "EditProbeFStart", "EditProbeAccel", "EditProbeDecel"};
        const char* const values[] = {"1", "100000", "10000", "100", "100", "1000"};
        // The six probe edits keep their form defaults after start-up, in the order listed above.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(child<QLineEdit>(edits[i])->text(), QString::fromLatin1(values[i]));
        QCOMPARE(child<QTabWidget>("PageControl1")->currentIndex(), 0);
        QVERIFY(child<QAction>("InterpreteurlanguageBasic1")->isEnabled());
        QVERIFY(child<QAction>("ArrtprogrammeBasic1")->isEnabled());
        QCOMPARE(orba2sim_call_count("_ORBA_SetUserApplicationID"), 1);
        QCOMPARE(orba2sim_call_count("_ORBA_Connect"), 1);
        QVERIFY(board_->calls().contains(QStringLiteral("_ORBA_SetSimulationMode(0) = 1")));
        // Nothing but the board's own values was written back at start-up.
        QCOMPARE(orba2sim_get_thc_target(), child<QSlider>("TrackBarTHCTarget")->value());
    }

    void startUpWithoutBoardTriesThreeTimesAndShowsThePanel()
    {
        // plugged=0 makes every connection attempt fail, so the constructor gives up after its
        // three attempts.
        start("[board]\nplugged=0\n");
        QVERIFY(child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
        QCOMPARE(orba2sim_call_count("_ORBA_Connect"), 3);
        QVERIFY(messages_->messages().empty());
        QCOMPARE(text("LabelFrequence"), QStringLiteral("Frequence 10000"));
        // With no board to read from, the THC slider keeps 300 and its label follows it.
        QCOMPARE(child<QSlider>("TrackBarTHCTarget")->value(), 300);
        QCOMPARE(text("LabelTargetTHC"), QStringLiteral("Consigne THC = 300"));
        QCOMPARE(child<QLineEdit>("EditProbeMaxi")->text(), QStringLiteral("100000"));
        // As laid out until a board says otherwise.
        QVERIFY(child<QLabel>("Matrix")->isVisibleTo(window_.get()));
        QCOMPARE(window_->BoardVersion, 0);
    }

    void missingLibraryGivesOneMessageAndAWindowWithoutBoard()
    {
        // The variable is set only around start(), so it affects only the library load done while
        // the window is built.
        qputenv("ORBA2_LIBRARY", "/nonexistent/libORBA2.so");
        start();
        qunsetenv("ORBA2_LIBRARY");
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("Error loading ORBA2.dll\r\n")});
        QCOMPARE(messages_->messages()[0].caption, QStringLiteral("Error"));
        QVERIFY(child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
        QVERIFY(!child<QAction>("InterpreteurlanguageBasic1")->isEnabled());
        QVERIFY(!child<QAction>("ArrtprogrammeBasic1")->isEnabled());
        QCOMPARE(text("LabelFrequence"), QStringLiteral("Frequence 10000"));
        // After the failed load, neither a tick nor a slider change may try to connect or raise a
        // second message.
        tick();
        child<QSlider>("TrackBarAO1")->setValue(100);
        QVERIFY(child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
        QCOMPARE(orba2sim_call_count("_ORBA_Connect"), 0);
        QCOMPARE(messages_->messages().size(), size_t(1));
    }

    // Another program drives the board (a store file shared with another
    // virtual board): before any call to it a real box asks to try again or
    // to quit. Trying again once that program is gone starts as usual; No
    // leaves the board untouched and the window is not to be shown.
    void aBoardDrivenByAnotherProgramAsksToTryAgainOrQuit_data()
    {
        QTest::addColumn<bool>("tryAgain");
        QTest::newRow("tried again once it is gone") << true;
        QTest::newRow("quit") << false;
    }

    void aBoardDrivenByAnotherProgramAsksToTryAgainOrQuit()
    {
        QFETCH(bool, tryAgain);
        QTemporaryDir dir;
        // The canonical path is used so the claim file computed here matches the one the board
        // code derives from the same store path.
        const QString store = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/store.ini");
        // The claim file is keyed by the text "virtual board " plus the store path, which is how
        // the window's board names itself when it takes the claim.
        const QString lock = board::claimFileOf(QStringLiteral("virtual board ") + store);
        // Another program holds the claim, having said who it is.
        QFile::remove(lock);
        QFile said(lock);
        QVERIFY(said.open(QIODevice::WriteOnly));
        // The pid and name written here are what the box must quote back: "pid 4242 (banc de
        // test)".
        said.write("4242 (banc de test)\n");
        said.close();
        QProcess holder;
        // One process holds it, so that killing that process ends the claim.
        holder.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\" && flock 9 && exec sleep 60"), lock});
        QVERIFY(holder.waitForStarted());
        // The test waits until the lock is really held, so the window cannot start before the
        // other process has the claim.
        QTRY_VERIFY(isLocked(lock));

        testing_ui::RealBoxes boxes;
        int callsUnderTheBox = -1;
        // The callback runs while the box is modal. It records how many board calls the window
        // made before asking, then answers the box.
        boxes.whileNextBoxIsOpen([&] {
            // Any simulation-mode or connect call made before the answer would show here, and the
            // test then expects zero.
            callsUnderTheBox = orba2sim_call_count("_ORBA_SetSimulationMode") + orba2sim_call_count("_ORBA_Connect");
            QMessageBox* box = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<QMessageBox*>(widget); shown != nullptr && shown->isVisible())
                    box = shown;
            QVERIFY(box != nullptr && box->button(QMessageBox::Yes) != nullptr);
            if (!tryAgain) {
                // The stop, then the box's No: the stop too must not reach
                // a board another program drives.
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            // The holder is killed before Yes so the window's retry finds the claim free.
            holder.kill();
            holder.waitForFinished();
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        });
        const QByteArray scenario = "[board]\nlocked=0\nstore_file=" + QFile::encodeName(store) + "\n";
        start(scenario.constData());
        // Exactly one box is expected: the retry after Yes succeeds without asking again.
        QCOMPARE(boxes.seen(), QStringList{QStringLiteral("Carte occupée|La carte est déjà pilotée par un autre "
                                                          "programme : pid 4242 (banc de test).\n\nRéessayer ? "
                                                          "(Non : quitter)")});
        QCOMPARE(callsUnderTheBox, 0);
        if (!tryAgain)
            QCOMPARE(orba2sim_call_count("_ORBA_StopMotorsAllAndClear"), 0);
        // boardTaken() stays true only when the user quit, the case where the window is not to be
        // shown.
        QCOMPARE(window_->boardTaken(), !tryAgain);
        QCOMPARE(orba2sim_call_count("_ORBA_Connect") > 0, tryAgain);
        if (tryAgain)
            QVERIFY(!child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
        holder.kill();
        holder.waitForFinished();
        window_.reset();
        QFile::remove(lock);
    }

    void connectionAttemptsAreSpacedBy200Milliseconds()
    {
        // Three failed attempts with 200 ms between them take at least 2 × 200 = 400 ms of board
        // time. The upper bound of 450 leaves room for call costs but not for a third pause.
        start("[board]\nplugged=0\n"); // the board's clock starts at 0
        const uint32_t spent = orba2sim_now_ms();
        QVERIFY2(spent >= 400 && spent < 450, qPrintable(QString::number(spent)));
    }

    void boardKindDecidesLabelsAndPollSelector_data()
    {
        QTest::addColumn<int>("boardVersion");
        QTest::addColumn<int>("firmwareMinor");
        QTest::addColumn<bool>("labelsVisible");
        QTest::addColumn<int>("selector");
        // Only version 201 with a nonzero minor shows the keyboard and encoder labels. The poll
        // selector does not follow the labels: version 44 still uses the extended read while 201
        // with minor 0 and 200 use the basic one.
        QTest::newRow("extended 201") << 201 << 14 << true << int(board::POLL_EXTENDED);
        QTest::newRow("201 with minor 0") << 201 << 0 << false << int(board::POLL_BASIC);
        QTest::newRow("version 44") << 44 << 3 << false << int(board::POLL_EXTENDED);
        QTest::newRow("version 200") << 200 << 14 << false << int(board::POLL_BASIC);
    }

    void boardKindDecidesLabelsAndPollSelector()
    {
        QFETCH(int, boardVersion);
        QFETCH(int, firmwareMinor);
        QFETCH(bool, labelsVisible);
        QFETCH(int, selector);
        const QByteArray scenario = QStringLiteral("[board]\nlocked=0\nboard_version=%1\nfirmware_minor=%2\n")
                                        .arg(boardVersion)
                                        .arg(firmwareMinor)
                                        .toLatin1();
        start(scenario.constData());
        // These values reach the labels only through the extended read. After a basic read, the
        // labels show "Clavier = 0" and "Codeur = 0".
        orba2sim_set_keyboard(0x1F);
        orba2sim_set_encoder(-42);
        QCOMPARE(child<QLabel>("Matrix")->isVisibleTo(window_.get()), labelsVisible);
        QCOMPARE(child<QLabel>("LabelEncodeur")->isVisibleTo(window_.get()), labelsVisible);
        board_->clearTrace();
        tick();
        // One tick must do exactly one status read, with the selector of that board kind.
        QCOMPARE(callsTo(QStringLiteral("_ORBA_GetBoardStatus(%1, &) = 1").arg(selector)), 1);
        const bool extended = selector == int(board::POLL_EXTENDED);
        QCOMPARE(text("Matrix"), extended ? QStringLiteral("Clavier = 1F") : QStringLiteral("Clavier = 0"));
        QCOMPARE(text("LabelEncodeur"), extended ? QStringLiteral("Codeur = -42") : QStringLiteral("Codeur = 0"));
    }

    void tickShowsPositionsBufferAnalogInputsAndKeyboard()
    {
        start();
        // Channels 1 to 4 cover full scale, mid scale, zero and a small value. The expected texts
        // fit a 10 V over 1023 scale: 100 × 10 / 1023 ≈ 0.977, shown as 0,98.
        orba2sim_set_analog_input(1, 1023);
        orba2sim_set_analog_input(2, 512);
        orba2sim_set_analog_input(3, 0);
        orba2sim_set_analog_input(4, 100);
        orba2sim_set_keyboard(255);
        // The French locale turns the decimal point into a comma, so the voltage text must follow
        // QLocale's default. The C locale below brings the point back.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        tick();
        QCOMPARE(text("LabelAnalog1"), QStringLiteral("1023 - 10,00V"));
        QCOMPARE(text("LabelAnalog2"), QStringLiteral("512 - 5,00V"));
        QCOMPARE(text("LabelAnalog3"), QStringLiteral("0 - 0,00V"));
        QCOMPARE(text("LabelAnalog4"), QStringLiteral("100 - 0,98V"));
        QCOMPARE(child<QProgressBar>("ProgressBarAIN1")->value(), 1023);
        QCOMPARE(child<QProgressBar>("ProgressBarAIN2")->value(), 512);
        QCOMPARE(text("Matrix"), QStringLiteral("Clavier = FF"));
        QLocale::setDefault(QLocale::c());
        tick();
        QCOMPARE(text("LabelAnalog2"), QStringLiteral("512 - 5.00V"));

        // A jog of Z shows in the status bar as the board moves.
        QCOMPARE(_ORBA_MoveProfileRelBuf(10000, 0, 0, 100000, 0, 0, 0), 1);
        // Forty ticks give the move 1000 ms of board time, so Z has moved without the test needing
        // its exact speed.
        for (int i = 0; i < 40; ++i)
            tick();
        const int z = orba2sim_get_position(2);
        QVERIFY(z > 0);
        QCOMPARE(text("StatusBar1Panel2"), QStringLiteral("Z = %1").arg(z));
        QCOMPARE(text("StatusBar1Panel0"), QStringLiteral("X = 0"));
        QVERIFY(text("StatusBar1Panel5").startsWith(QStringLiteral("Buf = ")));
        // The free-record count in the buffer label is the status-bar text after "Buf = ", which
        // is 6 characters long.
        QCOMPARE(text("LabelBufferSize"), text("StatusBar1Panel5").mid(6) + QStringLiteral(" records free"));
        QCOMPARE(text("StatusBar1Panel6"), QString());
    }

    void tickFeedsTheStatusLampsTheIoViewAndTheLockPicture()
    {
        start("[board]\nlocked=1\n");
        // 0x5 sets input bits 0 and 2, so columns 1 and 3 of the input row light up. Output 3
        // lights column 3 of the output row.
        orba2sim_set_raw_inputs(0x5);
        QCOMPARE(_ORBA_SetOutput(3, 1), 1);
        // 0x100 is bit 8. Forcing it to one makes column 9 of the input row read "1" and show red
        // although the raw input is clear.
        int32_t forceToOne = 0x100;
        QCOMPARE(_ORBA_CustomCommand(0, 41, 1, &forceToOne), 1);
        tick();
        QVERIFY(child<QLabel>("ImageLocked")->isVisibleTo(window_.get()));
        QCOMPARE(ioCellColour(1, 1), QColor(255, 0, 0));
        // An inactive input cell is pale red and an inactive output cell is pale green, while
        // active ones are pure red and pure green.
        QCOMPARE(ioCellColour(2, 1), QColor(255, 235, 235));
        QCOMPARE(ioCellColour(3, 2), QColor(0, 255, 0));
        QCOMPARE(ioCellColour(4, 2), QColor(234, 255, 235));
        auto* grid = child<QAbstractItemView>("IODisplayLocal");
        QCOMPARE(grid->model()->data(grid->model()->index(1, 9), Qt::DisplayRole).toString(), QStringLiteral("1"));
        QCOMPARE(ioCellColour(9, 1), QColor(255, 0, 0));

        auto* lamps = child<QAbstractItemView>("GrilleStatus");
        // Cell (0, 2) of the status grid is the locked lamp here, red since the scenario starts
        // with locked=1.
        const QColor locked = lamps->model()->data(lamps->model()->index(0, 2), Qt::BackgroundRole).value<QColor>();
        QCOMPARE(locked, QColor(255, 0, 0));

        // The same value 0x8380 (33664) that the unlock button sends clears the lock, and the next
        // tick hides the lock picture.
        QCOMPARE(_ORBA_ErrorReset(0x8380), 1);
        tick();
        QVERIFY(!child<QLabel>("ImageLocked")->isVisibleTo(window_.get()));
    }

    void failedOutputReadEndsTheTickBeforeTheViews()
    {
        start();
        tick();
        // The output read fails while the inputs and the lock overlay change, so any view
        // refreshed after that read would give itself away.
        orba2sim_set_fail("_ORBA_GetOutputAll", 1);
        orba2sim_set_raw_inputs(0x1);
        orba2sim_set_status_overlay(board::STATUS_LOCKED, 0);
        board_->clearTrace();
        tick();
        QCOMPARE(ioCellColour(1, 1), QColor(255, 235, 235));
        QVERIFY(!child<QLabel>("ImageLocked")->isVisibleTo(window_.get()));
        // Neither the forcing read nor a status read with the selector shown below may follow a
        // failed output read in the same tick.
        QCOMPARE(callsTo(QStringLiteral("_ORBA_CustomCommand")), 0);
        QCOMPARE(callsTo(QStringLiteral("_ORBA_GetBoardStatus(3145728")), 0);
        // The labels before the output read were still refreshed.
        QCOMPARE(callsTo(QStringLiteral("_ORBA_GetBoardStatus(")), 1);

        // Once the read succeeds again, the next tick brings both the input colour and the lock
        // picture up to date.
        orba2sim_set_fail("_ORBA_GetOutputAll", 0);
        tick();
        QCOMPARE(ioCellColour(1, 1), QColor(255, 0, 0));
        QVERIFY(child<QLabel>("ImageLocked")->isVisibleTo(window_.get()));
    }

    void failedForcingReadKeepsTheForcingMarks()
    {
        start();
        // 0x2 is bit 1, so column 2 of the input row is forced to show "0".
        int32_t forceToZero = 0x2;
        QCOMPARE(_ORBA_CustomCommand(0, 40, 1, &forceToZero), 1);
        tick();
        auto* grid = child<QAbstractItemView>("IODisplayLocal");
        QCOMPARE(grid->model()->data(grid->model()->index(1, 2), Qt::DisplayRole).toString(), QStringLiteral("0"));
        // With the forcing read failing, the column keeps its last forcing mark. A new raw input
        // in column 3 still shows, because the raw read succeeded.
        orba2sim_set_fail("_ORBA_CustomCommand", 1);
        orba2sim_set_raw_inputs(0x4);
        tick();
        QCOMPARE(grid->model()->data(grid->model()->index(1, 2), Qt::DisplayRole).toString(), QStringLiteral("0"));
        QCOMPARE(ioCellColour(3, 1), QColor(255, 0, 0));
    }

    void unplugShowsThePanelAndReplugRefreshesAfterTheSettlingPause()
    {
        start();
        tick();
        orba2sim_set_plugged(0);
        tick();
        QVERIFY(child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));

        // While the board is away, ticks never wait and try again at most
        // twice a second.
        board_->clearTrace();
        const uint32_t before = orba2sim_now_ms();
        // 40 ticks are 1000 ms of board time, so "at most two connect attempts" means no more than
        // one attempt every 500 ms.
        for (int i = 0; i < 40; ++i)
            tick();
        QCOMPARE(orba2sim_now_ms() - before, 40u * 25u);
        QVERIFY2(callsTo(QStringLiteral("_ORBA_Connect")) <= 2, qPrintable(board_->calls().join(QLatin1Char('\n'))));
        QVERIFY(child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));

        orba2sim_set_plugged(1);
        orba2sim_set_analog_input(1, 700);
        board_->clearTrace();
        // The loop stops at the first successful connect, so the checks that follow look at the
        // window right after reconnection.
        for (int i = 0; i < 20 && callsTo(QStringLiteral("_ORBA_Connect(0) = 1")) == 0; ++i)
            tick();
        // Connected again: the values come after the pause, from a status
        // read that succeeded, and not before.
        QVERIFY(child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
        // The analog value set while the board was away must not appear before the settling pause
        // has passed and a status read has succeeded.
        QVERIFY(text("LabelAnalog1").left(6) != QStringLiteral("700 - "));
        for (int i = 0; i < 4; ++i)
            tick();
        QVERIFY(!child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
        QCOMPARE(text("LabelAnalog1").left(6), QStringLiteral("700 - "));
        const QStringList calls =
            board_->calls().filter(QRegularExpression(QStringLiteral("Connect|GetSysInfo|4251391")));
        const int connected = calls.indexOf(QStringLiteral("_ORBA_Connect(0) = 1"));
        QVERIFY2(connected >= 0, qPrintable(calls.join(QLatin1Char('\n'))));
        // After a successful connect, the identity read comes next and then a status read. The
        // values come from that status read.
        QVERIFY(calls.value(connected + 1).startsWith(QStringLiteral("_ORBA_GetSysInfo(76, &) = 1")));
        QVERIFY(calls.value(connected + 2).startsWith(QStringLiteral("_ORBA_GetBoardStatus(4251391, &) = 1")));
        QVERIFY(messages_->messages().empty());
    }

    void panelStaysUpWhileTheStatusReadFailsThoughTheLinkConnects()
    {
        start();
        tick();
        orba2sim_set_fail("_ORBA_GetBoardStatus", 1);
        board_->clearTrace();
        const uint32_t before = orba2sim_now_ms();
        for (int i = 0; i < 40; ++i) {
            tick();
            // The first five ticks are allowed to come before the window notices the failing read;
            // after that the panel must stay up on every tick.
            QVERIFY(i < 5 || child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
        }
        // No tick blocked in the settling pause, and at most two attempts a second.
        QCOMPARE(orba2sim_now_ms() - before, 40u * 25u);
        // The link itself connects but the status read fails, so the window keeps retrying, still
        // at the paced rate.
        QVERIFY2(callsTo(QStringLiteral("_ORBA_Connect(0) = 1")) <= 3,
                 qPrintable(board_->calls().join(QLatin1Char('\n'))));
        orba2sim_set_fail("_ORBA_GetBoardStatus", 0);
        for (int i = 0; i < 30; ++i)
            tick();
        QVERIFY(!child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
    }

    void reconnectionWithFailingIdentityReadKeepsThePanel()
    {
        start();
        orba2sim_set_plugged(0);
        tick();
        orba2sim_set_plugged(1);
        // The link comes back but the identity read fails, so the window may not consider the
        // board back.
        orba2sim_set_fail("_ORBA_GetSysInfo", 1);
        for (int i = 0; i < 30; ++i)
            tick();
        QVERIFY(child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
        orba2sim_set_fail("_ORBA_GetSysInfo", 0);
        for (int i = 0; i < 30; ++i)
            tick();
        QVERIFY(!child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
    }

    void suspendedPollCallsNothing()
    {
        start();
        int hookCalls = 0;
        // The hook runs once per normal tick. After the poll is suspended, neither the hook nor
        // any board call may happen.
        window_->setTimerHook([&hookCalls] { ++hookCalls; });
        tick();
        QCOMPARE(hookCalls, 1);
        PollSuspended = 1;
        board_->clearTrace();
        tick();
        QCOMPARE(hookCalls, 1);
        QVERIFY(board_->calls().isEmpty());
        PollSuspended = 0;
    }

    void pollMirrorsOverrideAndAnalogOutputsThroughTheirHandlers()
    {
        start();
        // Both values are written on the board directly, not through the window, so the window
        // must pick them up by polling.
        QCOMPARE(_ORBA_SetAnalog(1, 1023), 1);
        QCOMPARE(_ORBA_SetOverrideStateBuf(1), 1);
        orba2sim_advance_ms(50);
        tick();
        QCOMPARE(child<QSlider>("TrackBarAO1")->value(), 1023);
        // 1023 maps to 10.00 V, the same scale as the analog inputs.
        QCOMPARE(text("AOUTValue1"), QStringLiteral("1023 (10.00V)"));
        QVERIFY(child<QCheckBox>("CheckBoxOverrideOnOff")->isChecked());
        board_->clearTrace();
        // A second poll with unchanged values checks that mirroring the board into the slider and
        // checkbox does not trigger their handlers to write back.
        tick();
        // Nothing changed: nothing is written back.
        QCOMPARE(callsTo(QStringLiteral("_ORBA_SetAnalog")), 0);
        QCOMPARE(callsTo(QStringLiteral("_ORBA_SetOverrideStateBuf")), 0);
    }

    void onlyTheUsersClickSendsTheOverrideState()
    {
        start();
        // A buffered move keeps the board from taking the new state at once.
        QCOMPARE(_ORBA_MoveProfileRelBuf(10000, 100000, 0, 0, 0, 0, 0), 1);
        tick();
        board_->clearTrace();
        auto* box = child<QCheckBox>("CheckBoxOverrideOnOff");
        // The click lands 5 pixels in from the left, at mid height, on the box's indicator, so it
        // toggles the box the way a user does.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QCOMPARE(board_->calls().filter(QStringLiteral("_ORBA_SetOverrideStateBuf")),
                 QStringList{QStringLiteral("_ORBA_SetOverrideStateBuf(1) = 1")});
        // The buffered move keeps the board's override bit clear, so these polls have a board
        // value that differs from what the user clicked.
        for (int i = 0; i < 4; ++i)
            tick();
        // The poll shows the board's bit, still clear, and sends nothing.
        QVERIFY(!box->isChecked());
        QCOMPARE(board_->calls().filter(QStringLiteral("_ORBA_SetOverrideStateBuf")).size(), 1);
    }

    void probeOutcomeIsReportedOnceWithTheFlagClearedFirst()
    {
        start();
        // The probe is still running, so neither the flag nor the messages may change yet.
        ProbePending = 1;
        orba2sim_set_status_overlay(board::STATUS_PROBING, 0);
        tick();
        QCOMPARE(ProbePending, 1);
        QVERIFY(messages_->messages().empty());

        // The error clears the flag before the message is raised, so the next tick sees no pending
        // probe and reports nothing more.
        orba2sim_set_status_overlay(board::STATUS_PROBE_ERROR, 0);
        tick();
        QCOMPARE(ProbePending, 0);
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("Error during probe operation")});
        tick();
        QCOMPARE(messages_->messages().size(), size_t(1));

        // With no probing or error bit and a probe pending, the next tick reports the result once
        // under the caption "Probe result".
        orba2sim_set_status_overlay(0, 0);
        messages_->clear();
        ProbePending = 1;
        tick();
        QCOMPARE(ProbePending, 0);
        QCOMPARE(messages_->messages().size(), size_t(1));
        QVERIFY(messages_->messages()[0].text.startsWith(QStringLiteral("Probe result = ")));
        QVERIFY(messages_->messages()[0].text.endsWith(QStringLiteral(" pulses ")));
        QCOMPARE(messages_->messages()[0].caption, QStringLiteral("Probe result"));
    }

    void jogButtonMovesWhilePressedAndStopsOnRelease_data()
    {
        QTest::addColumn<int>("boardVersion");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("move");
        QTest::addColumn<QString>("stop");
        // Each row names a jog button, the buffered relative move it must send (speed, then X, Y,
        // Z, A, B and the last field), and the stop it sends on release. On a 201 board, the stop
        // uses an axis mask with X=1, Y=2, Z=4 and B=16, such as 3 for X+Y+. On a 200 board, the
        // stop is a general slow stop.
        QTest::newRow("Z+ on 201") << 201 << "AdvToolButton10"
                                   << "10000, 0, 0, 100000, 0, 0, 0"
                                   << "_ORBA_SlowStopMotors(4) = 1";
        QTest::newRow("X+Y+ on 201") << 201 << "AdvToolButton9"
                                     << "10000, 100000, 100000, 0, 0, 0, 0"
                                     << "_ORBA_SlowStopMotors(3) = 1";
        QTest::newRow("B- on 201") << 201 << "AdvToolButton15"
                                   << "10000, 0, 0, 0, 0, -100000, 0"
                                   << "_ORBA_SlowStopMotors(16) = 1";
        QTest::newRow("Z+ on 200") << 200 << "AdvToolButton10"
                                   << "10000, 0, 0, 100000, 0, 0, 0"
                                   << "_ORBA_SlowStopAllAndClear() = 1";
    }

    void jogButtonMovesWhilePressedAndStopsOnRelease()
    {
        QFETCH(int, boardVersion);
        QFETCH(QString, button);
        QFETCH(QString, move);
        QFETCH(QString, stop);
        const QByteArray scenario =
            QStringLiteral("[board]\nlocked=0\nboard_version=%1\n").arg(boardVersion).toLatin1();
        start(scenario.constData());
        auto* jog = child<QToolButton>(button.toLatin1().constData());
        board_->clearTrace();
        // The right button jogs as well. Pressing sends the status query first and then the move.
        QTest::mousePress(jog, Qt::RightButton);
        // The board is asked first whether the move will start at once.
        QVERIFY(board_->calls().value(0).startsWith(QStringLiteral("_ORBA_GetBoardStatus(1, &) = 1")));
        QCOMPARE(board_->calls().mid(1), QStringList{QStringLiteral("_ORBA_MoveProfileRelBuf(%1) = 1").arg(move)});
        // The 500 ms of board time lets the move run before the release.
        orba2sim_advance_ms(500);
        board_->clearTrace();
        QTest::mouseRelease(jog, Qt::RightButton);
        QCOMPARE(board_->calls(), QStringList{stop});
        QVERIFY(messages_->messages().empty());
    }

    void jogOnALockedBoardReportsTheRefusal()
    {
        start("[board]\nlocked=1\n");
        // Moving the speed slider replaces "Frequence 10000" with the plain value in Hz, and the
        // jog then sends that speed.
        child<QSlider>("TrackBarSpeed")->setValue(200000);
        QCOMPARE(text("LabelFrequence"), QStringLiteral("200000 Hz"));
        board_->clearTrace();
        QTest::mousePress(child<QToolButton>("AdvToolButton4"), Qt::LeftButton);
        // Entry 1 is the move, after the status query at entry 0. Its result 0 is the locked
        // board's refusal, which raises the message below.
        QCOMPARE(board_->calls().value(1),
                 QStringLiteral("_ORBA_MoveProfileRelBuf(200000, 0, 100000, 0, 0, 0, 0) = 0"));
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("Error SendReceivePacket ButtonXMYPMouseDown")});
        QTest::mouseRelease(child<QToolButton>("AdvToolButton4"), Qt::LeftButton);
        // The release still sends the stop for Y, mask 2, the only axis this button moved.
        QVERIFY(board_->calls().value(2).startsWith(QStringLiteral("_ORBA_SlowStopMotors(2) = ")));
    }

    void goSendsTheCheckedAxesInTheChosenMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("axes");
        QTest::addColumn<QString>("expected");
        // Rows name the mode radio button, the checked axes and the single expected call. Axis
        // masks add up as X=1, Z=4 so X Z gives 5, and A=8, B=16 give 24. "$BB8" is read as
        // hexadecimal 3000, which is the Z value in the expected calls. With no axis checked,
        // nothing is sent.
        QTest::newRow("Prof. Abs X Z") << "RadioButtonProfAbs"
                                       << "XZ"
                                       << "_ORBA_MoveProfileAbsBuf(5, 1000, 1000, 0, 3000, 0, 0, 0) = 1";
        QTest::newRow("Prof. Rel Y") << "RadioButtonProfRel"
                                     << "Y"
                                     << "_ORBA_MoveProfileRelBuf(1000, 0, -2000, 0, 0, 0, 0) = 1";
        // This row checks RadioButtonConstRel although its expected call is the absolute
        // constant-speed move.
        QTest::newRow("Const. Abs A B") << "RadioButtonConstRel"
                                        << "AB"
                                        << "_ORBA_MoveSpeedAbsBuf(24, 1000, 0, 0, 0, 1000, 1000, 0) = 1";
        QTest::newRow("Async X Z") << "RadioButtonAsync"
                                   << "XZ"
                                   << "_ORBA_MoveProfileAbsAsync(4, 100, 50, 1000, 50, 3000) = 1";
        QTest::newRow("no axis") << "RadioButtonProfRel"
                                 << ""
                                 << "";
    }

    void goSendsTheCheckedAxesInTheChosenMode()
    {
        QFETCH(QString, mode);
        QFETCH(QString, axes);
        QFETCH(QString, expected);
        start();
        child<QLineEdit>("EditYMove")->setText(QStringLiteral("-2000"));
        child<QLineEdit>("EditZMove")->setText(QStringLiteral("$BB8"));
        // An unchecked axis's edit is never read.
        child<QLineEdit>("EditAMove")
            ->setText(axes.contains(QLatin1Char('A')) ? QStringLiteral("1000") : QStringLiteral("garbage"));
        for (const char* axis : {"X", "Y", "Z", "A", "B"})
            child<QCheckBox>(QByteArray("CheckBox").append(axis).append("Move").constData())
                ->setChecked(axes.contains(QLatin1String(axis)));
        child<QRadioButton>(mode.toLatin1().constData())->setChecked(true);
        board_->clearTrace();
        QTest::mouseClick(child<QPushButton>("ButtonGoMove"), Qt::LeftButton);
        QCOMPARE(board_->calls(), expected.isEmpty() ? QStringList{} : QStringList{expected});
        QVERIFY(messages_->messages().empty());
    }

    void goWithTextThatIsNotAnIntegerSendsNothing()
    {
        start();
        child<QCheckBox>("CheckBoxXMove")->setChecked(true);
        // "12 Hz" fails the integer parse. The message quotes the text between doubled single
        // quotes, and no move is sent.
        child<QLineEdit>("EditSpeed")->setText(QStringLiteral("12 Hz"));
        board_->clearTrace();
        QTest::mouseClick(child<QPushButton>("ButtonGoMove"), Qt::LeftButton);
        QVERIFY(board_->calls().isEmpty());
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("''12 Hz'' n'est pas une valeur entière valide")});
    }

    void homingStopAndUnlockSendTheirCommands()
    {
        start();
        board_->clearTrace();
        // The first home has no axis box checked, so the mask is 0. With Y (2) and B (16) checked,
        // the mask becomes 18. The same fixed speeds and limits follow in both calls.
        QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
        child<QCheckBox>("CheckBoxOMY")->setChecked(true);
        child<QCheckBox>("CheckBoxOMB")->setChecked(true);
        QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("ButtonStop"), Qt::LeftButton);
        QCOMPARE(
            board_->calls(),
            (QStringList{QStringLiteral("_ORBA_MachineHome(0, 16000, 2147483647, 20000, 2147483647, 2147483647) = 1"),
                         QStringLiteral("_ORBA_MachineHome(18, 16000, 2147483647, 20000, 2147483647, 2147483647) = 1"),
                         QStringLiteral("_ORBA_StopMotorsAllAndClear() = 1")}));
        // After the stop-all-and-clear, the simulated board is locked, which is why the next home
        // is refused.
        QVERIFY(orba2sim_is_locked());
        // Homing a locked board is refused and said so.
        QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("Error SendReceivePacket Button3Click")});
        QTest::mouseClick(child<QPushButton>("ButtonUnlock"), Qt::LeftButton);
        // The unlock sends 33664, the decimal form of the 0x8380 used to clear the lock in
        // tickFeedsTheStatusLampsTheIoViewAndTheLockPicture.
        QVERIFY(board_->calls().contains(QStringLiteral("_ORBA_ErrorReset(33664) = 1")));
        QVERIFY(!orba2sim_is_locked());
    }

    void overrideStepsByFiveBetweenFiveAndTwoHundredFifty()
    {
        start();
        auto* minus = child<QPushButton>("ButtonOverrideMoins");
        auto* plus = child<QPushButton>("ButtonOverridePlus");
        // The override starts at 100, so one click gives 105.
        QTest::mouseClick(plus, Qt::LeftButton);
        QCOMPARE(text("OverrideValue"), QStringLiteral("105%"));
        QCOMPARE(orba2sim_get_override(), 105);
        // From 105, 29 more clicks reach 250. The other 11 are stopped at the cap without a call,
        // so the total is 1 + 29 = 30 calls.
        for (int i = 0; i < 40; ++i)
            QTest::mouseClick(plus, Qt::LeftButton);
        QCOMPARE(text("OverrideValue"), QStringLiteral("250%"));
        QCOMPARE(orba2sim_call_count("_ORBA_SetOverrideValue"), 30);
        // 49 clicks bring 250 down to 5. The remaining 11 clicks send nothing more and the value
        // stays at 5.
        for (int i = 0; i < 60; ++i)
            QTest::mouseClick(minus, Qt::LeftButton);
        QCOMPARE(text("OverrideValue"), QStringLiteral("5%"));
        QCOMPARE(orba2sim_get_override(), 5);
        QVERIFY(messages_->messages().empty());

        // A value read from the board that is no multiple of 5 steps from where it is.
        QCOMPARE(_ORBA_SetOverrideValue(7), 1);
        QTest::mouseClick(child<QPushButton>("ButtonGetOverride"), Qt::LeftButton);
        QCOMPARE(text("OverrideValue"), QStringLiteral("7%"));
        // From 7, the first click steps to 2. The second leaves 2, as the label shows.
        QTest::mouseClick(minus, Qt::LeftButton);
        QTest::mouseClick(minus, Qt::LeftButton);
        QCOMPARE(text("OverrideValue"), QStringLiteral("2%"));
        QCOMPARE(orba2sim_get_override(), 2);

        // A refused value is still the one the window shows and steps from.
        orba2sim_set_fail("_ORBA_SetOverrideValue", 1);
        // From 2, the plus step gives 7. The board refuses it, yet the label still shows 7 and the
        // error names the handler.
        QTest::mouseClick(plus, Qt::LeftButton);
        QCOMPARE(text("OverrideValue"), QStringLiteral("7%"));
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("Error SendReceivePacket ButtonOverridePlusClick")});
        orba2sim_set_fail("_ORBA_GetOverrideValue", 1);
        QTest::mouseClick(child<QPushButton>("ButtonGetOverride"), Qt::LeftButton);
        QCOMPARE(messages_->texts().last(), QStringLiteral("Error SendReceivePacket ButtonGetOverrideClick"));
        QCOMPARE(text("OverrideValue"), QStringLiteral("7%"));
    }

    void probeSendsThePageValuesAndReportsTheResult()
    {
        // probe_contact_after makes the simulated probe find contact after some travel, so a
        // result arrives within the tick loop below.
        start("[board]\nlocked=0\nprobe_contact_after=5000\n");
        child<QRadioButton>("RadioButtonProbeZ")->setChecked(true);
        child<QRadioButton>("RadioButtonProbeSensP")->setChecked(true);
        child<QRadioButton>("RadioButtonProbeNO")->setChecked(true);
        child<QLineEdit>("EditProbeNoIn")->setText(QStringLiteral("$A"));
        board_->clearTrace();
        QTest::mouseClick(child<QPushButton>("ButtonProbe"), Qt::LeftButton);
        // The call carries the page's choices (Z, positive direction, normally open) and the input
        // number "$A" read as hexadecimal 10. The five numeric edits keep their defaults.
        QCOMPARE(board_->calls().value(0),
                 QStringLiteral("_ORBA_Probe(4, 1, 10, 1, 100000, 10000, 100, 100, 1000) = 1"));
        QCOMPARE(ProbePending, 1);
        // The loop ends as soon as the flag clears, within 80 ticks (2000 ms of board time).
        for (int i = 0; i < 80 && ProbePending == 1; ++i)
            tick();
        QCOMPARE(ProbePending, 0);
        QCOMPARE(messages_->messages().size(), size_t(1));
        QCOMPARE(messages_->messages()[0].caption, QStringLiteral("Probe result"));
        QCOMPARE(messages_->texts()[0], QStringLiteral("Probe result = %1 pulses ").arg(orba2sim_get_probe_result()));
    }

    void probeWithBadTextSendsNothingAndARefusedProbeHasNoResult()
    {
        start("[board]\nlocked=1\n");
        // An empty edit fails the integer parse, so the probe is neither sent nor marked pending.
        // The message quotes the empty text as ''''.
        child<QLineEdit>("EditProbeAccel")->setText(QString());
        QTest::mouseClick(child<QPushButton>("ButtonProbe"), Qt::LeftButton);
        QCOMPARE(orba2sim_call_count("_ORBA_Probe"), 0);
        QCOMPARE(ProbePending, 0);
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("'''' n'est pas une valeur entière valide")});

        child<QLineEdit>("EditProbeAccel")->setText(QStringLiteral("100"));
        messages_->clear();
        // With valid text, the locked board refuses the probe. ProbePending must stay 0, so no
        // tick may report a result for it.
        QTest::mouseClick(child<QPushButton>("ButtonProbe"), Qt::LeftButton);
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("Error SendReceivePacket ButtonProbeClick")});
        // Nothing was launched: no tick may report a result of it.
        QCOMPARE(ProbePending, 0);
        tick();
        tick();
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("Error SendReceivePacket ButtonProbeClick")});
    }

    void boardInformationListsTheIdentityAndSerialNumber()
    {
        start("[board]\nserial_number=12345\n");
        // The flag is set before the call and checked as 0 afterwards, so showBoardInformation
        // leaves the poll running when it returns.
        PollSuspended = 1;
        window_->showBoardInformation();
        QCOMPARE(PollSuspended, 0);
        QCOMPARE(messages_->messages().size(), size_t(1));
        QCOMPARE(messages_->messages()[0].caption, QStringLiteral("Information"));
        // Apart from the serial number from the scenario, every line comes from the simulator's
        // default identity. The firmware version 2.14 is major 2 with the minor 14 seen at
        // start-up.
        QCOMPARE(messages_->texts()[0],
                 QStringLiteral("Buffer size = 1000\nMax frequency = 200000\nFirmware version = 2.14\n"
                                "Boot loader version = 1.3\nBoard version = 201\nEEPROM Size (byte) = 1024\n"
                                "User memory size (32 bits cells) = 64\nAvailable analog. output  = 2\n"
                                "Available analog. input  = 4\nDAC resolution  = 10\nADC resolution  = 10\n"
                                "Available digital output = 32\nAvailable digital input  = 32\n"
                                "Serial number  = 12345\n"));
    }

    void firmwareUpdateOnlyAfterYes()
    {
        start();
        // The first answer is No, so no bootloader switch may be sent. The second answer is Yes,
        // and exactly one switch is sent.
        messages_->queueAnswer(support::MessageAnswer::No);
        window_->startFirmwareUpdate();
        QCOMPARE(orba2sim_call_count("_ORBA_SwitchToBootLoaderMode"), 0);
        QCOMPARE(messages_->messages()[0].caption, QStringLiteral("Confirmation"));
        QCOMPARE(messages_->texts()[0],
                 QStringLiteral("Confirmez-vous le lancement de la séquence de mise à jour du Firmware ?"));
        QVERIFY(messages_->messages()[0].buttons == support::MessageButtons::YesNo);
        messages_->queueAnswer(support::MessageAnswer::Yes);
        board_->clearTrace();
        window_->startFirmwareUpdate();
        QCOMPARE(board_->calls(), QStringList{QStringLiteral("_ORBA_SwitchToBootLoaderMode(1513920225) = 1")});
        // The board restarts: the poll loses it, then finds it again.
        tick();
        QVERIFY(child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
        // The loop ends at the first tick that hides the panel, giving the restart up to 200 ticks
        // (5000 ms of board time).
        for (int i = 0; i < 200 && child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()); ++i)
            tick();
        QVERIFY(!child<QWidget>("PanelNoConnect")->isVisibleTo(window_.get()));
    }

    void basicStopSendsTheStopByte()
    {
        // The scenario starts with a Basic program running, so the stop has an effect the
        // simulator can report.
        start("[basic]\nrunning=1\n");
        QVERIFY(orba2sim_basic_running());
        board_->clearTrace();
        window_->stopBasicProgram();
        // The trace shows the byte sent to BasicControl in angle brackets. Exactly one such call
        // must be made.
        QCOMPARE(board_->calls().filter(QStringLiteral("_ORBA_BasicControl(1, <0103>) = 1")).size(), 1);
        QVERIFY(!orba2sim_basic_running());
        QVERIFY(messages_->messages().empty());
    }

    void scriptsMenuRunsTheScriptAndTheTickRunsTimer()
    {
        QTemporaryDir dir;
        QFile script(dir.filePath(QStringLiteral("script.lua")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Script2 writes 42 to user memory cell 5 once. Timer adds one to cell 6 on every call, so
        // cell 6 counts how often the window's tick ran the script.
        script.write("function Script2() ORBA_SetUserMem(5, 42) end\n"
                     "function Timer() ticks = (ticks or 0) + 1; ORBA_SetUserMem(6, ticks) end\n");
        script.close();
        const QString previous = QDir::currentPath();
        // The script is looked up in the current directory when the window is built, so the
        // directory is changed before start() and restored at the end.
        QDir::setCurrent(dir.path());
        start();
        QVERIFY(child<QMenu>("Scripts1")->menuAction()->isVisible());
        // The launch runs once the menu is gone, from the event loop.
        child<QAction>("Script21")->trigger();
        // QTRY_COMPARE spins the event loop until the queued launch has run.
        QTRY_COMPARE(orba2sim_get_user_memory(5), 42);
        // The window's own timer may have ticked meanwhile.
        const int32_t ticksBefore = orba2sim_get_user_memory(6);
        tick();
        tick();
        // Two ticks must add exactly 2, one Timer call per tick.
        QCOMPARE(orba2sim_get_user_memory(6), ticksBefore + 2);
        QVERIFY(messages_->messages().empty());
        QDir::setCurrent(previous);
    }

    void withoutScriptFileTheScriptsMenuIsHidden()
    {
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        start();
        // Without the script file the menu entry is hidden, and a tick must still raise no
        // message.
        QVERIFY(!child<QMenu>("Scripts1")->menuAction()->isVisible());
        tick();
        QVERIFY(messages_->messages().empty());
        QDir::setCurrent(previous);
    }

    void editionMenuOpensTheEditorsAndTheDriverDialogs()
    {
        start();
        // With no editors attached, every entry of the edition menu falls back to the driver's own
        // dialog, in the order of the expected list.
        window_->attachEditors(nullptr, nullptr, nullptr, nullptr);
        board_->clearTrace();
        child<QAction>("ParamtresOrbalink1")->trigger();
        child<QAction>("EditeurMBBitUtilisateur1")->trigger();
        child<QAction>("EditeurEEPROMUtilisateur1")->trigger();
        child<QAction>("EditeurEEPROM1")->trigger();
        child<QAction>("InterpreteurlanguageBasic1")->trigger();
        QCOMPARE(board_->calls(), (QStringList{QStringLiteral("_ORBA_ParametersDlg(1, 1, 1, \"\") = 0"),
                                               QStringLiteral("_ORBA_UserMBBitDlg() = 0"),
                                               QStringLiteral("_ORBA_UserEEPROMDlg(100) = 0"),
                                               QStringLiteral("_ORBA_ReceipeEditorDlg() = 0"),
                                               QStringLiteral("_ORBA_BasicControlDlg() = 0")}));

        // Each choice of the logger opens one more independent window.
        const auto loggersBefore = QApplication::topLevelWidgets().size();
        // Two triggers must add two top-level windows. These are closed afterwards by class name
        // so they do not pile up for later tests.
        child<QAction>("LogUserMemory")->trigger();
        child<QAction>("LogUserMemory")->trigger();
        QCOMPARE(QApplication::topLevelWidgets().size(), loggersBefore + 2);
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("TLogUserMemory"))
                top->close();
    }

    void onlyTheLeftCtrlKeyOpensTheProgramsOwnEditors_data()
    {
        QTest::addColumn<quint32>("keySymbol");
        QTest::addColumn<bool>("ownEditor");
        // The native key symbol is the only difference between the rows. The left one must open
        // the attached parameters editor, and the right one must fall back to the driver dialog.
        QTest::newRow("left Ctrl") << quint32(0xffe3) << true;
        QTest::newRow("right Ctrl") << quint32(0xffe4) << false;
    }

    void onlyTheLeftCtrlKeyOpensTheProgramsOwnEditors()
    {
        QFETCH(quint32, keySymbol);
        QFETCH(bool, ownEditor);
        start();
        TFormParametersArray parameters;
        window_->attachEditors(&parameters, nullptr, nullptr, nullptr);
        board_->clearTrace();
        // As the platform sends it: the native key symbol tells the side.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 37, keySymbol, 0);
        QApplication::sendEvent(window_.get(), &press);
        child<QAction>("ParamtresOrbalink1")->trigger();
        QCOMPARE(parameters.isVisible(), ownEditor);
        QCOMPARE(callsTo(QStringLiteral("_ORBA_ParametersDlg")), ownEditor ? 0 : 1);
        // After the release, the same menu entry no longer opens the program's own editor.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 37, keySymbol, 0);
        QApplication::sendEvent(window_.get(), &release);
        parameters.hide();
        child<QAction>("ParamtresOrbalink1")->trigger();
        QVERIFY(!parameters.isVisible());
    }

    void statusBarShowsEveryPositionWholeAndTheJogColumnsTheirDirections()
    {
        start("[board]\nlocked=0\nmax_frequency=200000\n");
        // The window is shown so the labels have real geometry and fonts to measure.
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // X to the far end of the 32-bit range and Y to the other, for real.
        QCOMPARE(_ORBA_MoveProfileAbsAsync(1, 200000, 0, 200000, 0, -2147483647 - 1), 1);
        QCOMPARE(_ORBA_MoveProfileAbsAsync(2, 200000, 0, 200000, 0, 2147483647), 1);
        orba2sim_advance_ms(10800000);
        tick();
        QCOMPARE(text("StatusBar1Panel0"), QStringLiteral("X = -2147483648"));
        QCOMPARE(text("StatusBar1Panel1"), QStringLiteral("Y = 2147483647"));
        // Each of the six position panels must fit its text in its contents width and end inside
        // the window, even at these full-length values.
        for (int panel = 0; panel < 6; ++panel) {
            auto* label = child<QLabel>(qPrintable(QStringLiteral("StatusBar1Panel%1").arg(panel)));
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                     qPrintable(label->text()));
            QVERIFY(label->geometry().right() < window_->width());
        }
        // A short value gets the status bar's own font back.
        QCOMPARE(child<QLabel>("StatusBar1Panel2")->font(), child<QWidget>("StatusBar1")->font());
        static const char* const kLabels[6][2] = {{"LabelZPlus", "Z+"},  {"LabelZMinus", "Z-"}, {"LabelAPlus", "A+"},
                                                  {"LabelAMinus", "A-"}, {"LabelBPlus", "B+"},  {"LabelBMinus", "B-"}};
        for (const auto& label : kLabels)
            QCOMPARE(child<QLabel>(label[0])->text(), QString::fromLatin1(label[1]));
    }

    void closingStopsThePollAndTheSessionEndsWithTheWindow()
    {
        start();
        // The spy counts emissions of the closing signal, which must fire once per close.
        QSignalSpy closing(window_.get(), &TFormMain::closing);
        window_->close();
        QCOMPARE(closing.size(), 1);
        QVERIFY(!window_->Timer1->isActive());
        // The program comes back from its loop before the session ends.
        QCOMPARE(orba2sim_call_count("_ORBA_Disconnect"), 0);
        // Only endSession disconnects. A timer call made after it must reach no board function at
        // all.
        window_->endSession();
        QCOMPARE(orba2sim_call_count("_ORBA_Disconnect"), 1);
        board_->clearTrace();
        window_->Timer1Timer();
        QVERIFY(board_->calls().isEmpty());
    }
};

// Builds the application object and runs every private slot of MainWindowTest in order.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
