/*
 * Edits the board's parameters in a grid built from ParameterTable. Each showing reads every
 * parameter row from the board. OK checks all typed values before writing them, and other buttons
 * write the factory defaults or save and load a file. known_ marks the rows whose value was read
 * from the board or written to it, and fillGrid shows a value only for those rows and for
 * sections, so a value never read can't be sent back. Reads and writes go one by one through a
 * support::Exchange that can be interrupted, and each failure is reported in a box.
 */
#include "parameters_window.h"
#include "ui_parameters_window.h"

#include "board/entry_points.h"
#include "params/parameter_file.h"
#include "params/parameter_store.h"
#include "params/parameter_transfer.h"
#include "params/parameter_values.h"
#include "support/exchange.h"
#include "support/int_text.h"
#include "support/message_service.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableWidgetItem>
#include <QTimer>

#include <algorithm>

using params::TParameterInfo;

namespace {

// Rows include the section rows, and row indexes ParameterTable directly, so a row number is also
// the grid's N° column.
constexpr int kRows = params::kParameterRowCount;

// Nominal column widths; a column is widened when its texts need more.
constexpr std::array<int, TFormParametersArray::ColumnCount> kColumnWidths = {32, 175, 175, 80, 28, 63, 75, 392};

QString writeErrorText(int row)
{
    return QStringLiteral("Erreur écriture du paramètre N°%1").arg(row);
}

// The hourglass over the whole application for a long exchange with the board.
class WaitCursor {
public:
    // The override cursor is pushed on construction and popped at most once, by restore or else by
    // the destructor. active_ keeps the two from popping twice, since each restoreOverrideCursor
    // undoes one override.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void restore()
    {
        if (active_)
            QApplication::restoreOverrideCursor();
        active_ = false;
    }

private:
    bool active_ = true;
};

// How many rows of the catalogue are parameters (the others are sections).
int parameterRowCount()
{
    // Used as the exchange's total, so sections are never counted as work.
    return static_cast<int>(std::count_if(ParameterTable.begin(), ParameterTable.end(),
                                          [](const TParameterInfo& info) { return !info.isSection(); }));
}

void showInterrupted(const support::Exchange& exchange, const QString& what, const QString& counted)
{
    support::showMessage(support::interruptionText(exchange, what, counted), QStringLiteral("Erreur"),
                         support::MessageButtons::Ok, support::MessageIcon::Warning);
}

void showTransferMessages(const params::TransferReport& report)
{
    for (const params::TransferMessage& message : report.messages)
        support::showMessage(message.text, message.caption, support::MessageButtons::Ok, message.icon);
}

} // namespace

TFormParametersArray::TFormParametersArray(QWidget* parent) : QWidget(parent), ui(new Ui::TFormParametersArray)
{
    ui->setupUi(this);
    // A window of its own even when the main window is its parent.
    setWindowFlag(Qt::Window);
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // The grid is built before any signal is connected, so creating its items reaches none of the
    // handlers below.
    buildGrid();

    connect(ui->StringGrid1, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { StringGrid1SelectCell(row, column); });
    // An edit committed in the current cell refreshes its decimal and hex label at once; a change
    // to any other cell leaves the label as it is.
    connect(ui->StringGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item == ui->StringGrid1->currentItem())
            showSelectedValue();
    });
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TFormParametersArray::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TFormParametersArray::BitBtn2Click);
    connect(ui->Button1, &QPushButton::clicked, this, &TFormParametersArray::Button1Click);
    connect(ui->ButtonSauvegarde, &QPushButton::clicked, this, &TFormParametersArray::ButtonSauvegardeClick);
    connect(ui->BitBtnCharge, &QPushButton::clicked, this, &TFormParametersArray::BitBtnChargeClick);
}

TFormParametersArray::~TFormParametersArray()
{
    delete ui;
}

void TFormParametersArray::buildGrid()
{
    QTableWidget* grid = ui->StringGrid1;
    // Signals stay blocked while every item is created, so itemChanged fires for none of them.
    const QSignalBlocker blocker(grid);
    grid->setColumnCount(ColumnCount);
    grid->setRowCount(kRows);
    grid->setHorizontalHeaderLabels({QStringLiteral("N°"), QStringLiteral("ID"), QStringLiteral("Name"),
                                     QStringLiteral("Value"), QStringLiteral("Unit"), QStringLiteral("Mini."),
                                     QStringLiteral("Maxi."), QStringLiteral("Description")});
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are fixed at the font height plus 6 pixels and can't be resized by the user.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);

    QFont sectionFont = grid->font();
    sectionFont.setBold(true);
    const QBrush sectionBrush = grid->palette().brush(QPalette::AlternateBase);

    for (int row = 0; row < kRows; ++row) {
        const TParameterInfo& info = ParameterTable[size_t(row)];
        // The value column starts empty; fillGrid fills it once a read has made the row known.
        const QString texts[ColumnCount] = {
            QString::number(row),          QString::fromUtf8(info.identifier),
            QString::fromUtf8(info.name),  QString(),
            QString::fromUtf8(info.unit),  QString::number(info.minimum),
            QString::number(info.maximum), QString::fromUtf8(info.description),
        };
        for (int column = 0; column < ColumnCount; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            // A section row has no board parameter, so nothing to type.
            if (column == ColValue && !info.isSection())
                flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
            // Only a non-empty description gets a tool tip, which shows its full text when the
            // column is cut short.
            if (column == ColDescription && !texts[column].isEmpty())
                item->setToolTip(texts[column]);
            if (info.isSection()) {
                item->setBackground(sectionBrush);
                if (column == ColName)
                    item->setFont(sectionFont);
            }
            grid->setItem(row, column, item);
        }
    }
    fitColumns();
}

void TFormParametersArray::fitColumns()
{
    QTableWidget* grid = ui->StringGrid1;
    const QAbstractItemView* view = grid; // where the size hint is public
    int total = 0;
    for (int column = 0; column < ColumnCount; ++column) {
        // E.g. the value column starts at 80 pixels and grows to its header's or widest text's
        // size hint if either is larger.
        int width = kColumnWidths[size_t(column)];
        // Identifiers, names and units are read whole; a long description
        // takes what is left and shows in full as its tool tip.
        if (column != ColDescription)
            width =
                std::max({width, view->sizeHintForColumn(column), grid->horizontalHeader()->sectionSizeHint(column)});
        grid->setColumnWidth(column, width);
        total += width;
    }
    // The description column stretches to take whatever width the window leaves after the other
    // columns.
    grid->horizontalHeader()->setStretchLastSection(true);
    const QMargins margins = layout()->contentsMargins();
    // The window asks for the columns' total plus the frame, the vertical scroll bar and the
    // layout margins; with nominal widths alone the columns come to 1020 pixels. The width is
    // capped at the screen's available width, and the height is kept.
    int wanted = total + 2 * grid->frameWidth() + grid->verticalScrollBar()->sizeHint().width() + margins.left() +
                 margins.right();
    if (const QScreen* screen = this->screen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    resize(wanted, height());
}

void TFormParametersArray::fillGrid()
{
    QTableWidget* grid = ui->StringGrid1;
    {
        // The blocker's scope ends before showSelectedValue, so rewriting every value fires no
        // itemChanged, and the label is refreshed once afterwards.
        const QSignalBlocker blocker(grid);
        for (int row = 0; row < kRows; ++row) {
            const TParameterInfo& info = ParameterTable[size_t(row)];
            // Section rows always show their value, while parameter rows show theirs only once
            // known_ is set; an unknown row shows empty text.
            const bool shown = info.isSection() || known_[size_t(row)];
            grid->item(row, ColValue)->setText(shown ? QString::number(info.value) : QString());
        }
    }
    showSelectedValue();
}

QString TFormParametersArray::valueText(int row) const
{
    // Returns the text as typed, which may not be an integer.
    return ui->StringGrid1->item(row, ColValue)->text();
}

void TFormParametersArray::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window restored from the task bar is not a new showing.
    if (!event->spontaneous())
        FormShow();
}

void TFormParametersArray::keyPressEvent(QKeyEvent* event)
{
    // Escape without modifiers acts as Cancel; every other key goes to the normal handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        BitBtn2Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFormParametersArray::FormShow()
{
    // An editor left open from an earlier showing is dropped first, so its text can't replace a
    // value read now.
    discardPendingEdit();
    int failedRow = -1;
    support::Exchange exchange("parameter read", parameterRowCount(), "parameters");
    for (int row = 0; row < kRows; ++row) {
        TParameterInfo& info = ParameterTable[size_t(row)];
        if (info.isSection())
            continue;
        int32_t value = 0;
        // The loop stops at the first row that is interrupted or that the board refuses, where
        // driverCall returns 0. Rows read before it keep their fresh values and are marked known.
        if (!exchange.next() || board::driverCall(_ORBA_ReadParameter, info.number, &value) == 0) {
            failedRow = row;
            break;
        }
        exchange.advance();
        info.value = value;
        known_[size_t(row)] = true;
    }
    // Rows not read this time may have changed on the board: they show empty,
    // so that OK cannot send an old value back.
    if (failedRow >= 0)
        std::fill(known_.begin() + failedRow, known_.end(), false);
    fillGrid();
    if (failedRow < 0)
        return;
    // An interruption is reported with the exchange's own text, a refusal by its row: a refusal at
    // row 12 reads "Erreur lecture du paramètre N°12".
    const QString text = exchange.interrupted()
                             ? support::interruptionText(exchange, QStringLiteral("Lecture des paramètres interrompue"),
                                                         QStringLiteral("paramètres lus"))
                             : QStringLiteral("Erreur lecture du paramètre N°%1").arg(failedRow);
    // Reported once the window is on screen, so the box does not stand alone
    // in front of a window that is not drawn yet.
    QTimer::singleShot(0, this, [text] {
        support::showMessage(text, QStringLiteral("Erreur"), support::MessageButtons::Ok,
                             support::MessageIcon::Warning);
    });
}

void TFormParametersArray::StringGrid1SelectCell(int ARow, int ACol)
{
    QTableWidget* grid = ui->StringGrid1;
    // Only the value column can be edited, by double click, click, the edit key or any typed key;
    // every other column takes no edit.
    if (ACol == ColValue)
        grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                              QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    else
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A negative row or column, as on a cleared selection, empties the label.
    if (ARow < 0 || ARow >= kRows || ACol < 0) {
        ui->LabelValue->clear();
        return;
    }
    if (ACol == ColValue) {
        const std::optional<int32_t> value = support::parseInt32(valueText(ARow));
        // The hex form is of the value's 32-bit unsigned pattern: -1 shows "Decimal = -1 // Hexa =
        // FFFFFFFF", 255 shows Hexa = FF. Text that is not an integer leaves the label empty.
        ui->LabelValue->setText(value ? QStringLiteral("Decimal = %1   //    Hexa = %2")
                                            .arg(*value)
                                            .arg(QString::number(uint32_t(*value), 16).toUpper())
                                      : QString());
    } else {
        // Any other column shows the parameter's number on the board.
        ui->LabelValue->setText(QStringLiteral("ID Value = %1").arg(ParameterTable[size_t(ARow)].number));
    }
}

void TFormParametersArray::showSelectedValue()
{
    const QTableWidget* grid = ui->StringGrid1;
    if (grid->currentRow() >= 0 && grid->currentColumn() >= 0)
        StringGrid1SelectCell(grid->currentRow(), grid->currentColumn());
}

void TFormParametersArray::commitPendingEdit()
{
    QTableWidget* grid = ui->StringGrid1;
    // If an editor is open on the current cell, commitData stores its text in the item before
    // anything reads it.
    if (QWidget* editor = grid->indexWidget(grid->currentIndex()))
        emit grid->itemDelegate()->commitData(editor);
}

void TFormParametersArray::discardPendingEdit()
{
    QTableWidget* grid = ui->StringGrid1;
    // RevertModelCache closes the editor and drops its text, leaving the item unchanged.
    if (QWidget* editor = grid->indexWidget(grid->currentIndex()))
        emit grid->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void TFormParametersArray::BitBtn1Click()
{
    // A value still in its editor counts as typed.
    commitPendingEdit();
    // Every value is checked before the first write, so that a typing error
    // further down cannot leave the board half configured.
    const params::CheckedValues checked = params::checkValueTexts([this](int row) { return valueText(row); });
    // A bad value stops OK before any write and keeps the window open.
    if (checked.invalidRow) {
        support::showMessage(QStringLiteral("Invalid format for parameter N°%1").arg(*checked.invalidRow),
                             QStringLiteral("Error"));
        return;
    }
    // The exchange counts the writes the check produced, not the grid's rows.
    support::Exchange exchange("parameter write", static_cast<int>(checked.writes.size()), "parameters");
    for (const params::ParameterWrite& write : checked.writes) {
        // After an interruption or a refused write, the values already written stay on the board
        // and the window stays open.
        if (!exchange.next()) {
            showInterrupted(exchange, QStringLiteral("Écriture des paramètres interrompue"),
                            QStringLiteral("paramètres écrits"));
            return;
        }
        // writeParameter returning 0 means the board refused the value; the loop stops at that
        // first refusal.
        if (params::writeParameter(write.number, write.value) == 0) {
            support::showMessage(writeErrorText(write.row), QStringLiteral("Erreur"), support::MessageButtons::Ok,
                                 support::MessageIcon::Warning);
            return;
        }
        exchange.advance();
    }
    // The window hides only after every write has succeeded.
    hide();
}

void TFormParametersArray::BitBtn2Click()
{
    discardPendingEdit();
    hide();
}

void TFormParametersArray::Button1Click()
{
    // Any answer but Yes, including a dismissed box, returns without writing anything.
    if (support::showMessage(QStringLiteral("Confirmez-vous le chargement des paramètres usine ?"),
                             QStringLiteral("Confirmation"), support::MessageButtons::YesNo,
                             support::MessageIcon::Question) != support::MessageAnswer::Yes)
        return;
    discardPendingEdit();
    int failedRow = -1;
    support::Exchange exchange("factory parameter write", parameterRowCount(), "parameters");
    for (int row = 0; row < kRows; ++row) {
        TParameterInfo& info = ParameterTable[size_t(row)];
        if (info.isSection())
            continue;
        // An interruption only ends the loop; it is reported after the grid is refreshed.
        if (!exchange.next())
            break;
        if (params::writeParameter(info.number, info.defaultValue) == 0) {
            failedRow = row;
            break;
        }
        exchange.advance();
        // A row's value and known_ change only after the board has accepted its default.
        info.value = info.defaultValue;
        known_[size_t(row)] = true;
    }
    // Also after a failure: the grid then shows the defaults that did reach
    // the board, and OK cannot quietly undo them.
    fillGrid();
    // An interruption and a refused write are told apart here, so only one of the two messages is
    // shown.
    if (exchange.interrupted()) {
        showInterrupted(exchange, QStringLiteral("Chargement des paramètres usine interrompu"),
                        QStringLiteral("paramètres écrits"));
        return;
    }
    if (failedRow >= 0) {
        support::showMessage(writeErrorText(failedRow), QStringLiteral("Erreur"), support::MessageButtons::Ok,
                             support::MessageIcon::Warning);
        return;
    }
    support::showMessage(QStringLiteral("Chargement terminé"), QStringLiteral("Confirmation"),
                         support::MessageButtons::Ok, support::MessageIcon::Information);
}

void TFormParametersArray::ButtonSauvegardeClick()
{
    WaitCursor wait;
    const params::TransferReport report = params::saveParametersToFile(params::parameterFilePath());
    // The cursor is restored before the messages, so the boxes don't show the hourglass.
    wait.restore();
    showTransferMessages(report);
}

void TFormParametersArray::BitBtnChargeClick()
{
    WaitCursor wait;
    const params::TransferReport report = params::loadParametersFromFile(params::parameterFilePath());
    wait.restore();
    showTransferMessages(report);
    // After an interrupted load the grid shows no values. A refused load leaves the grid as it
    // was. Any other load is read back from the board through FormShow, so the grid shows what the
    // board holds rather than the file.
    if (report.interrupted) {
        // Part of the file reached the board: no value shown can be trusted.
        known_.fill(false);
        fillGrid();
    } else if (!report.refused) {
        FormShow();
    }
}
