/*
 * Shows the board's user memory cells in a table, one row per cell with its number and its value
 * as decimal, hexadecimal and float, and writes back a value the user types. A show asked for by
 * the program reads the cell count from the board, which resizes the table and the per-row flags;
 * a 50 ms timer then re-reads the rows on screen. A delegate tells the window which row is being
 * edited, so the refresh skips it, and when an edit ends, so the text is parsed, written to the
 * board and the row is marked stale for the next tick. A row whose read fails keeps its old value
 * greyed, and the title changes while any row is in that state.
 */
#include "user_memory_window.h"

#include "input_first.h"
#include "ui_user_memory_window.h"

#include "board/entry_points.h"
#include "memory/cell_text.h"
#include "support/message_service.h"
#include "support/regional.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QHideEvent>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

constexpr int kTickMs = 50;
constexpr int kNumberColumn = 0;
constexpr int kDecimalColumn = 1;
constexpr int kHexColumn = 2;
constexpr int kFloatColumn = 3;
constexpr int kRowHeight = 17;
// Least width in pixels of the number, decimal, hexadecimal and float columns, in that order;
// fitColumns only ever widens past these.
constexpr int kColumnWidths[] = {20, 81, 83, 76};
// Far more cells than any such board carries; beyond is a garbled answer.
constexpr int32_t kMaxCells = 1 << 16;

const QString kCaption = QStringLiteral("User Memory");
// Title used while outdatedCount_ is above zero, that is while at least one row's last read
// failed.
const QString kOutdatedCaption = QStringLiteral("User Memory - la carte ne répond pas : valeurs non à jour");

} // namespace

// Tells the window when the user has finished typing in a cell, and which
// row is being typed in, so that the refresh leaves that row alone.
class CellEditDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Called after the typed text has been stored in the item; when it is empty, nothing is told.
    std::function<void(int column, int row)> editingDone;

    int editingRow() const { return editingRow_; }

    // Records the row before the editor exists, so a tick that runs while the user types skips
    // that row.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        editingRow_ = index.row();
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    // Back to -1 once the editor goes, so the row is refreshed again from the next tick.
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        editingRow_ = -1;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    // The base call runs first so that the item already holds the typed text when writeEditedCell
    // reads it.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        QStyledItemDelegate::setModelData(editor, model, index);
        if (editingDone)
            editingDone(index.column(), index.row());
    }

private:
    // Mutable because the overrides that set it are const.
    mutable int editingRow_ = -1;
};

TFormUserMemory::TFormUserMemory(QWidget* parent)
    : QDialog(parent), ui(new Ui::TFormUserMemory), delegate_(new CellEditDelegate(this))
{
    ui->setupUi(this);
    AdvStringGrid1 = ui->AdvStringGrid1;
    BitBtnClose = ui->BitBtnClose;
    // Closing this window is not counted when Qt decides whether the last window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    BitBtnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    AdvStringGrid1->setItemDelegate(delegate_);
    AdvStringGrid1->verticalHeader()->setMinimumSectionSize(1);
    AdvStringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are 17 px high, or the font's height plus 3 when that is larger.
    AdvStringGrid1->verticalHeader()->setDefaultSectionSize(std::max(kRowHeight, fontMetrics().height() + 3));
    AdvStringGrid1->horizontalHeader()->setHighlightSections(false);
    // Builds the 10 default rows before the board has been asked; readCellCount replaces them at
    // the first showing.
    setCellCount(cellCount_);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTickMs);

    delegate_->editingDone = [this](int column, int row) { writeEditedCell(column, row); };
    connect(Timer1, &QTimer::timeout, this, &TFormUserMemory::refreshCells);
    connect(BitBtnClose, &QPushButton::clicked, this, &TFormUserMemory::closeWindow);
}

TFormUserMemory::~TFormUserMemory()
{
    // Hiding on destruction ends an open edit; nothing may reach this window then.
    delegate_->editingDone = nullptr;
    delete ui;
}

void TFormUserMemory::showEvent(QShowEvent* event)
{
    // A spontaneous show, one coming from the window system, keeps the count read at the last
    // showing.
    if (!event->spontaneous())
        readCellCount();
    QDialog::showEvent(event);
    // The tick costs board reads: it runs only while the window is shown.
    Timer1->start();
}

void TFormUserMemory::hideEvent(QHideEvent* event)
{
    // Only a hide the program asks for stops the timer; a spontaneous one leaves it running.
    if (!event->spontaneous())
        Timer1->stop();
    QDialog::hideEvent(event);
}

void TFormUserMemory::readCellCount()
{
    // Starts from the current count, so a call that does not write it keeps the table as it is.
    int32_t count = cellCount_;
    board::driverCall(_ORBA_GetSysInfo, SYSINFO_USER_MEMORY_CELLS, &count);
    // A negative count or one above 65536 is reported, and the table is emptied.
    if (count < 0 || count > kMaxCells) {
        support::showMessage(QStringLiteral("Nombre de mémoires utilisateur invalide : %1").arg(count),
                             QStringLiteral("Erreur"), support::MessageButtons::Ok, support::MessageIcon::Error);
        count = 0;
    }
    setCellCount(count);
}

void TFormUserMemory::setCellCount(int32_t count)
{
    cellCount_ = count;
    AdvStringGrid1->setRowCount(count);
    stale_.resize(static_cast<size_t>(count), false);
    // Rows about to be dropped are taken out of outdatedCount_ first: with rows 3 and 8 outdated
    // among 10 and a new count of 5, row 8 is subtracted and the count goes from 2 to 1.
    for (int row = count; row < static_cast<int>(outdated_.size()); ++row)
        outdatedCount_ -= outdated_[static_cast<size_t>(row)] ? 1 : 0;
    outdated_.resize(static_cast<size_t>(count), false);
    setWindowTitle(outdatedCount_ > 0 ? kOutdatedCaption : kCaption);

    const QBrush fixedBackground = palette().button();
    const QBrush fixedText = palette().buttonText();
    // Items are created only where missing, so existing rows keep their text; the number cell can
    // be neither selected nor edited.
    for (int row = 0; row < count; ++row) {
        if (AdvStringGrid1->item(row, kNumberColumn) == nullptr) {
            auto* number = new QTableWidgetItem(QString::number(row));
            number->setFlags(Qt::ItemIsEnabled);
            number->setBackground(fixedBackground);
            number->setForeground(fixedText);
            number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            AdvStringGrid1->setItem(row, kNumberColumn, number);
        }
        for (int column = kDecimalColumn; column <= kFloatColumn; ++column) {
            if (AdvStringGrid1->item(row, column) == nullptr) {
                auto* cell = new QTableWidgetItem;
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                AdvStringGrid1->setItem(row, column, cell);
            }
        }
    }
    // Run after the rows exist, because the number column's width depends on the highest row
    // number.
    fitColumns();
}

void TFormUserMemory::refreshCells()
{
    // Nothing is read while the window is hidden, when the read entry point is not bound, or when
    // the table has no rows.
    if (!isVisible() || !board::isPresent(_ORBA_ReadUserMem) || cellCount_ == 0)
        return;
    const ui::InputFirst inputFirst;

    // Only the rows on screen are read: the cost of a tick stays the same
    // however many cells the board has, and a row scrolled into view is
    // filled at the next tick.
    int first = AdvStringGrid1->rowAt(0);
    // rowAt gives -1 below the last row: with 10 rows and room for 25, last becomes 9; with an
    // empty area at the top, first becomes 0.
    int last = AdvStringGrid1->rowAt(AdvStringGrid1->viewport()->height() - 1);
    if (first < 0)
        first = 0;
    if (last < 0)
        last = cellCount_ - 1;

    for (int row = first; row <= last; ++row) {
        // The row being edited is neither read nor marked outdated.
        if (row == delegate_->editingRow())
            continue; // what the user is typing is not overwritten
        int32_t value = 0;
        // Only a result of 1 counts as a read; any other result greys the row and leaves its text.
        const bool read = board::driverCall(_ORBA_ReadUserMem, row, &value) == 1;
        markOutdated(row, !read);
        if (!read)
            continue;
        const QString decimal = memory::cellDecimalText(value);
        QTableWidgetItem* decimalItem = AdvStringGrid1->item(row, kDecimalColumn);
        // All three texts come from the same value, so an unchanged decimal text means nothing to
        // rewrite, unless the row is stale: after a hexadecimal edit with an equal decimal value,
        // the emptied hexadecimal cell still needs refilling.
        if (!stale_[static_cast<size_t>(row)] && decimalItem->text() == decimal)
            continue;
        decimalItem->setText(decimal);
        AdvStringGrid1->item(row, kHexColumn)->setText(memory::cellHexText(value));
        AdvStringGrid1->item(row, kFloatColumn)->setText(memory::cellFloatText(value));
        stale_[static_cast<size_t>(row)] = false;
    }
}

bool TFormUserMemory::isRowOutdated(int row) const
{
    // Any row outside the table counts as not outdated.
    return row >= 0 && row < static_cast<int>(outdated_.size()) && outdated_[static_cast<size_t>(row)];
}

void TFormUserMemory::markOutdated(int row, bool outdated)
{
    // Returns when the flag is unchanged, so outdatedCount_ moves only when a flag flips; the row
    // must lie inside outdated_.
    if (outdated_[static_cast<size_t>(row)] == outdated)
        return;
    outdated_[static_cast<size_t>(row)] = outdated;
    outdatedCount_ += outdated ? 1 : -1;
    // The old value stays readable, greyed, until the board answers again.
    const QBrush text = outdated ? palette().brush(QPalette::Disabled, QPalette::Text) : QBrush();
    for (int column = kDecimalColumn; column <= kFloatColumn; ++column) {
        QTableWidgetItem* item = AdvStringGrid1->item(row, column);
        if (outdated)
            item->setForeground(text);
        else
            item->setData(Qt::ForegroundRole, QVariant());
    }
    setWindowTitle(outdatedCount_ > 0 ? kOutdatedCaption : kCaption);
}

void TFormUserMemory::writeEditedCell(int column, int row)
{
    // Edits to the number column or to a row outside the table are ignored.
    if (row < 0 || row >= cellCount_ || column < kDecimalColumn || column > kFloatColumn)
        return;
    QTableWidgetItem* item = AdvStringGrid1->item(row, column);
    const QString separator = support::decimalSeparator();

    // Whatever happens, the row shows the board's value again at the next tick.
    stale_[static_cast<size_t>(row)] = true;

    std::optional<int32_t> value;
    if (column == kFloatColumn) {
        // The normalised text goes back into the cell before parsing, so the cell shows what was
        // parsed.
        const QString text = memory::normaliseFloatEntry(item->text(), separator);
        item->setText(text);
        value = memory::parseCellEntry(memory::CellForm::Float, text, separator);
    } else {
        const auto form = column == kDecimalColumn ? memory::CellForm::Decimal : memory::CellForm::Hexadecimal;
        value = memory::parseCellEntry(form, item->text(), separator);
    }
    // An entry that does not parse only beeps; the row is already stale, so the next tick puts the
    // board's value back.
    if (!value) {
        QApplication::beep();
        return;
    }
    // The result is not checked: the next tick shows whatever the board now holds.
    board::driverCall(_ORBA_WriteUserMem, row, *value);
    // The decimal or hexadecimal cell is left empty until the next tick refills it; the float cell
    // keeps its normalised text.
    if (column != kFloatColumn)
        item->setText(QString());
}

void TFormUserMemory::closeWindow()
{
    hide();
}

void TFormUserMemory::fitColumns()
{
    const QFontMetrics metrics = AdvStringGrid1->fontMetrics();
    const QFontMetrics headerMetrics = AdvStringGrid1->horizontalHeader()->fontMetrics();
    const int margin = 12;
    // The widest text each column is expected to show: the highest row number, the most negative
    // 32-bit value, the largest hexadecimal value and a long float.
    const QString samples[] = {QString::number(std::max(0, cellCount_ - 1)), QStringLiteral("-2147483648"),
                               QStringLiteral("0xFFFFFFFF"), QStringLiteral("-3,4028235E-38")};
    int total = 0;
    for (int column = 0; column < 4; ++column) {
        const QString header = AdvStringGrid1->horizontalHeaderItem(column)->text();
        // Each width is the largest of the column's minimum, its sample plus 12 and its header
        // plus 24: a decimal sample 75 px wide under a 40 px header gives max(81, 87, 64) = 87.
        const int width = std::max({kColumnWidths[column], metrics.horizontalAdvance(samples[column]) + margin,
                                    headerMetrics.horizontalAdvance(header) + 2 * margin});
        AdvStringGrid1->setColumnWidth(column, width);
        total += width;
    }
    // Room for every column, a vertical scroll bar, both frames and 2 px, so the columns fit
    // without horizontal scrolling.
    AdvStringGrid1->setMinimumWidth(total + style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                                    2 * AdvStringGrid1->frameWidth() + 2);
}
