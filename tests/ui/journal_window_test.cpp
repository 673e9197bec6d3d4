// The journal window: a list over the journal refreshed by its own timer in
// the real event loop, the filter, Pause, Effacer and Enregistrer..., and
// its entry in the main window's menu.

#include "test_fixtures.h"

#include "board/call_journal.h"
#include "board/entry_points.h"
#include "orba2_sim_control.h"
#include "support/poll_flags.h"
#include "ui/journal_window.h"
#include "ui/main_window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using board::CallArg;
using board::CallJournal;
using board::Entry;
using testing_ui::findControl;

namespace {

// Records one completed call in a single step. One default-constructed CallArg is appended after
// the given arguments. The array then goes to begin with the entry and 5, and the handle begin
// returns goes straight to finish with the result and the same array. Taking args by value lets
// callers pass a braced list such as {i, 1} or {2, &state}.
void record(CallJournal& journal, Entry entry, std::vector<CallArg> args, int32_t result)
{
    args.emplace_back();
    journal.finish(journal.begin(entry, args.data(), 5), result, args.data());
}

// Reads the display text of each row of the window's model, top to bottom, so it shows only what
// the filter and Pause let through, not the whole journal.
QStringList shownLines(TFormJournal& window)
{
    QStringList lines;
    for (int row = 0; row < window.model().rowCount(); ++row)
        lines << window.model().index(row).data().toString();
    return lines;
}

} // namespace

// Each test opens its own journal and window, and cleanup destroys the window before the journal
// it was built over.
class JournalWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CallJournal> journal_;
    std::unique_ptr<TFormJournal> window_;

    // The 700 by 300 size matters to the scrolling test: 60 rows no longer fit, so the list gets a
    // scroll bar whose maximum is above 0. A capacity of 10 makes the ring overflow within one
    // test.
    void open(size_t capacity = 1000)
    {
        journal_ = std::make_unique<CallJournal>(capacity);
        window_ = std::make_unique<TFormJournal>(nullptr, *journal_);
        window_->resize(700, 300);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    // The list's vertical scroll bar; a value equal to its maximum is how the tests tell that the
    // list sits at the newest call.
    QScrollBar* scrollBar() const { return findControl<QListView>(window_.get(), "ListCalls")->verticalScrollBar(); }

private slots:
    void cleanup()
    {
        window_.reset();
        journal_.reset();
    }

    // Results are 0 for i = 3, 13, ..., 53, so row 3 reads "= 0" and is red, while row 4, a
    // success, has no foreground role at all.
    void listFollowsTheNewestUnlessScrolledUpAndShowsFailuresInRed()
    {
        open();
        for (int i = 0; i < 60; ++i)
            record(*journal_, Entry::_ORBA_SetOutput, {i, 1}, i % 10 == 3 ? 0 : 1);
        // QTRY because the rows come from the window's own refresh timer, not from record.
        QTRY_COMPARE(window_->model().rowCount(), 60);
        QCOMPARE(window_->model().index(3).data().toString(), QStringLiteral("5 _ORBA_SetOutput(3, 1) = 0"));
        QCOMPARE(window_->model().index(3).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QVERIFY(!window_->model().index(4).data(Qt::ForegroundRole).isValid());
        QTRY_VERIFY(scrollBar()->maximum() > 0);
        QCOMPARE(scrollBar()->value(), scrollBar()->maximum());

        // Scrolled up, the list stays where the user put it.
        scrollBar()->setValue(0);
        for (int i = 60; i < 100; ++i)
            record(*journal_, Entry::_ORBA_SetOutput, {i, 1}, 1);
        QTRY_COMPARE(window_->model().rowCount(), 100);
        // Waiting 250 ms after the rows arrived leaves the timer room for further refreshes, so a
        // late jump back to the end would still be caught.
        QTest::qWait(250);
        QCOMPARE(scrollBar()->value(), 0);

        // Back at the end, it follows again.
        scrollBar()->setValue(scrollBar()->maximum());
        record(*journal_, Entry::_ORBA_SetOutput, {100, 1}, 1);
        QTRY_COMPARE(window_->model().rowCount(), 101);
        QTRY_COMPARE(scrollBar()->value(), scrollBar()->maximum());
    }

    // The filter ignores case: "getinput" keeps both _ORBA_GetInput and _ORBA_GetInputAll. A
    // pointer argument shows as "&", and the successful GetInput line adds "-> 1" after its
    // result, while the failed GetInputAll line adds nothing.
    void filterShowsTheCallsOfMatchingEntryPoints()
    {
        open();
        int32_t state = 1;
        record(*journal_, Entry::_ORBA_SetOutput, {1, 1}, 1);
        record(*journal_, Entry::_ORBA_GetInput, {2, &state}, 1);
        record(*journal_, Entry::_ORBA_GetInputAll, {&state}, 0);
        record(*journal_, Entry::_ORBA_SetOutput, {3, 1}, 1);
        QTRY_COMPARE(window_->model().rowCount(), 4);

        QTest::keyClicks(findControl<QLineEdit>(window_.get(), "EditFilter"), "getinput");
        QCOMPARE(shownLines(*window_), (QStringList{QStringLiteral("5 _ORBA_GetInput(2, &) = 1 -> 1"),
                                                    QStringLiteral("5 _ORBA_GetInputAll(&) = 0")}));
        // New calls go through the same filter.
        record(*journal_, Entry::_ORBA_SetOutput, {4, 1}, 1);
        record(*journal_, Entry::_ORBA_GetInput, {5, &state}, 0);
        // Of the two new calls only GetInput(5) passes the filter, making 3 rows, and its result 0
        // makes it red like any failure.
        QTRY_COMPARE(window_->model().rowCount(), 3);
        QCOMPARE(window_->model().index(2).data().toString(), QStringLiteral("5 _ORBA_GetInput(5, &) = 0"));
        QCOMPARE(window_->model().index(2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));

        findControl<QLineEdit>(window_.get(), "EditFilter")->clear();
        // No QTRY here: clearing the edit refilters at once, and all 6 calls come back in order,
        // with SetOutput(4) at row 4.
        QCOMPARE(window_->model().rowCount(), 6);
        QCOMPARE(window_->model().index(4).data().toString(), QStringLiteral("5 _ORBA_SetOutput(4, 1) = 1"));
    }

    void pauseStopsTheListWhileRecordingGoesOn()
    {
        open();
        record(*journal_, Entry::_ORBA_Connect, {0}, 1);
        QTRY_COMPARE(window_->model().rowCount(), 1);
        auto* pause = findControl<QPushButton>(window_.get(), "ButtonPause");
        QCOMPARE(pause->text(), QStringLiteral("Pause"));
        QTest::mouseClick(pause, Qt::LeftButton);
        QVERIFY(pause->isChecked());
        for (int i = 0; i < 5; ++i)
            record(*journal_, Entry::_ORBA_SetOutput, {i, 0}, 1);
        QTest::qWait(350);
        // Through 350 ms of timer ticks the list stays at 1 row, while the journal, counted as
        // end() minus first(), holds all 6 calls.
        QCOMPARE(window_->model().rowCount(), 1);
        QCOMPARE(journal_->end() - journal_->first(), 6u);
        QTest::mouseClick(pause, Qt::LeftButton);
        // Unpausing fills the list at once, without waiting for the timer.
        QCOMPARE(window_->model().rowCount(), 6);
    }

    // The ring holds 10 calls, so after 25 records numbered 0 to 24 only 15 to 24 remain, and the
    // list drops the rows the ring lost instead of keeping all 25.
    void listKeepsOnlyWhatTheRingHoldsAndEffacerEmptiesBoth()
    {
        open(10);
        for (int i = 0; i < 8; ++i)
            record(*journal_, Entry::_ORBA_SetOutput, {i, 1}, 1);
        QTRY_COMPARE(window_->model().rowCount(), 8);
        for (int i = 8; i < 25; ++i)
            record(*journal_, Entry::_ORBA_SetOutput, {i, 1}, 1);
        QTRY_COMPARE(window_->model().index(0).data().toString(), QStringLiteral("5 _ORBA_SetOutput(15, 1) = 1"));
        QCOMPARE(window_->model().rowCount(), 10);
        QCOMPARE(window_->model().index(9).data().toString(), QStringLiteral("5 _ORBA_SetOutput(24, 1) = 1"));

        // Effacer empties the journal as well as the list (first() equals end()), and recording
        // then carries on from empty.
        QTest::mouseClick(findControl<QPushButton>(window_.get(), "ButtonEffacer"), Qt::LeftButton);
        QCOMPARE(window_->model().rowCount(), 0);
        QCOMPARE(journal_->first(), journal_->end());
        record(*journal_, Entry::_ORBA_Connect, {0}, 1);
        QTRY_COMPARE(shownLines(*window_), QStringList{QStringLiteral("5 _ORBA_Connect(0) = 1")});
    }

    void enregistrerSavesTheJournalOrSaysWhyNot()
    {
        open();
        record(*journal_, Entry::_ORBA_Connect, {0}, 1);
        record(*journal_, Entry::_ORBA_SetOutput, {2, 1}, 0);
        QTemporaryDir dir;
        QString chosen;
        // Each click takes its file name from chosen, read at the time of the click; an empty name
        // is a cancel.
        window_->chooseSaveFile = [&](QWidget*) { return chosen; };
        testing_ui::MessageRecorder messages;
        auto* save = findControl<QPushButton>(window_.get(), "ButtonEnregistrer");

        chosen = dir.filePath(QStringLiteral("journal.txt"));
        QTest::mouseClick(save, Qt::LeftButton);
        QFile saved(chosen);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Each call is saved as its displayed line followed by a newline, the failing call
        // included.
        QCOMPARE(saved.readAll(), QByteArray("5 _ORBA_Connect(0) = 1\n5 _ORBA_SetOutput(2, 1) = 0\n"));

        chosen = dir.filePath(QStringLiteral("missing/journal.txt"));
        QTest::mouseClick(save, Qt::LeftButton);
        // A directory that doesn't exist gives an Error box naming the path and the system's
        // reason.
        QCOMPARE(messages.boxes(), QStringList{QStringLiteral("Error|Impossible d'enregistrer le journal dans %1 :\n"
                                                              "No such file or directory")
                                                   .arg(chosen)});

        chosen.clear(); // cancelled
        QTest::mouseClick(save, Qt::LeftButton);
        // Cancelling writes nothing and adds no box, so the only box is still the one from the
        // failed save.
        QCOMPARE(messages.boxes().size(), 1);
    }

    void refreshRunsOnlyWhileTheWindowIsShown()
    {
        open();
        QVERIFY(window_->Timer1->isActive());
        window_->hide();
        QVERIFY(!window_->Timer1->isActive());
        record(*journal_, Entry::_ORBA_Connect, {0}, 1);
        QTest::qWait(250);
        QCOMPARE(window_->model().rowCount(), 0);
        window_->show();
        QVERIFY(window_->Timer1->isActive());
        // Showing the window restarts the timer and refreshes at once, as this QCOMPARE without
        // waiting shows; while the window was hidden, 250 ms passed with no refresh.
        QCOMPARE(window_->model().rowCount(), 1);
    }

    // The last entry of "Utilitaires" opens the window on the program's
    // journal; a click on an output cell shows up in it.
    void utilitairesMenuOpensTheJournalOfTheProgramsCalls()
    {
        // This class has no init, so the test sets PollSuspended itself and puts a test clock in
        // place, removing it at the end.
        testing_ui::BoardClock clock;
        support::setClock(&clock);
        testing_ui::MessageRecorder messages;
        PollSuspended = 0;
        testing_ui::VirtualBoard board("[board]\nlocked=0\n", testing_ui::VirtualBoard::Binding::LeaveToCodeUnderTest);
        orba2sim_set_live_patterns(0);
        TFormMain mainWindow;
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

        auto* menu = findControl<QMenu>(&mainWindow, "Utilitaires1");
        QAction* entry = menu->actions().last();
        QCOMPARE(entry->objectName(), QStringLiteral("JournalDriver1"));
        QCOMPARE(entry->text(), QStringLiteral("Journal des appels..."));
        entry->trigger();
        auto* journalWindow = mainWindow.findChild<TFormJournal*>();
        QVERIFY(journalWindow != nullptr);
        QVERIFY(journalWindow->isVisible());
        QVERIFY(journalWindow->isWindow());
        QCOMPARE(journalWindow->windowTitle(), QStringLiteral("Journal ORBA2"));
        // The start-up calls were made before the window existed.
        QTRY_VERIFY(shownLines(*journalWindow).join('\n').contains(QStringLiteral("_ORBA_Connect(0) = 1")));

        auto* grid = findControl<QAbstractItemView>(&mainWindow, "IODisplayLocal");
        // The test expects a click on row 2, column 5 of the grid to set output 5 to 1.
        const QPoint cell = grid->visualRect(grid->model()->index(2, 5)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
        // The leading space anchors the match right after the line's prefix, and exactly one such
        // line shows that the click made exactly one call.
        QTRY_COMPARE(shownLines(*journalWindow).filter(QStringLiteral(" _ORBA_SetOutput(5, 1) = 1")).size(), 1);
        QVERIFY(board.calls().contains(QStringLiteral("_ORBA_SetOutput(5, 1) = 1")));

        // A second choice shows the same window.
        entry->trigger();
        // Triggering the entry again reuses the window: the main window still has only one
        // TFormJournal child.
        QCOMPARE(mainWindow.findChildren<TFormJournal*>().size(), 1);
        support::setClock(nullptr);
    }
};

QTEST_MAIN(JournalWindowTest)
#include "journal_window_test.moc"
