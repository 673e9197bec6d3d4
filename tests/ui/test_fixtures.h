#pragma once
// Shared fixtures of the UI tests: a recorder for message boxes, a virtual
// board bound through the program's own binding, on a manual clock, and the
// program clock and locale each test starts with.

#include "../common/entry_swap.h"
#include "support/clock.h"
#include "support/message_service.h"

#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

class QSignalSpy;

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

namespace testing_ui {

struct RecordedMessage {
    QString text;
    QString caption;
    support::MessageButtons buttons;
};

// Records every message box instead of showing it; answers questions with
// the queued answers (No when none is queued). Restores the previous handler.
// It returns at once: what happens under a real box (ticks, clicks) is for
// RealBoxes.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void queueAnswer(support::MessageAnswer answer);
    const std::deque<RecordedMessage>& messages() const { return messages_; }
    QStringList texts() const;
    // Each box as "caption|text".
    QStringList boxes() const;
    void clear() { messages_.clear(); }

private:
    support::MessageHandler previous_;
    std::deque<RecordedMessage> messages_;
    std::deque<support::MessageAnswer> answers_;
};

// Real message boxes (the program's own handler), answered by a timer as a
// user would click them: each box gets its button clicked once it has been
// open for answerAfterMs. Everything runs in the real nested event loops.
class RealBoxes : public QObject {
public:
    explicit RealBoxes(int answerAfterMs = 300);
    ~RealBoxes() override;

    void setAnswerAfter(int milliseconds) { answerAfterMs_ = milliseconds; }
    // Runs once, from inside the nested loop of the next box that opens, as
    // soon as it is seen: what a user does while the box is up. Code after
    // a wait in the test itself only runs once the boxes are closed.
    void whileNextBoxIsOpen(std::function<void()> action) { whileOpen_ = std::move(action); }
    // Each box seen so far, as "caption|text".
    QStringList seen() const { return seen_; }
    int openNow() const;

private:
    void look();

    QTimer* timer_;
    int answerAfterMs_;
    QStringList seen_;
    QHash<QObject*, qint64> openedAt_;
    QElapsedTimer clock_;
    support::MessageHandler previous_;
    std::function<void()> whileOpen_;
};

// Resets the virtual board, puts it on the manual clock, applies an optional
// scenario and binds the entry-point table to it, unless the code under test
// binds by itself (the main window does). Releases on destruction.
class VirtualBoard {
public:
    enum class Binding { Bind, LeaveToCodeUnderTest };
    explicit VirtualBoard(const char* scenarioIni = nullptr, Binding binding = Binding::Bind);
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // The in-memory trace since the last clearTrace(), one call per line.
    QStringList trace() const;
    void clearTrace();
    // Trace lines without their leading time stamp, e.g. "_ORBA_SetOutput(5, 0) = 1".
    QStringList calls() const;
    // How many of those start with the prefix ("_ORBA_SlowStop", "_ORBA_Connect(0) = 1").
    int callsTo(const QString& prefix) const;
};

// Program time is board time: the tick count is the virtual board's clock,
// seen through an offset (to put it anywhere, next to its wrap included), and
// a sleep of the program lets the board run.
class BoardClock final : public support::Clock {
public:
    uint32_t offset = 0;
    uint32_t tickCount() override;
    void sleep(uint32_t milliseconds) override;
};

// The program clock and number format a window test starts each test with:
// the given clock (the real one when none), numbers in the C locale. Both
// are put back on destruction, whatever the test changed.
class ClockAndLocale {
public:
    explicit ClockAndLocale(support::Clock* clock = nullptr);
    ~ClockAndLocale();
    ClockAndLocale(const ClockAndLocale&) = delete;
    ClockAndLocale& operator=(const ClockAndLocale&) = delete;
};

using testing_common::EntrySwap;

// The control of that object name under root; a test that names a missing
// control stops at once with the name.
template <typename T>
T* findControl(const QObject* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr)
        qFatal("no control %s", name);
    return found;
}

// Cells, as (row, column), that a model's dataChanged notifications recorded
// by the spy announced for the given role.
using CellSet = QSet<QPair<int, int>>;
CellSet announcedCells(const QSignalSpy& dataChangedSpy, int role);

// The jog keys by name ("Left", "PageUp", "Insert"...), for tables of key sequences.
inline Qt::Key jogKeyNamed(const QString& name)
{
    static const QHash<QString, Qt::Key> keys = {
        {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right},       {"Up", Qt::Key_Up},     {"Down", Qt::Key_Down},
        {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown}, {"Home", Qt::Key_Home}, {"End", Qt::Key_End},
        {"Insert", Qt::Key_Insert}, {"Delete", Qt::Key_Delete},
    };
    if (!keys.contains(name))
        qFatal("no key %s", qPrintable(name));
    return keys.value(name);
}

} // namespace testing_ui
