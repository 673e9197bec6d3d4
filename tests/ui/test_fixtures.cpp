/*
 * Implements the UI test fixtures: a message handler that records boxes and answers them from a
 * queue, a poller that clicks the program's real boxes, access to the simulated board and its
 * in-memory trace, a clock driven by the board, and a scope for the program clock and locale. Most
 * fixtures install a hook in their constructor and undo it in their destructor, so a test holds
 * each one for its own length. MessageRecorder and RealBoxes both replace the message handler, so
 * their lifetimes should nest and not overlap.
 */
#include "test_fixtures.h"

#include "board/driver_binding.h"
#include "orba2_sim_control.h"

#include "ui/message_box.h"
#include "ui/tick_timer.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QModelIndex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <utility>

namespace testing_ui {

MessageRecorder::MessageRecorder()
{
    previous_ = support::setMessageHandler(
        [this](const QString& text, const QString& caption, support::MessageButtons buttons, support::MessageIcon) {
            messages_.push_back({text, caption, buttons});
            // Boxes with only an Ok button are answered Ok without using the queue, so queued
            // answers go to questions in the order they are asked.
            if (buttons == support::MessageButtons::Ok)
                return support::MessageAnswer::Ok;
            // An empty queue answers No.
            if (answers_.empty())
                return support::MessageAnswer::No;
            const support::MessageAnswer answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
}

MessageRecorder::~MessageRecorder()
{
    support::setMessageHandler(previous_);
}

void MessageRecorder::queueAnswer(support::MessageAnswer answer)
{
    answers_.push_back(answer);
}

QStringList MessageRecorder::boxes() const
{
    QStringList list;
    for (const RecordedMessage& message : messages_)
        list << message.caption + QLatin1Char('|') + message.text;
    return list;
}

QStringList MessageRecorder::texts() const
{
    QStringList list;
    for (const RecordedMessage& message : messages_)
        list << message.text;
    return list;
}

RealBoxes::RealBoxes(int answerAfterMs) : timer_(new QTimer(this)), answerAfterMs_(answerAfterMs)
{
    // Clears any test handler, keeping it in previous_, so the program's own handler installed
    // next is the one used.
    previous_ = support::setMessageHandler(nullptr);
    ui::installMessageBoxHandler();
    clock_.start();
    connect(timer_, &QTimer::timeout, this, &RealBoxes::look);
    timer_->start(5);
}

RealBoxes::~RealBoxes()
{
    support::setMessageHandler(previous_);
    support::setMessageDismisser(nullptr);
}

int RealBoxes::openNow() const
{
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        open += qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
    return open;
}

void RealBoxes::look()
{
    // What runs from here may open a box: the looking goes on under it.
    const ui::TickScope scope(timer_);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible())
            continue;
        // First sight of a box: its open time and "caption|text" are recorded. The entry is
        // dropped on destruction, so a later box at the same address counts as new.
        if (!openedAt_.contains(box)) {
            openedAt_.insert(box, clock_.elapsed());
            seen_ << box->windowTitle() + QLatin1Char('|') + box->text();
            connect(box, &QObject::destroyed, this, [this, box] { openedAt_.remove(box); });
            if (whileOpen_) {
                // The action is cleared before it runs, so it runs once even if it opens another
                // box and look() is entered again; returning skips any click on this look.
                std::exchange(whileOpen_, nullptr)();
                return;
            }
        }
        // With answerAfterMs_ 300 and a box first seen at 1000 ms on clock_, it is clicked on the
        // first look at or after 1300 ms.
        if (clock_.elapsed() - openedAt_.value(box) < answerAfterMs_)
            continue;
        // No is preferred; otherwise the first button is clicked.
        QAbstractButton* button = box->button(QMessageBox::No);
        if (button == nullptr)
            button = box->buttons().value(0);
        if (button != nullptr) {
            // One box a look: a click ends a nested loop, and the list of
            // windows may be stale after it.
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
}

VirtualBoard::VirtualBoard(const char* scenarioIni, Binding binding)
{
    orba2sim_use_manual_clock(1);
    if (scenarioIni != nullptr)
        orba2sim_load_scenario_text(scenarioIni);
    else
        orba2sim_reset();
    orba2sim_trace_to_memory(1);
    if (binding == Binding::Bind)
        board::BindDriverLibrary();
    // Clears the calls made while binding, so trace() starts empty.
    orba2sim_trace_clear();
}

VirtualBoard::~VirtualBoard()
{
    board::ReleaseDriverLibrary();
    orba2sim_trace_to_memory(0);
}

QStringList VirtualBoard::trace() const
{
    // Called with no buffer, it only reports the size. The buffer gets one extra byte and is then
    // cut back to needed.
    const size_t needed = orba2sim_trace_copy(nullptr, 0);
    std::string buffer(needed + 1, '\0');
    orba2sim_trace_copy(buffer.data(), buffer.size());
    buffer.resize(needed);
    return QString::fromStdString(buffer).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void VirtualBoard::clearTrace()
{
    orba2sim_trace_clear();
}

QStringList VirtualBoard::calls() const
{
    QStringList result;
    for (const QString& line : trace())
        result << line.section(QLatin1Char(' '), 1);
    return result;
}

int VirtualBoard::callsTo(const QString& prefix) const
{
    int count = 0;
    for (const QString& call : calls())
        count += call.startsWith(prefix) ? 1 : 0;
    return count;
}

uint32_t BoardClock::tickCount()
{
    // Unsigned addition wraps: board time 100 with offset 0xFFFFFF00 gives 0xFFFFFF64, so a test
    // can place the count just before its wrap.
    return orba2sim_now_ms() + offset;
}

void BoardClock::sleep(uint32_t milliseconds)
{
    orba2sim_advance_ms(milliseconds);
}

ClockAndLocale::ClockAndLocale(support::Clock* clock)
{
    support::setClock(clock);
    QLocale::setDefault(QLocale::c());
}

ClockAndLocale::~ClockAndLocale()
{
    // Sets no clock rather than the one that was set before.
    support::setClock(nullptr);
    QLocale::setDefault(QLocale::c());
}

CellSet announcedCells(const QSignalSpy& dataChangedSpy, int role)
{
    CellSet cells;
    for (const QList<QVariant>& args : dataChangedSpy) {
        const auto topLeft = args.at(0).value<QModelIndex>();
        const auto bottomRight = args.at(1).value<QModelIndex>();
        const auto roles = args.at(2).value<QList<int>>();
        // An empty roles list announces every role, so it counts for any role.
        if (!roles.isEmpty() && !roles.contains(role))
            continue;
        // Every cell of the rectangle counts: (1,0) to (2,1) gives four cells.
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
            for (int column = topLeft.column(); column <= bottomRight.column(); ++column)
                cells.insert({row, column});
    }
    return cells;
}

} // namespace testing_ui
