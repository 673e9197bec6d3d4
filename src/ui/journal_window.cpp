#include "journal_window.h"

#include "ui_journal_window.h"

#include "support/message_service.h"

#include <QColor>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHideEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// Five refreshes a second: the poll's forty calls a second cost a few
// repaints, not one each. The count below the list changes with every
// call; once a second is enough for it.
constexpr int kRefreshMs = 200;
constexpr int kRefreshesPerCount = 5;

} // namespace

// ------------------------------------------------------------ the model

JournalModel::JournalModel(const board::CallJournal& journal, QObject* parent)
    : QAbstractListModel(parent), journal_(journal), rangeFirst_(journal.first()), taken_(journal.first())
{
    shownEntries_.set();
}

int JournalModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(filtered_ ? rows_.size() : taken_ - rangeFirst_);
}

uint64_t JournalModel::callAt(int row) const
{
    return filtered_ ? rows_[static_cast<size_t>(row)] : rangeFirst_ + static_cast<uint64_t>(row);
}

QVariant JournalModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const uint64_t call = callAt(index.row());
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(journal_.line(call));
    if (role == Qt::ForegroundRole && journal_.isFinished(call) && journal_.resultOf(call) == 0)
        return QColor(Qt::red);
    return {};
}

void JournalModel::takeCalls(uint64_t from, uint64_t to)
{
    std::vector<uint64_t> taken;
    for (uint64_t call = from; call < to; ++call) {
        const bool shown = !filtered_ || matches(journal_.entryOf(call));
        if (shown && filtered_)
            taken.push_back(call);
        if (shown && !journal_.isFinished(call))
            unfinishedFrom_ = std::min(unfinishedFrom_, call);
    }
    const int count = filtered_ ? static_cast<int>(taken.size()) : static_cast<int>(to - from);
    if (count == 0) {
        if (!filtered_ && rangeFirst_ == taken_)
            rangeFirst_ = to; // no rows: the range moves on with the journal
        taken_ = std::max(taken_, to);
        return;
    }
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row + count - 1);
    if (filtered_) {
        rows_.insert(rows_.end(), taken.begin(), taken.end());
    } else if (row == 0) {
        rangeFirst_ = from;
    }
    taken_ = to;
    endInsertRows();
}

void JournalModel::refresh(bool takeNew)
{
    const uint64_t first = journal_.first();
    if (filtered_) {
        const auto kept = std::lower_bound(rows_.begin(), rows_.end(), first);
        if (kept != rows_.begin()) {
            beginRemoveRows(QModelIndex(), 0, static_cast<int>(kept - rows_.begin()) - 1);
            rows_.erase(rows_.begin(), kept);
            endRemoveRows();
        }
    } else {
        const uint64_t keptFrom = std::min(std::max(rangeFirst_, first), taken_);
        if (keptFrom > rangeFirst_) {
            beginRemoveRows(QModelIndex(), 0, static_cast<int>(keptFrom - rangeFirst_) - 1);
            rangeFirst_ = keptFrom;
            endRemoveRows();
        }
    }

    // A call that was still running shows its result now.
    if (unfinishedFrom_ < taken_) {
        const uint64_t from = std::max(unfinishedFrom_, first);
        unfinishedFrom_ = UINT64_MAX;
        for (uint64_t call = from; call < taken_; ++call) {
            if (!journal_.isFinished(call) && (!filtered_ || matches(journal_.entryOf(call)))) {
                unfinishedFrom_ = call;
                break;
            }
        }
        const int row = filtered_ ? static_cast<int>(std::lower_bound(rows_.begin(), rows_.end(), from) - rows_.begin())
                                  : static_cast<int>(from - rangeFirst_);
        if (row < rowCount())
            emit dataChanged(index(row), index(rowCount() - 1));
    }

    if (takeNew)
        takeCalls(std::max(taken_, first), journal_.end());
}

void JournalModel::setFilter(const QString& text)
{
    const QString wanted = text.trimmed();
    beginResetModel();
    filtered_ = !wanted.isEmpty();
    for (int i = 0; i < board::kEntryCount; ++i) {
        const QString name = QLatin1String(board::entryName(static_cast<board::Entry>(i)));
        shownEntries_.set(static_cast<size_t>(i), name.contains(wanted, Qt::CaseInsensitive));
    }
    rows_.clear();
    const uint64_t first = std::min(journal_.first(), taken_);
    rangeFirst_ = first;
    unfinishedFrom_ = UINT64_MAX;
    for (uint64_t call = first; call < taken_; ++call) {
        if (!matches(journal_.entryOf(call)))
            continue;
        if (filtered_)
            rows_.push_back(call);
        if (!journal_.isFinished(call))
            unfinishedFrom_ = std::min(unfinishedFrom_, call);
    }
    endResetModel();
}

// ------------------------------------------------------------ the window

TFormJournal::TFormJournal(QWidget* parent, board::CallJournal& journal)
    : QWidget(parent), ui(new Ui::TFormJournal), journal_(journal), model_(journal)
{
    ui->setupUi(this);
    setWindowFlag(Qt::Window);
    ui->ListCalls->setModel(&model_);
    ui->ListCalls->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    Timer1 = new QTimer(this);
    Timer1->setInterval(kRefreshMs);
    connect(Timer1, &QTimer::timeout, this, &TFormJournal::refreshCalls);
    connect(ui->ButtonPause, &QPushButton::toggled, this, &TFormJournal::setPaused);
    connect(ui->ButtonEffacer, &QPushButton::clicked, this, &TFormJournal::clearCalls);
    connect(ui->ButtonEnregistrer, &QPushButton::clicked, this, &TFormJournal::saveCalls);
    connect(ui->EditFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.setFilter(text);
        ui->ListCalls->scrollToBottom();
        showCount();
    });

    chooseSaveFile = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, QStringLiteral("Enregistrer le journal"),
                                            QStringLiteral("journal-orba2.txt"),
                                            QStringLiteral("Texte (*.txt);;Tous les fichiers (*)"));
    };
}

TFormJournal::~TFormJournal()
{
    delete ui;
}

void TFormJournal::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshCalls();
    showCount();
    ui->ListCalls->scrollToBottom();
    Timer1->start();
}

void TFormJournal::hideEvent(QHideEvent* event)
{
    Timer1->stop();
    QWidget::hideEvent(event);
}

void TFormJournal::refreshCalls()
{
    const bool paused = ui->ButtonPause->isChecked();
    // The list follows the newest calls while it is scrolled to the end.
    const QScrollBar* bar = ui->ListCalls->verticalScrollBar();
    const bool following = !paused && bar->value() >= bar->maximum();
    const int rowsBefore = model_.rowCount();
    model_.refresh(!paused);
    if (following && model_.rowCount() != rowsBefore)
        ui->ListCalls->scrollToBottom();
    if (++refreshesSinceCount_ >= kRefreshesPerCount)
        showCount();
}

void TFormJournal::setPaused(bool paused)
{
    if (!paused) {
        refreshCalls();
        ui->ListCalls->scrollToBottom();
        showCount();
    }
}

void TFormJournal::clearCalls()
{
    journal_.clear();
    model_.refresh(!ui->ButtonPause->isChecked());
    showCount();
}

void TFormJournal::saveCalls()
{
    const QString path = chooseSaveFile(this);
    if (path.isEmpty())
        return;
    const QString error = journal_.save(path);
    if (!error.isEmpty())
        support::showMessage(QStringLiteral("Impossible d'enregistrer le journal dans %1 :\n%2")
                                 .arg(QDir::toNativeSeparators(path), error),
                             QStringLiteral("Error"), support::MessageButtons::Ok, support::MessageIcon::Error);
}

void TFormJournal::showCount()
{
    refreshesSinceCount_ = 0;
    const QString text =
        QStringLiteral("%1 appels affichés, %2 gardés").arg(model_.rowCount()).arg(journal_.end() - journal_.first());
    if (ui->LabelCount->text() != text)
        ui->LabelCount->setText(text);
}
