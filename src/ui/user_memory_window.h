#pragma once
// The user memory window: every 32-bit user memory cell of the board, live,
// as signed decimal, hexadecimal and single-precision float; a value typed
// in any of the three forms is written to the board.

#include <QDialog>

#include <cstdint>
#include <vector>

namespace Ui {
class TFormUserMemory;
}
class CellEditDelegate;
class QPushButton;
class QTableWidget;
class QTimer;

class TFormUserMemory : public QDialog {
    Q_OBJECT

public:
    explicit TFormUserMemory(QWidget* parent = nullptr);
    ~TFormUserMemory() override;

    // The number of cells the board reported at the last showing (10 before).
    int32_t cellCount() const { return cellCount_; }
    // Whether the row's last read failed: it shows an old value, greyed.
    bool isRowOutdated(int row) const;

    void readCellCount();
    // Every 50 ms while the window is visible.
    void refreshCells();
    // The user finished editing the cell of the given column (0 number,
    // 1 decimal, 2 hexadecimal, 3 float) and row (the cell number).
    void writeEditedCell(int column, int row);
    void closeWindow();

    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setCellCount(int32_t count);
    void fitColumns();
    void markOutdated(int row, bool outdated);

    Ui::TFormUserMemory* ui;
    QTableWidget* AdvStringGrid1 = nullptr;
    QPushButton* BitBtnClose = nullptr;
    CellEditDelegate* delegate_ = nullptr;
    int32_t cellCount_ = 10;
    // Rows to rewrite from the board at the next tick whatever they show:
    // after an edit the row must show what the board now holds.
    std::vector<bool> stale_;
    // Rows whose last read failed, and how many there are.
    std::vector<bool> outdated_;
    int outdatedCount_ = 0;
};
