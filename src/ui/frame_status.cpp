#include "ui/frame_status.h"

#include "ui/item_roles.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <array>
#include <optional>

namespace {

enum class Word { Status, Ext };

struct Lamp {
    Word word;
    int bit;
    const char* label; // UTF-8
    const char* hint;  // UTF-8
    bool litWhenClear = false;
};

constexpr int kRows = 32;
constexpr int kColumns = 4;
constexpr int kLeftLamps = 23;
constexpr int kRightLamps = 27;

// Lamp in column 0, label in column 1; index = row.
constexpr std::array<Lamp, kLeftLamps> kLeft{{
    {Word::Status, 7, "Enable", "B7 registre status", true}, // alarm when clear
    {Word::Status, 10, "Origine", "B10 registre status"},
    {Word::Status, 12, "Palpage", "B12 registre status"},
    {Word::Status, 19, "Attente Entrée", "B19 registre status"},
    {Word::Status, 14, "Ecriture EEPROM", "B14 registre status"},
    {Word::Status, 5, "Buffer vide", "B5 registre status"},
    {Word::Status, 17, "Sur-Vitesse", "non renseigné"},
    {Word::Status, 0, "Interpol. X", "Status B0"},
    {Word::Status, 1, "Interpol. Y", "Status B1"},
    {Word::Status, 2, "Interpol. Z", "Status B2"},
    {Word::Status, 3, "Interpol. A", "Status B3"},
    {Word::Status, 4, "Interpol. B", "Status B4"},
    {Word::Status, 27, "Limite X", "B27 registre status"},
    {Word::Status, 28, "Limite Y", "B28 registre status"},
    {Word::Status, 29, "Limite Z", "B29 registre status"},
    {Word::Status, 30, "Limite A", "B30 registre status"},
    {Word::Status, 31, "Limite B", "B31 registre status"},
    {Word::Ext, 7, "Basic Running", "B7 registre status étendu"},
    {Word::Ext, 5, "Basic TX Overrun", "B5 registre status étendu"},
    {Word::Ext, 6, "Basic RX Overrun", "B6 registre status étendu"},
    {Word::Ext, 16, "Modbus Received", "non renseigné"},
    {Word::Ext, 17, "User Prm changed", "stsBit(49) or IsMBPrmChanged"},
    {Word::Ext, 9, "Receipe changed", "stsBit(41)"},
}};

// Lamp in column 2, label in column 3; index = row.
constexpr std::array<Lamp, kRightLamps> kRight{{
    {Word::Status, 8, "Verrouillée", "B8 registre status"},
    {Word::Status, 11, "Erreur Origine", "B11 registre status"},
    {Word::Status, 13, "Erreur Palpage", "B13 registre status"},
    {Word::Status, 20, "Timeout Entrée", "B20 registre status"},
    {Word::Status, 15, "Erreur EEPROM", "B15 registre status"},
    {Word::Status, 6, "Buffer gelé", "B6 registre status"},
    {Word::Status, 21, "THC Activé", "B21 registre status"},
    {Word::Status, 22, "Move. X", "B22 registre status"},
    {Word::Status, 23, "Move. Y", "B23 registre status"},
    {Word::Status, 24, "Move. Z", "B24 registre status"},
    {Word::Status, 25, "Move. A", "B25 registre status"},
    {Word::Status, 26, "Move. B", "B26 registre status"},
    {Word::Ext, 0, "Sens X+", "B0 registre status étendu"},
    {Word::Ext, 1, "Sens Y+", "B1 registre status étendu"},
    {Word::Ext, 2, "Sens Z+", "B2 registre status étendu"},
    {Word::Ext, 3, "Sens A+", "B3 registre status étendu"},
    {Word::Ext, 4, "Sens B+", "B4 registre status étendu"},
    {Word::Ext, 18, "Homing X", "stsBit(50) - B18 registre status étendu"},
    {Word::Ext, 19, "Home X Error", "stsBit(51) - B19 registre status étendu"},
    {Word::Ext, 20, "Homing Y", "stsBit(52) - B20 registre status étendu"},
    {Word::Ext, 21, "Home Y Error", "stsBit(53) - B21 registre status étendu"},
    {Word::Ext, 22, "Homing Z", "stsBit(54) - B22 registre status étendu"},
    {Word::Ext, 23, "Home Z Error", "stsBit(55) - B23 registre status étendu"},
    {Word::Ext, 24, "Homing A", "stsBit(56) - B24 registre status étendu"},
    {Word::Ext, 25, "Home A Error", "stsBit(57) - B25 registre status étendu"},
    {Word::Ext, 26, "Homing B", "stsBit(58) - B26 registre status étendu"},
    {Word::Ext, 27, "Home B Error", "stsBit(59) - B27 registre status étendu"},
}};

const Lamp* lampAt(int row, int column)
{
    if (row < 0)
        return nullptr;
    if ((column == 0 || column == 1) && row < kLeftLamps)
        return &kLeft[row];
    if ((column == 2 || column == 3) && row < kRightLamps)
        return &kRight[row];
    return nullptr;
}

// Each word's lamps sit in one contiguous run of rows per lamp column, so a
// word's repaint is two range notifications.
struct RowRun {
    int first = kRows;
    int last = -1;
};

template <size_t N>
constexpr RowRun runOf(const std::array<Lamp, N>& half, Word word)
{
    RowRun run;
    for (int row = 0; row < int(N); ++row) {
        if (half[row].word != word)
            continue;
        if (row < run.first)
            run.first = row;
        run.last = row;
    }
    return run;
}

template <size_t N>
constexpr bool isContiguous(const std::array<Lamp, N>& half, Word word)
{
    const RowRun run = runOf(half, word);
    for (int row = run.first; row <= run.last; ++row)
        if (half[row].word != word)
            return false;
    return true;
}

static_assert(isContiguous(kLeft, Word::Status) && isContiguous(kLeft, Word::Ext) &&
              isContiguous(kRight, Word::Status) && isContiguous(kRight, Word::Ext));

const QColor kLampOn(255, 0, 0);
const QColor kLampOff(239, 239, 239);

} // namespace

// What the grid shows: the labels once written, and each lamp coloured from
// the word it was last painted with (no colour before its first paint).
class StatusLampModel : public QAbstractTableModel {
public:
    explicit StatusLampModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kRows; }

    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const Lamp* lamp = lampAt(index.row(), index.column());
        if (lamp == nullptr)
            return {};
        const bool lampColumn = index.column() % 2 == 0;
        if (role == Qt::DisplayRole) {
            if (lampColumn || !labelsWritten_)
                return {};
            return QString::fromUtf8(lamp->label);
        }
        if (role == Qt::BackgroundRole && lampColumn) {
            const std::optional<uint32_t>& painted = lamp->word == Word::Status ? paintedStatus_ : paintedExt_;
            if (!painted)
                return {};
            const bool bitSet = (*painted >> lamp->bit) & 1u;
            return bitSet != lamp->litWhenClear ? kLampOn : kLampOff;
        }
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled; }

    void writeLabels()
    {
        labelsWritten_ = true;
        notifyRows(1, 0, kLeftLamps - 1, ui::displayRoles());
        notifyRows(3, 0, kRightLamps - 1, ui::displayRoles());
    }

    void paint(Word word, uint32_t value)
    {
        (word == Word::Status ? paintedStatus_ : paintedExt_) = value;
        static constexpr RowRun left[2] = {runOf(kLeft, Word::Status), runOf(kLeft, Word::Ext)};
        static constexpr RowRun right[2] = {runOf(kRight, Word::Status), runOf(kRight, Word::Ext)};
        const int w = word == Word::Status ? 0 : 1;
        notifyRows(0, left[w].first, left[w].last, ui::backgroundRoles());
        notifyRows(2, right[w].first, right[w].last, ui::backgroundRoles());
    }

private:
    void notifyRows(int column, int first, int last, const QList<int>& roles)
    {
        if (first <= last)
            emit dataChanged(index(first, column), index(last, column), roles);
    }

    bool labelsWritten_ = false;
    std::optional<uint32_t> paintedStatus_;
    std::optional<uint32_t> paintedExt_;
};

TFrameStatus::TFrameStatus(QWidget* parent) : QFrame(parent)
{
    resize(252, 203);

    model_ = new StatusLampModel(this);

    GrilleStatus = new QTableView(this);
    GrilleStatus->setObjectName(QStringLiteral("GrilleStatus"));
    GrilleStatus->setModel(model_);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    GrilleStatus->setFont(font);
    GrilleStatus->setFrameShape(QFrame::NoFrame);
    GrilleStatus->setShowGrid(true);
    GrilleStatus->horizontalHeader()->hide();
    GrilleStatus->verticalHeader()->hide();
    GrilleStatus->horizontalHeader()->setMinimumSectionSize(1);
    GrilleStatus->verticalHeader()->setMinimumSectionSize(1);
    GrilleStatus->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GrilleStatus->verticalHeader()->setDefaultSectionSize(17);
    GrilleStatus->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GrilleStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GrilleStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    GrilleStatus->setSelectionMode(QAbstractItemView::NoSelection);
    GrilleStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Reached with Tab, where the arrows scroll through the bits.
    GrilleStatus->setFocusPolicy(Qt::TabFocus);
    GrilleStatus->setTabKeyNavigation(false);
    GrilleStatus->setTextElideMode(Qt::ElideNone);
    GrilleStatus->setWordWrap(false);
    GrilleStatus->setMouseTracking(true);
    GrilleStatus->viewport()->setMouseTracking(true);
    GrilleStatus->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(GrilleStatus);
}

TFrameStatus::~TFrameStatus() = default;

void TFrameStatus::UpdateStatus(uint32_t status, uint32_t extStatus)
{
    if (!firstUpdateDone_) {
        firstUpdateDone_ = true;
        static constexpr int kWidths[kColumns] = {17, 100, 17, 100};
        for (int column = 0; column < kColumns; ++column)
            GrilleStatus->setColumnWidth(column, kWidths[column]);
        model_->writeLabels();
    }
    if (status != LastStatus) {
        model_->paint(Word::Status, status);
        LastStatus = status;
    }
    if (extStatus != LastExtStatus) {
        model_->paint(Word::Ext, extStatus);
        LastExtStatus = extStatus;
    }
}

void TFrameStatus::GrilleStatusMouseMove(int x, int y)
{
    const QModelIndex cell = GrilleStatus->indexAt(QPoint(x, y));
    const int32_t col = cell.isValid() ? cell.column() : -1;
    const int32_t row = cell.isValid() ? cell.row() : -1;
    if (col == HintCol && row == HintRow)
        return;
    HintCol = col;
    HintRow = row;
    QToolTip::hideText();

    if (col < 0 || col >= kColumns)
        return; // outside the cells the previous hint stays
    const Lamp* lamp = lampAt(row, col);
    // Rows without a lamp get a blank hint rather than keeping the last lamp's.
    GrilleStatus->setToolTip(lamp != nullptr ? QString::fromUtf8(lamp->hint) : QStringLiteral(" "));
}

bool TFrameStatus::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == GrilleStatus->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            GrilleStatusMouseMove(pos.x(), pos.y());
        } else if (event->type() == QEvent::ToolTip) {
            // The hint belongs to the whole grid, not to the item under the mouse.
            const auto* help = static_cast<QHelpEvent*>(event);
            if (GrilleStatus->toolTip().isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), GrilleStatus->toolTip(), GrilleStatus->viewport());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
