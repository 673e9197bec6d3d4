/*
 * Shows the board's 32 input and output channels as a three-row grid and lets the user toggle
 * outputs and force inputs. The table model holds the last input, output and forcing masks and
 * derives every cell's colour and text from them. ShowStates and ShowForcing replace the masks and
 * tell the model which cells to repaint. Clicking an output asks the driver for the opposite
 * state. Clicking or right-clicking an input makes it current and opens a forcing menu whose
 * actions write the force-to-zero and force-to-one registers through custom commands. An event
 * filter confines keyboard movement to the channel cells.
 */
#include "ui/frame_io_display.h"

#include "board/custom_registers.h"
#include "board/entry_points.h"
#include "ui/item_roles.h"

#include <QAbstractTableModel>
#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QResizeEvent>
#include <QTableView>

#include <algorithm>
#include <bit>

namespace {

// Each channel is one bit of a 32-bit mask: channel n is bit n-1.
constexpr int kChannels = 32;
constexpr int kColumns = kChannels + 1; // column 0 holds the row titles
constexpr int kRows = 3;                // row 0 holds the channel numbers
constexpr int kInputRow = 1;
constexpr int kOutputRow = 2;

using board::kForceToOneRegister;
using board::kForceToZeroRegister;

// A strong colour for a channel that is on, a pale tint of the same hue for one that is off.
const QColor kInputOn(255, 0, 0);
const QColor kInputOff(255, 235, 235);
const QColor kOutputOn(0, 255, 0);
const QColor kOutputOff(234, 255, 235);

// Inputs and outputs come from ShowStates, force0 and force1 from ShowForcing; bit n-1 stands for
// channel n.
struct IoMasks {
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    uint32_t force0 = 0;
    uint32_t force1 = 0;
};

// Channel 1 gives 0x1 and channel 32 gives 0x80000000. Callers pass 1..kChannels, since a shift by
// 32 is not defined for a 32-bit value.
uint32_t channelBit(int channel)
{
    return 1u << (channel - 1);
}

bool isChannel(int col)
{
    return col >= 1 && col <= kChannels;
}

// Title cells get an invalid colour; the model paints them in its fixed colour instead.
QColor cellColour(const IoMasks& masks, int col, int row)
{
    if (!isChannel(col))
        return {};
    const uint32_t bit = channelBit(col);
    if (row == kInputRow)
        return (masks.inputs & bit) != 0 ? kInputOn : kInputOff;
    if (row == kOutputRow)
        return (masks.outputs & bit) != 0 ? kOutputOn : kOutputOff;
    return {};
}

// Column 0 carries the row labels and row 0 the channel numbers. An input cell shows its forced
// value, and unforced inputs and every output stay blank, with the state shown by colour.
QString cellText(const IoMasks& masks, int col, int row)
{
    if (col == 0) {
        if (row == kInputRow)
            return QStringLiteral("Entrées");
        if (row == kOutputRow)
            return QStringLiteral("Sorties");
        return {};
    }
    if (row == 0)
        return QString::number(col);
    if (row == kInputRow) {
        // An input set in both masks counts as forced to 1.
        const uint32_t bit = channelBit(col);
        if ((masks.force1 & bit) != 0)
            return QStringLiteral("1");
        if ((masks.force0 & bit) != 0)
            return QStringLiteral("0");
    }
    return {};
}

} // namespace

// The grid's cells, always drawn from the stored masks; the frame tells it
// which cells to repaint.
class IoCellModel : public QAbstractTableModel {
public:
    // Channel numbers use a small 8-pixel Tahoma font so that two digits fit the narrow columns.
    IoCellModel(const QColor& fixedColour, QObject* parent) : QAbstractTableModel(parent), fixedColour_(fixedColour)
    {
        numberFont_.setFamily(QStringLiteral("Tahoma"));
        numberFont_.setPixelSize(8);
    }

    // Written directly by the frame. After any change, one of the notify methods below must run,
    // or the view keeps painting the old state.
    IoMasks masks;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kRows; }

    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const int col = index.column();
        const int row = index.row();
        const bool fixed = row == 0 || col == 0;
        switch (role) {
        case Qt::DisplayRole:
            return cellText(masks, col, row);
        case Qt::BackgroundRole:
            // The fixed colour is taken from the frame's palette Button colour at construction.
            return fixed ? fixedColour_ : cellColour(masks, col, row);
        case Qt::FontRole:
            if (row == 0 && col > 0)
                return numberFont_;
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(col == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::Alignment(Qt::AlignCenter));
        default:
            return {};
        }
    }

    // Title cells can never become current; only input and output cells can.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (index.row() == 0 || index.column() == 0)
            return Qt::ItemIsEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    // One notification per run of adjacent changed bits.
    void channelsChanged(int row, uint32_t changed)
    {
        // Example: changed 0x61 (bits 0, 5, 6). The first run is bit 0, columns 1..1, and the mask
        // becomes 0x60. The next run is bits 5..6, columns 6..7, and the mask becomes 0. A run
        // ending at channel 32 breaks out, since shifting ~0u by 32 is not defined.
        while (changed != 0) {
            const int first = std::countr_zero(changed);
            const int length = std::countr_one(changed >> first);
            emit dataChanged(index(row, first + 1), index(row, first + length), ui::backgroundRoles());
            if (first + length >= kChannels)
                break;
            changed &= ~0u << (first + length);
        }
    }

    // Forcing changes only the texts of the input row.
    void inputTextsChanged() { emit dataChanged(index(kInputRow, 1), index(kInputRow, kChannels), ui::displayRoles()); }

    void everythingChanged() { emit dataChanged(index(0, 0), index(kRows - 1, kColumns - 1)); }

private:
    QColor fixedColour_;
    QFont numberFont_;
};

// The grid fills the frame at first; SetGridWidth and resizeEvent adjust it afterwards.
TFrameIODisplayLocal::TFrameIODisplayLocal(QWidget* parent) : QFrame(parent)
{
    resize(578, 60);

    // The title row and column are drawn like a grid's fixed cells.
    model_ = new IoCellModel(palette().color(QPalette::Button), this);

    IODisplayLocal = new QTableView(this);
    IODisplayLocal->setObjectName(QStringLiteral("IODisplayLocal"));
    IODisplayLocal->setModel(model_);
    IODisplayLocal->setGeometry(0, 0, width(), height());
    IODisplayLocal->horizontalHeader()->hide();
    IODisplayLocal->verticalHeader()->hide();
    IODisplayLocal->horizontalHeader()->setMinimumSectionSize(1);
    IODisplayLocal->verticalHeader()->setMinimumSectionSize(1);
    IODisplayLocal->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    IODisplayLocal->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    IODisplayLocal->setShowGrid(true);
    IODisplayLocal->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    IODisplayLocal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid only displays: clicks and keys are handled by the frame, never by cell editors.
    IODisplayLocal->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The selected cell only says which input the menu acts on; it is never drawn.
    IODisplayLocal->setSelectionMode(QAbstractItemView::NoSelection);
    // Reached with Tab, not taken by a click: a click toggles an output and
    // leaves the keys where they were.
    IODisplayLocal->setFocusPolicy(Qt::TabFocus);
    // Tab moves focus out of the grid instead of across cells.
    IODisplayLocal->setTabKeyNavigation(false);
    // eventFilter handles the arrows, Space and the menu keys.
    IODisplayLocal->installEventFilter(this);
    IODisplayLocal->setTextElideMode(Qt::ElideNone);
    IODisplayLocal->setWordWrap(false);
    IODisplayLocal->setContextMenuPolicy(Qt::CustomContextMenu);
    setRowHeight(15);

    PopupMenuForcage = new QMenu(this);
    PopupMenuForcage->setObjectName(QStringLiteral("PopupMenuForcage"));
    // Each menu action gets an object name and runs its handler when triggered.
    const auto addItem = [this](const char* name, const QString& caption, void (TFrameIODisplayLocal::*handler)()) {
        QAction* action = PopupMenuForcage->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    Pasdefocrage = addItem("Pasdefocrage", QStringLiteral("Pas de forçage"), &TFrameIODisplayLocal::OnForcageClear);
    Forcage0 = addItem("Forcage0", QStringLiteral("Forçage à 0"), &TFrameIODisplayLocal::OnForcageZero);
    Forcage1 = addItem("Forcage1", QStringLiteral("Forçage à 1"), &TFrameIODisplayLocal::OnForcageUn);
    N1 = PopupMenuForcage->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Aucunforcage = addItem("Aucunforcage", QStringLiteral("Aucun forçage"), &TFrameIODisplayLocal::OnForcageAllClear);
    Toutforcer0 = addItem("Toutforcer0", QStringLiteral("Tout forçer à 0"), &TFrameIODisplayLocal::OnForcageAll0);
    Toutforcer1 = addItem("Toutforcer1", QStringLiteral("Tout forçer à 1"), &TFrameIODisplayLocal::OnForcageAll1);

    // Click and double-click both go to actOnCell.
    const auto clickCell = [this](const QModelIndex& index) { actOnCell(index.column(), index.row()); };
    connect(IODisplayLocal, &QAbstractItemView::clicked, this, clickCell);
    connect(IODisplayLocal, &QAbstractItemView::doubleClicked, this, clickCell);
    // A right-click off an input cell clears menuAttached_, so no menu opens.
    connect(IODisplayLocal, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = IODisplayLocal->indexAt(pos);
        selectForForcing(index.isValid() ? index.column() : -1, index.isValid() ? index.row() : -1);
        if (menuAttached_)
            showForcingMenuAt(IODisplayLocal->viewport()->mapToGlobal(pos));
    });

    SetGridWidth(IODisplayLocal->width());
}

TFrameIODisplayLocal::~TFrameIODisplayLocal() = default;

// Example: width 578 with a 32-pixel label column keeps the grid at 578, with channels (578-34)/32
// = 17 pixels wide. If the labels need 50 pixels, the grid and frame grow to 596 and the channels
// stay at 17; leftover pixels from the division are not used.
void TFrameIODisplayLocal::SetGridWidth(int width)
{
    // The channel columns share the width after a 32-pixel label column. The
    // label column grows when the font needs more for "Entrées", and the grid
    // grows with it, so that no column narrows.
    const QFontMetrics metrics(IODisplayLocal->font());
    const int labelWidth = std::max({32, metrics.horizontalAdvance(QStringLiteral("Entrées")) + 6,
                                     metrics.horizontalAdvance(QStringLiteral("Sorties")) + 6});
    const int gridWidth = width + labelWidth - 32;
    IODisplayLocal->resize(gridWidth, IODisplayLocal->height());
    if (this->width() < gridWidth)
        resize(gridWidth, height());
    IODisplayLocal->setColumnWidth(0, labelWidth);
    const int channelWidth = std::max(0, (width - 34) / kChannels);
    for (int col = 1; col <= kChannels; ++col)
        IODisplayLocal->setColumnWidth(col, channelWidth);
    // Inputs and outputs are reset to zero, so every channel shows off until the next ShowStates,
    // which then signals each channel that is on. Forcing is kept.
    model_->masks.inputs = 0;
    model_->masks.outputs = 0;
    model_->everythingChanged();
}

void TFrameIODisplayLocal::setRowHeight(int height)
{
    IODisplayLocal->verticalHeader()->setDefaultSectionSize(height);
    for (int row = 0; row < kRows; ++row)
        IODisplayLocal->setRowHeight(row, height);
}

// XOR keeps only the bits that differ. Example: old inputs 0b101, new 0b110, changed 0b011, so
// only channels 1 and 2 repaint. No change sends no signal.
void TFrameIODisplayLocal::ShowStates(uint32_t inputs, uint32_t outputs)
{
    IoMasks& masks = model_->masks;
    const uint32_t changedInputs = inputs ^ masks.inputs;
    const uint32_t changedOutputs = outputs ^ masks.outputs;
    if ((changedInputs | changedOutputs) == 0)
        return;
    masks.inputs = inputs;
    masks.outputs = outputs;
    model_->channelsChanged(kInputRow, changedInputs);
    model_->channelsChanged(kOutputRow, changedOutputs);
}

// Any change repaints the whole input row, since forcing is shown as text.
void TFrameIODisplayLocal::ShowForcing(uint32_t force0, uint32_t force1)
{
    IoMasks& masks = model_->masks;
    if (force0 == masks.force0 && force1 == masks.force1)
        return;
    masks.force0 = force0;
    masks.force1 = force1;
    model_->inputTextsChanged();
}

// An input becomes current and its menu opens at the mouse. An output is sent with its channel
// number, 1..32.
void TFrameIODisplayLocal::actOnCell(int col, int row)
{
    if (!isChannel(col))
        return;
    if (row == kInputRow) {
        selectCell(col, row);
        menuAttached_ = true;
        showForcingMenuAt(QCursor::pos());
    } else if (row == kOutputRow) {
        // Ask for the opposite of what is shown; the next poll shows the result.
        const bool shownOn = (model_->masks.outputs & channelBit(col)) != 0;
        board::driverCall(_ORBA_SetOutput, col, shownOn ? 0 : 1);
    }
}

// menuAttached_ records whether the current cell is an input the menu may act on.
void TFrameIODisplayLocal::selectForForcing(int col, int row)
{
    if (row == kInputRow && isChannel(col)) {
        selectCell(col, row);
        menuAttached_ = true;
    } else {
        menuAttached_ = false;
    }
}

// The same colours as the grid paints; title cells give an invalid colour.
QColor TFrameIODisplayLocal::IODisplayLocalGetCellColor(int col, int row) const
{
    return cellColour(model_->masks, col, row);
}

void TFrameIODisplayLocal::OnForcageClear()
{
    forceSelectedInput(Forcing::None);
}

void TFrameIODisplayLocal::OnForcageZero()
{
    forceSelectedInput(Forcing::Zero);
}

void TFrameIODisplayLocal::OnForcageUn()
{
    forceSelectedInput(Forcing::One);
}

void TFrameIODisplayLocal::OnForcageAllClear()
{
    forceAllInputs(0, 0);
}

// All bits in force0 force every input to 0 and clear any forcing to 1.
void TFrameIODisplayLocal::OnForcageAll0()
{
    forceAllInputs(0xFFFFFFFFu, 0);
}

void TFrameIODisplayLocal::OnForcageAll1()
{
    forceAllInputs(0, 0xFFFFFFFFu);
}

// These return the last masks given to ShowStates and ShowForcing, or zero for inputs and outputs
// after SetGridWidth.
uint32_t TFrameIODisplayLocal::inputs() const
{
    return model_->masks.inputs;
}

uint32_t TFrameIODisplayLocal::outputs() const
{
    return model_->masks.outputs;
}

uint32_t TFrameIODisplayLocal::forceToZero() const
{
    return model_->masks.force0;
}

uint32_t TFrameIODisplayLocal::forceToOne() const
{
    return model_->masks.force1;
}

// After the base handling the grid takes the frame's new height, and its width stays the one
// SetGridWidth set.
void TFrameIODisplayLocal::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The grid keeps the width SetGridWidth gave it and follows the height.
    IODisplayLocal->resize(IODisplayLocal->width(), event->size().height());
}

// Returns 0 when no input cell is current; channels start at 1, so 0 never names one.
int TFrameIODisplayLocal::selectedInput() const
{
    const QModelIndex current = IODisplayLocal->currentIndex();
    if (!current.isValid() || current.row() != kInputRow || !isChannel(current.column()))
        return 0;
    return current.column();
}

void TFrameIODisplayLocal::selectCell(int col, int row)
{
    IODisplayLocal->setCurrentIndex(model_->index(row, col));
}

// Reads two consecutive registers from kForceToZeroRegister: the first as the force-to-zero mask,
// the second as force-to-one. Example: input 3 (bit 0x4), force0 0x5, force1 0x0, Forcing::One
// gives force0 0x1 and force1 0x4. A failed read writes nothing.
void TFrameIODisplayLocal::forceSelectedInput(Forcing forcing)
{
    const int input = selectedInput();
    if (input == 0)
        return;
    // Read-modify-write, so that the other inputs keep their forcing even
    // when another program changed it since the last poll.
    int32_t board[2] = {0, 0};
    if (board::driverCall(_ORBA_CustomCommand, board::kCustomRead, kForceToZeroRegister, 2, board) != 1)
        return;
    uint32_t force0 = static_cast<uint32_t>(board[0]);
    uint32_t force1 = static_cast<uint32_t>(board[1]);
    const uint32_t bit = channelBit(input);
    force0 &= ~bit;
    force1 &= ~bit;
    if (forcing == Forcing::Zero)
        force0 |= bit;
    else if (forcing == Forcing::One)
        force1 |= bit;
    writeForcing(force0, force1);
}

// Requires an input to be current, as the menu's single-input actions do, then writes the masks
// outright with no read first.
void TFrameIODisplayLocal::forceAllInputs(uint32_t force0, uint32_t force1)
{
    if (selectedInput() == 0)
        return;
    writeForcing(force0, force1);
}

// Two separate register writes, force-to-zero first.
void TFrameIODisplayLocal::writeForcing(uint32_t force0, uint32_t force1)
{
    int32_t value0 = static_cast<int32_t>(force0);
    int32_t value1 = static_cast<int32_t>(force1);
    board::driverCall(_ORBA_CustomCommand, board::kCustomWrite, kForceToZeroRegister, 1, &value0);
    board::driverCall(_ORBA_CustomCommand, board::kCustomWrite, kForceToOneRegister, 1, &value1);
}

// onChannel covers both the input and the output row. It is computed before the FocusIn handling,
// so gaining focus off a channel puts the cursor on input 1.
bool TFrameIODisplayLocal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != IODisplayLocal)
        return QFrame::eventFilter(watched, event);
    QModelIndex current = IODisplayLocal->currentIndex();
    const bool onChannel = current.isValid() && current.row() >= kInputRow && isChannel(current.column());
    if (event->type() == QEvent::FocusIn && !onChannel)
        selectCell(1, kInputRow);
    if (event->type() != QEvent::KeyPress || !onChannel)
        return QFrame::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    int col = current.column();
    int row = current.row();
    switch (key->key()) {
    // The arrows stay on the channels' cells.
    case Qt::Key_Left:
        col = std::max(1, col - 1);
        break;
    case Qt::Key_Right:
        col = std::min(kChannels, col + 1);
        break;
    case Qt::Key_Up:
        row = kInputRow;
        break;
    case Qt::Key_Down:
        row = kOutputRow;
        break;
    case Qt::Key_Space:
        // As a click: an output toggles, an input opens its forcing menu.
        if (row == kOutputRow)
            actOnCell(col, row);
        else
            openForcingMenuFromKeyboard();
        return true;
    // Only Shift alone with F10 opens the menu; other combinations go to the default handling.
    case Qt::Key_F10:
        if (key->modifiers() != Qt::ShiftModifier)
            return QFrame::eventFilter(watched, event);
        openForcingMenuFromKeyboard();
        return true;
    case Qt::Key_Menu:
        openForcingMenuFromKeyboard();
        return true;
    default:
        return QFrame::eventFilter(watched, event);
    }
    // The new cell is set here and the key is consumed, so the view does not move the cursor a
    // second time.
    selectCell(col, row);
    return true;
}

// The menu opens at the centre of the current cell. On the output row menuAttached_ goes false and
// nothing opens.
void TFrameIODisplayLocal::openForcingMenuFromKeyboard()
{
    const QModelIndex current = IODisplayLocal->currentIndex();
    selectForForcing(current.column(), current.row());
    if (menuAttached_)
        showForcingMenuAt(IODisplayLocal->viewport()->mapToGlobal(IODisplayLocal->visualRect(current).center()));
}

void TFrameIODisplayLocal::showForcingMenuAt(const QPoint& globalPos)
{
    // Non-blocking: the poll keeps running while the menu is open.
    PopupMenuForcage->popup(globalPos);
}
