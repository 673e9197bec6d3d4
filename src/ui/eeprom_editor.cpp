/*
 * Shows the board's EEPROM area as an editable grid of bytes and writes the edited bytes back. On
 * each non-spontaneous showing the dialog asks the board for the area size. Once the window is on
 * screen it reads the area in chunks into an image held by the table model, and the grid edits
 * text in that image. On OK, a write plan built from the image is checked for an invalid address
 * and then sent block by block. Both transfers run between beginExchange and endExchange with the
 * main poll suspended; while exchanging_ is set, OK, Cancel, Escape and the title bar's close are
 * ignored.
 */
#include "eeprom_editor.h"

#include "ui_eeprom_editor.h"

#include "board/entry_points.h"
#include "memory/eeprom_image.h"
#include "support/exchange.h"
#include "support/message_service.h"
#include "support/poll_flags.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace {

// One address column plus one column per byte of a row.
constexpr int kColumns = memory::kEepromBytesPerRow + 1;
// Floors only: fitColumns and the row height use these or the font's need, whichever is larger.
constexpr int kColumnWidth = 36;
constexpr int kRowHeight = 16;
// Bytes the board did not give stand out from the ones it did.
const QColor kUnreadColour(255, 224, 178);

// Keeps the main poll away from the board for the length of an exchange,
// and gives back whatever state it found.
class PollSuspension {
public:
    // Saving the previous value means an inner suspension restores an outer one's flag instead of
    // clearing it.
    PollSuspension() : previous_(PollSuspended) { PollSuspended = 1; }
    ~PollSuspension() { PollSuspended = previous_; }
    PollSuspension(const PollSuspension&) = delete;
    PollSuspension& operator=(const PollSuspension&) = delete;

private:
    int32_t previous_;
};

// A warning with an OK button only, used for interrupted transfers.
void showInterrupted(const QString& text)
{
    support::showMessage(text, QStringLiteral("Erreur"), support::MessageButtons::Ok, support::MessageIcon::Warning);
}

// An open cell editor holds text the grid has not taken yet.
void commitOpenEditor(QAbstractItemView* view)
{
    // Returns when no editor is open on the current cell. Otherwise commitData has the delegate
    // push the editor's text into the model through setData, and closeEditor then closes it;
    // closing first would drop the text.
    QWidget* editor = view->indexWidget(view->currentIndex());
    if (editor == nullptr)
        return;
    emit view->itemDelegate()->commitData(editor);
    emit view->itemDelegate()->closeEditor(editor);
}

} // namespace

// The grid's cells over the EEPROM image: column 0 the row's address,
// columns 1..10 the bytes, as typed or as read.
class EepromGridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Read-only access: BitBtnOkClick builds its write plan from this.
    const memory::EepromImage& image() const { return image_; }

    // A full reset makes the view refetch the row count and every cell, since the new image may
    // have another size.
    void setImage(memory::EepromImage image)
    {
        beginResetModel();
        image_ = std::move(image);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat table: only the invisible root has rows.
        return parent.isValid() ? 0 : memory::eepromRowCount(image_.size());
    }

    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Column 0 shows the address of the row's first byte; with ten bytes per row, row 3 shows
        // 30. It takes the button colours so it reads as a header.
        if (index.column() == 0) {
            switch (role) {
            case Qt::DisplayRole:
                return QString::number(index.row() * memory::kEepromBytesPerRow);
            case Qt::BackgroundRole:
                return QApplication::palette().button();
            case Qt::ForegroundRole:
                return QApplication::palette().buttonText();
            case Qt::TextAlignmentRole:
                return int(Qt::AlignRight | Qt::AlignVCenter);
            default:
                return {};
            }
        }
        // Cells eepromAddressAt gives no address for return no data, no flags and refuse edits.
        const std::optional<int32_t> address = addressOf(index);
        if (!address)
            return {};
        // A byte counts as unread only while it is neither read nor typed over, so editing a
        // failed byte removes its colour and its warning tooltip.
        const bool unread = !image_.isRead(*address) && !image_.isEdited(*address);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return image_.text(*address);
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        case Qt::BackgroundRole:
            return unread ? QVariant(kUnreadColour) : QVariant();
        case Qt::ToolTipRole:
            return unread ? QVariant(QStringLiteral("Adresse %1 : octet non lu, la lecture a échoué").arg(*address))
                          : QVariant(QStringLiteral("Adresse %1").arg(*address));
        default:
            return {};
        }
    }

    // Only EditRole on an addressed cell is taken. The text goes to setText as typed; the write
    // plan built at OK is what reports an invalid value.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        const std::optional<int32_t> address = addressOf(index);
        if (!address || role != Qt::EditRole)
            return false;
        image_.setText(*address, value.toString());
        // Signals the single cell, which repaints its text, background and tooltip.
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The addresses are labels: no key, Tab or arrow stops on them.
        if (index.column() == 0)
            return Qt::NoItemFlags;
        // Cells beyond the area's bytes can be neither reached nor edited.
        if (!addressOf(index))
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }

private:
    // Maps a cell to its byte address using the current image's size; an invalid index gives
    // nullopt.
    std::optional<int32_t> addressOf(const QModelIndex& index) const
    {
        if (!index.isValid())
            return std::nullopt;
        return memory::eepromAddressAt(index.row(), index.column(), image_.size());
    }

    memory::EepromImage image_;
};

// The model is parented to the dialog, so Qt deletes it with the dialog.
TFormEEPROMEditor::TFormEEPROMEditor(QWidget* parent)
    : QDialog(parent), ui(new Ui::TFormEEPROMEditor), model_(new EepromGridModel(this))
{
    ui->setupUi(this);
    // The widgets from the form are kept under the names the rest of the class uses.
    StringGrid1 = ui->StringGrid1;
    BitBtnOk = ui->BitBtnOk;
    BitBtnCancel = ui->BitBtnCancel;
    ProgressBarWriteData = ui->ProgressBarWriteData;

    // The editor lives beside the main window; it never keeps the program
    // running once the main window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    BitBtnOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // The bar counts in percent (see showProgress) and is shown only during an exchange.
    ProgressBarWriteData->setRange(0, 100);
    ProgressBarWriteData->hide();

    StringGrid1->setModel(model_);
    StringGrid1->verticalHeader()->setMinimumSectionSize(1);
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is fixed at kRowHeight, or the font height plus 2 if that is taller.
    StringGrid1->verticalHeader()->setDefaultSectionSize(std::max(kRowHeight, fontMetrics().height() + 2));
    StringGrid1->horizontalHeader()->setMinimumSectionSize(1);
    StringGrid1->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    // Runs with an empty model; readArea calls it again once the rows are known.
    fitColumns();

    // Each time a cell becomes current, StringGrid1SelectCell may widen the edit triggers.
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    StringGrid1SelectCell(current.column(), current.row());
            });
    connect(BitBtnOk, &QPushButton::clicked, this, &TFormEEPROMEditor::BitBtnOkClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &TFormEEPROMEditor::BitBtnCancelClick);
}

TFormEEPROMEditor::~TFormEEPROMEditor()
{
    // Only ui needs deleting; the model and widgets are Qt children of the dialog.
    delete ui;
}

// Sets readPending_ before FormShow, so FormShow only checks the size and leaves the read queued.
// Back in setVisible, after the window is shown, the queued read runs. If the size is invalid or
// zero, FormShow clears the flag and nothing is read.
void TFormEEPROMEditor::showEvent(QShowEvent* event)
{
    // A window restored from the task bar is not a new showing.
    if (!event->spontaneous() && !exchanging_) {
        readPending_ = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

// The base setVisible sends the show event, which runs showEvent and FormShow, before the check
// below.
void TFormEEPROMEditor::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    // The window is on screen now: the read can show how far it has gone.
    if (visible && readPending_) {
        readPending_ = false;
        readArea();
    }
}

// Called with no read queued, as a direct call, it reads at once. Clearing readPending_ first
// means every early return leaves no read queued.
void TFormEEPROMEditor::FormShow()
{
    const bool readNow = !readPending_;
    readPending_ = false;
    if (exchanging_)
        return;
    int32_t size = eepromSize_;
    // The size starts as the last known value, and the driver call fills in the board's answer.
    board::driverCall(_ORBA_GetSysInfo, SYSINFO_EEPROM_SIZE, &size);
    if (size < 0 || size > memory::kEepromMaxSize) {
        // A garbled size would have us read (and allocate) for ever.
        eepromSize_ = 0;
        releaseImage();
        support::showMessage(QStringLiteral("Taille EEPROM invalide : %1 octets").arg(size), QStringLiteral("Erreur"),
                             support::MessageButtons::Ok, support::MessageIcon::Error);
        return;
    }
    eepromSize_ = size;
    // An empty area has nothing to read; with haveImage_ false, OK closes without writing.
    if (size == 0) {
        releaseImage();
        return;
    }
    if (readNow)
        readArea();
    else
        readPending_ = true;
}

// While the area is read or written the window keeps repainting, but takes
// no input: nothing may start a second exchange or close it meanwhile.
void TFormEEPROMEditor::beginExchange()
{
    exchanging_ = true;
    BitBtnOk->setEnabled(false);
    BitBtnCancel->setEnabled(false);
    StringGrid1->setEnabled(false);
    ProgressBarWriteData->setValue(0);
    ProgressBarWriteData->show();
}

void TFormEEPROMEditor::endExchange()
{
    ProgressBarWriteData->hide();
    BitBtnOk->setEnabled(true);
    BitBtnCancel->setEnabled(true);
    StringGrid1->setEnabled(true);
    exchanging_ = false;
}

// Percent of the area done; the max with 1 avoids division by zero. Example: 512 of 2048 bytes
// gives 25. The 64-bit done keeps done*100 from overflowing.
void TFormEEPROMEditor::showProgress(int64_t done)
{
    ProgressBarWriteData->setValue(static_cast<int>(done * 100 / std::max<int32_t>(eepromSize_, 1)));
}

// The image starts sized to the area. eepromReadChunks splits the area into spans, and each span
// is read into a buffer of kEepromReadChunk bytes.
void TFormEEPROMEditor::readArea()
{
    memory::EepromImage image(eepromSize_);
    const std::vector<memory::ByteSpan> spans = memory::eepromReadChunks(eepromSize_);
    QString interruption;
    {
        PollSuspension suspension;
        beginExchange();
        support::Exchange exchange("EEPROM read", static_cast<int>(spans.size()), "blocks");
        std::vector<uint8_t> chunk(memory::kEepromReadChunk);
        int64_t bytesDone = 0;
        // Bytes not read, the exchange once stopped included, stay unread:
        // they show as such and are never written back.
        for (const memory::ByteSpan& span : spans) {
            if (!exchange.next())
                break;
            // Only a return of 1 is taken as a successful read; any other result marks the whole
            // span unread.
            if (board::driverCall(_ORBA_ReadEEPROM, span.address, span.count, chunk.data()) == 1) {
                for (int32_t i = 0; i < span.count; ++i)
                    image.setByte(span.address + i, chunk[static_cast<size_t>(i)]);
            } else {
                image.markUnread(span);
            }
            exchange.advance();
            bytesDone += span.count;
            // Progress counts failed spans too, so the bar reaches the end of what was attempted.
            showProgress(bytesDone);
        }
        if (exchange.interrupted())
            interruption = support::interruptionText(exchange, QStringLiteral("Lecture de l'EEPROM interrompue"),
                                                     QStringLiteral("blocs lus"));
        endExchange();
    }
    // Even an interrupted read installs the image and allows writing; unread bytes are kept out of
    // the write by their mark.
    model_->setImage(std::move(image));
    haveImage_ = true;
    // Repeated now that the row count is known, since the address column must fit the last
    // address.
    fitColumns();
    if (!interruption.isEmpty())
        showInterrupted(interruption +
                        QStringLiteral(" Les octets non lus sont en couleur et ne seront pas réécrits."));
}

// Only ever widens the triggers: once a byte column is current, typing a key starts editing. The
// row is not used.
void TFormEEPROMEditor::StringGrid1SelectCell(int column, int /*row*/)
{
    if (column >= 1)
        StringGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                     QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
}

void TFormEEPROMEditor::BitBtnOkClick()
{
    if (exchanging_)
        return;
    // The cell still being typed in must reach the image before the plan is built.
    commitOpenEditor(StringGrid1);
    // No image means the size was zero or invalid, or the image was already released, so there is
    // nothing to write.
    if (!haveImage_) {
        QDialog::accept();
        return;
    }

    const memory::EepromWritePlan plan = memory::planEepromWrite(model_->image());
    // The first invalid byte becomes the current cell and is scrolled into view. The dialog stays
    // open so the user can correct it.
    if (plan.invalidAddress) {
        const int32_t address = *plan.invalidAddress;
        const QModelIndex cell = model_->index(memory::eepromRowOf(address), memory::eepromColumnOf(address));
        StringGrid1->setCurrentIndex(cell);
        StringGrid1->scrollTo(cell);
        support::showMessage(QString::asprintf("Data %d is invalid", address), QStringLiteral("Error"));
        return;
    }

    // The exchange counts blocks across all steps.
    int blocks = 0;
    for (const memory::EepromWriteStep& step : plan.steps)
        blocks += static_cast<int>(step.blocks.size());
    bool written = true;
    QString interruption;
    {
        PollSuspension suspension;
        beginExchange();
        support::Exchange exchange("EEPROM write", blocks, "blocks");
        for (const memory::EepromWriteStep& step : plan.steps) {
            for (const memory::EepromWriteBlock& block : step.blocks) {
                const auto count = static_cast<int32_t>(block.bytes.size());
                // The short-circuit means a stopped exchange writes nothing further. A write
                // returning anything but 1 ends the whole transfer.
                if (!exchange.next() ||
                    board::driverCall(_ORBA_WriteEEPROM, block.address, count, block.bytes.data(), 1, 1000) != 1) {
                    written = false;
                    break;
                }
                exchange.advance();
            }
            if (!written)
                break;
            // Progress moves per step, to the byte offset where the step ends.
            showProgress(step.end);
        }
        if (exchange.interrupted())
            interruption = support::interruptionText(exchange, QStringLiteral("Écriture de l'EEPROM interrompue"),
                                                     QStringLiteral("blocs écrits"));
        endExchange();
    }

    // Either way the window stays open with its image: the user may press OK again.
    if (!interruption.isEmpty()) {
        showInterrupted(interruption + QStringLiteral(" Les données de l'éditeur sont conservées."));
        return;
    }
    // The interruption is checked first, so a stopped transfer is not also reported as a driver
    // error.
    if (!written) {
        support::showMessage(QStringLiteral("Error while transfering EEPROM data"), QStringLiteral("Error"));
        return;
    }
    // Only a complete write releases the image and closes the dialog.
    releaseImage();
    QDialog::accept();
}

// Ignored during a transfer, so Escape and the title bar cannot abort one either.
void TFormEEPROMEditor::BitBtnCancelClick()
{
    if (exchanging_)
        return;
    releaseImage();
    QDialog::reject();
}

// Escape and the title bar reach Cancel's logic through here.
void TFormEEPROMEditor::reject()
{
    BitBtnCancelClick();
}

void TFormEEPROMEditor::closeEvent(QCloseEvent* event)
{
    // The title bar's close waits for the exchange to end.
    if (exchanging_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFormEEPROMEditor::releaseImage()
{
    // The grid keeps showing what it held; only the next showing's read
    // gives something to write back again.
    haveImage_ = false;
}

// The address column fits the widest address and the byte columns fit "255", each at least
// kColumnWidth. With no rows the last address is clamped to 0.
void TFormEEPROMEditor::fitColumns()
{
    const QFontMetrics metrics = StringGrid1->fontMetrics();
    const int margin = 2 * StringGrid1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, StringGrid1) + 8;
    const int lastAddress = std::max(0, (model_->rowCount() - 1) * memory::kEepromBytesPerRow);
    const int addressWidth = std::max(kColumnWidth, metrics.horizontalAdvance(QString::number(lastAddress)) + margin);
    const int byteWidth = std::max(kColumnWidth, metrics.horizontalAdvance(QStringLiteral("255")) + margin);
    StringGrid1->setColumnWidth(0, addressWidth);
    for (int column = 1; column < kColumns; ++column)
        StringGrid1->setColumnWidth(column, byteWidth);

    // The grid's minimum width holds every column, the vertical scroll bar and the frame, so the
    // bytes never need horizontal scrolling.
    const int width = addressWidth + memory::kEepromBytesPerRow * byteWidth +
                      StringGrid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, StringGrid1) +
                      2 * StringGrid1->frameWidth() + 2;
    StringGrid1->setMinimumWidth(width);
}
