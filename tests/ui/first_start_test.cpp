// The first start of an installed program, no driver chosen: the window asks
// for one instead of an error, names no driver as in use, and says why
// "Informations carte" has nothing to show. A driver that was chosen and does
// not load keeps the binding's own box.

#include "test_fixtures.h"

#include "board/driver_binding.h"
#include "board/driver_choice.h"
#include "support/poll_flags.h"
#include "ui/driver_choice_dialog.h"
#include "ui/main_window.h"
#include "ui/user_guide.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

using testing_ui::MessageRecorder;
using testing_ui::VirtualBoard;

namespace {

// Nothing chosen, and no ORBA2 where the default looks (an installed tree
// without a system driver): a default whose library is not there.
board::DriverChoice nothingFound()
{
    board::DriverChoice choice;
    choice.origin = board::DriverOrigin::Default;
    choice.library = QStringLiteral("/nonexistent/libORBA2.so");
    return choice;
}

} // namespace

class FirstStartTest : public QObject {
    Q_OBJECT

private:
    testing_ui::BoardClock clock_;
    std::unique_ptr<MessageRecorder> messages_;
    std::unique_ptr<VirtualBoard> board_;
    std::unique_ptr<TFormMain> window_;

    // Sets the driver choice before building the board and the window, because the window reads
    // that choice while it is being constructed. The default scenario leaves the virtual board
    // unlocked. The board is built with LeaveToCodeUnderTest, so the window's own start-up does
    // the loading and produces the boxes the tests check.
    void start(const board::DriverChoice& choice, const char* scenario = "[board]\nlocked=0\n")
    {
        board::setDriverChoice(choice);
        board_ = std::make_unique<VirtualBoard>(scenario, VirtualBoard::Binding::LeaveToCodeUnderTest);
        window_ = std::make_unique<TFormMain>();
    }

    // Reads the main window's driver line, such as "Pilote : aucun", from the label named
    // LabelDriver.
    QString driverLabel() const { return testing_ui::findControl<QLabel>(window_.get(), "LabelDriver")->text(); }

    // Looks only at direct children of the window. A null result therefore means the driver dialog
    // has not been opened, and one test relies on that to prove the dialog stayed shut.
    TFormDriverChoice* dialog() const
    {
        return window_->findChild<TFormDriverChoice*>(QString(), Qt::FindDirectChildrenOnly);
    }

private slots:
    // Qt Test runs this before each test function. PollSuspended is reset to 0 so that a value
    // left by an earlier test does not change how the window polls.
    void init()
    {
        support::setClock(&clock_);
        messages_ = std::make_unique<MessageRecorder>();
        PollSuspended = 0;
    }

    // Runs after each test. The window goes before the board it talks to, and the clock is
    // withdrawn last, once nothing can still read it.
    void cleanup()
    {
        window_.reset();
        board_.reset();
        messages_.reset();
        support::setClock(nullptr);
    }

    void nothingChosenOpensTheDriverDialogInsteadOfAnError()
    {
        // The library path is missing and the origin is Default. The window must treat this as
        // "nothing chosen yet": it shows no load error and no box of any kind.
        start(nothingFound());
        QVERIFY(!board::isDriverLibraryLoaded());
        // No box at all, the load error's least of all.
        QVERIFY2(messages_->messages().empty(), qPrintable(messages_->boxes().join('\n')));
        QCOMPARE(driverLabel(), QStringLiteral("Pilote : aucun"));
        window_->show();
        // The dialog only appears once the window is shown, and not at once, so QTRY_VERIFY polls
        // until it is there and visible.
        QTRY_VERIFY(dialog() != nullptr && dialog()->isVisible());
        const QString inUse = testing_ui::findControl<QLabel>(dialog(), "LabelInUse")->text();
        QVERIFY2(inUse.startsWith(QStringLiteral("Aucun pilote n'est encore choisi : choisissez la bibliothèque "
                                                 "de la carte, ou la carte virtuelle pour essayer le programme.")),
                 qPrintable(inUse));
        // With nothing loaded, the text must not claim that any driver is in service.
        QVERIFY(!inUse.contains(QLatin1String("en service :")));
        // The virtual board is offered: "Enregistrer" takes it.
        QVERIFY(testing_ui::findControl<QRadioButton>(dialog(), "RadioVirtual")->isChecked());
        QCOMPARE(dialog()->choice().kind, board::DriverKind::VirtualBoard);

        // Board information with no driver gives exactly one message. That message explains why
        // nothing can be shown, and it lists no zeroed fields such as "= 0".
        window_->showBoardInformation();
        QCOMPARE(messages_->messages().size(), size_t(1));
        QVERIFY2(messages_->texts().front().startsWith(QStringLiteral("Aucun pilote n'est chargé")),
                 qPrintable(messages_->texts().front()));
        QVERIFY(!messages_->texts().front().contains(QLatin1String("= 0")));
    }

    void aChosenLibraryThatDoesNotLoadKeepsTheBindingsBox()
    {
        // Uses the same missing library, but now it is a Library chosen on the command line. A
        // load failure here is a real error, so the binding's own box must come through unchanged,
        // "\r\n" included.
        board::DriverChoice chosen = nothingFound();
        chosen.origin = board::DriverOrigin::CommandLine;
        chosen.kind = board::DriverKind::Library;
        start(chosen);
        QCOMPARE(messages_->boxes(), QStringList{QStringLiteral("Error|Error loading ORBA2.dll\r\n")});
        QCOMPARE(driverLabel(), QStringLiteral("Pilote : non chargé"));
        window_->show();
        // Gives the window time to open the dialog on its own if it were going to. The next line
        // checks that it did not.
        QTest::qWait(50);
        QVERIFY(dialog() == nullptr);
        // Here the dialog only appears when asked for. Its text names both the path and where the
        // choice came from.
        window_->openDriverChoice();
        const QString inUse = testing_ui::findControl<QLabel>(dialog(), "LabelInUse")->text();
        QVERIFY2(inUse.startsWith(QStringLiteral("Aucun pilote en service : /nonexistent/libORBA2.so, d'après la "
                                                 "ligne de commande, n'a pas pu être chargé.")),
                 qPrintable(inUse));
    }

    void aLoadedDriverWithoutBoardSaysNoBoardAnswers()
    {
        board::DriverChoice chosen;
        chosen.origin = board::DriverOrigin::CommandLine;
        chosen.kind = board::DriverKind::Library;
        // Loads the virtual board as a plain library. The "plugged=0" scenario means the library
        // loads but no board answers it.
        chosen.library = board::virtualBoardPath();
        QVERIFY(!chosen.library.isEmpty());
        start(chosen, "[board]\nplugged=0\n");
        QVERIFY(board::isDriverLibraryLoaded());
        QVERIFY(messages_->messages().empty());
        QCOMPARE(driverLabel(), QStringLiteral("Pilote : carte virtuelle"));
        window_->showBoardInformation();
        QCOMPARE(messages_->texts(),
                 QStringList{QStringLiteral("Aucune carte ne répond : ses informations ne peuvent pas être lues.")});
    }

    void aLibraryTheProgramCannotLoadRunsInTheHelperTheWindowNames()
    {
        board::DriverChoice chosen;
        chosen.origin = board::DriverOrigin::CommandLine;
        chosen.kind = board::DriverKind::Library;
        // Asks for a build of the virtual board that the program cannot load in its own process.
        // The result is empty when the machine has no 32-bit build, and the test is then skipped.
        chosen.library = board::virtualBoardPath(true);
        if (chosen.library.isEmpty())
            QSKIP("no 32-bit build here (gcc-multilib)");
        start(chosen);
        QVERIFY2(board::isDriverLibraryLoaded(), qPrintable(messages_->boxes().join('\n')));
        QVERIFY(messages_->messages().empty());
        // Either suffix is accepted, because the helper may run directly or under qemu-i386,
        // depending on the machine.
        QVERIFY2(driverLabel().endsWith(QLatin1String("(assistant 32 bits sous qemu-i386)")) ||
                     driverLabel().endsWith(QLatin1String("(assistant 32 bits)")),
                 qPrintable(driverLabel()));
        window_->openDriverChoice();
        const QString inUse = testing_ui::findControl<QLabel>(dialog(), "LabelInUse")->text();
        QVERIFY2(inUse.contains(QStringLiteral(", chargé par l'assistant 32 bits")) &&
                     inUse.contains(QLatin1String("orba2-bridge32")),
                 qPrintable(inUse));
        // The dialog tells, before any restart, which way a library in its field would run.
        testing_ui::findControl<QRadioButton>(dialog(), "RadioLibrary")->setChecked(true);
        // The route label updates as soon as the library field changes, with no restart. The
        // 32-bit path is routed to the helper, and the in-process path to "Chargée dans le
        // programme.".
        auto* route = testing_ui::findControl<QLabel>(dialog(), "LabelRoute");
        testing_ui::findControl<QLineEdit>(dialog(), "EditLibrary")->setText(chosen.library);
        QVERIFY2(route->text().startsWith(QStringLiteral("Chargée par l'assistant 32 bits")),
                 qPrintable(route->text()));
        testing_ui::findControl<QLineEdit>(dialog(), "EditLibrary")->setText(board::virtualBoardPath());
        QCOMPARE(route->text(), QStringLiteral("Chargée dans le programme."));

        // Board information read through the helper must still reach the virtual board and show
        // its serial number.
        window_->showBoardInformation();
        QVERIFY2(messages_->texts().value(0).contains(QLatin1String("Serial number  = 20001")),
                 qPrintable(messages_->texts().join('\n')));
    }

    void f1OpensTheUserGuideInstalledWithTheProgram()
    {
        board::DriverChoice chosen;
        chosen.origin = board::DriverOrigin::CommandLine;
        chosen.kind = board::DriverKind::Library;
        chosen.library = board::virtualBoardPath();
        start(chosen);
        window_->show();
        // The window has to be active for the F1 key click to reach it, so activation is requested
        // and then waited for.
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QTest::keyClick(window_.get(), Qt::Key_F1);
        auto* guide = window_->findChild<TFormUserGuide*>();
        QVERIFY2(guide != nullptr, qPrintable(messages_->boxes().join('\n')));
        QTRY_VERIFY(guide->isVisible());
        auto* browser = guide->findChild<QTextBrowser*>(QStringLiteral("BrowserGuide"));
        // The guide shown must be the installed copy at userGuidePath(), and its text must
        // actually have loaded.
        QCOMPARE(browser->source(), QUrl::fromLocalFile(ui::userGuidePath()));
        QVERIFY(browser->toPlainText().contains(QLatin1String("Using the test center")));
        QVERIFY(messages_->messages().empty());

        // Not installed: a box says where it was looked for.
        ui::showUserGuide(window_.get(), QStringLiteral("/nonexistent/user-guide.md"));
        // A guide path that does not exist gives exactly one message, and that message names the
        // path that was tried.
        QCOMPARE(messages_->texts(), QStringList{QStringLiteral("Le guide d'utilisation n'est pas installé : "
                                                                "/nonexistent/user-guide.md est introuvable.")});
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot as a test. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(FirstStartTest)
#include "first_start_test.moc"
