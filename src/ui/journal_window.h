#pragma once
// The "Journal ORBA2" window: the driver calls of the journal as a list that
// follows the newest, filtered by entry point name, failed calls in red.

#include "board/call_journal.h"

#include <QAbstractListModel>
#include <QWidget>

#include <bitset>
#include <deque>
#include <functional>

namespace Ui {
class TFormJournal;
}
class QTimer;

// The calls of a journal as rows, text made only for the rows shown. The
// rows change only in refresh(): the journal goes on recording in between.
class JournalModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit JournalModel(const board::CallJournal& journal, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Drops the rows of calls the journal no longer holds and, unless
    // `takeNew` is false, adds the calls made since the last refresh.
    void refresh(bool takeNew);
    // Shows only the calls of entry points whose name contains `text`
    // (any case); an empty text shows them all.
    void setFilter(const QString& text);
    uint64_t callAt(int row) const;

private:
    bool matches(board::Entry entry) const { return shownEntries_.test(static_cast<size_t>(entry)); }
    void takeCalls(uint64_t from, uint64_t to);

    const board::CallJournal& journal_;
    std::bitset<board::kEntryCount> shownEntries_;
    bool filtered_ = false;
    // Unfiltered, the rows are the calls [rangeFirst_, taken_); filtered,
    // they are the calls listed in rows_.
    uint64_t rangeFirst_ = 0;
    std::deque<uint64_t> rows_;
    uint64_t taken_ = 0;
    // The first call shown while still running (a library dialog open).
    uint64_t unfinishedFrom_ = UINT64_MAX;
};

class TFormJournal : public QWidget {
    Q_OBJECT

public:
    // Always a window of its own, even when given a parent.
    explicit TFormJournal(QWidget* parent = nullptr, board::CallJournal& journal = board::journal());
    ~TFormJournal() override;

    // Asks where to save; an empty path cancels. Tests replace the dialog.
    std::function<QString(QWidget* parent)> chooseSaveFile;

    void refreshCalls();
    void setPaused(bool paused);
    void clearCalls();
    void saveCalls();

    JournalModel& model() { return model_; }
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showCount();

    Ui::TFormJournal* ui;
    board::CallJournal& journal_;
    JournalModel model_;
    int refreshesSinceCount_ = 0;
};
