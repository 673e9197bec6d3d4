#pragma once
// The 32 digital inputs and outputs as two rows of coloured cells. A click
// on an output toggles it on the board; the inputs can be forced to 0 or 1
// through a pop-up menu. The poll feeds the frame; the frame talks to the
// driver only for those user actions.

#include <QColor>
#include <QFrame>
#include <QString>

#include <cstdint>

class QAction;
class QMenu;
class QTableView;
class IoCellModel;

class TFrameIODisplayLocal : public QFrame {
    Q_OBJECT

public:
    explicit TFrameIODisplayLocal(QWidget* parent = nullptr);
    ~TFrameIODisplayLocal() override;

    // Sets the grid width and its column widths, and forgets the shown input
    // and output masks (the forcing masks stay).
    void SetGridWidth(int width);
    // Height of each of the three rows (15 by default).
    void setRowHeight(int height);

    // Called by the poll. Unchanged masks cost a comparison; changed ones
    // repaint only the cells of the bits that changed.
    void ShowStates(uint32_t inputs, uint32_t outputs);
    // Force-to-0 and force-to-1 masks; a change rewrites the input texts.
    void ShowForcing(uint32_t force0, uint32_t force1);

    // Grid handlers (column, row as in the grid: row 1 inputs, row 2
    // outputs, column n for input or output n).
    void actOnCell(int col, int row);
    void selectForForcing(int col, int row);
    QColor IODisplayLocalGetCellColor(int col, int row) const;

    // Forcing menu actions; each acts on the selected input cell only.
    void OnForcageClear();
    void OnForcageZero();
    void OnForcageUn();
    void OnForcageAllClear();
    void OnForcageAll0();
    void OnForcageAll1();

    QTableView* grid() const { return IODisplayLocal; }
    QMenu* forcingMenu() const { return PopupMenuForcage; }
    // Whether a right click on the grid opens the forcing menu.
    bool isForcingMenuAttached() const { return menuAttached_; }

    uint32_t inputs() const;
    uint32_t outputs() const;
    uint32_t forceToZero() const;
    uint32_t forceToOne() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The grid by keyboard: the arrows move between the channels' cells,
    // Space acts as a click, the context-menu key or Shift+F10 opens an
    // input's forcing menu.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Forcing { None, Zero, One };

    int selectedInput() const; // 1..32, or 0 when the selection is not an input cell
    void selectCell(int col, int row);
    void forceSelectedInput(Forcing forcing);
    void forceAllInputs(uint32_t force0, uint32_t force1);
    void writeForcing(uint32_t force0, uint32_t force1);
    void showForcingMenuAt(const QPoint& globalPos);
    void openForcingMenuFromKeyboard();

    IoCellModel* model_ = nullptr;
    QTableView* IODisplayLocal = nullptr;
    QMenu* PopupMenuForcage = nullptr;
    QAction* Pasdefocrage = nullptr;
    QAction* Forcage0 = nullptr;
    QAction* Forcage1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Aucunforcage = nullptr;
    QAction* Toutforcer0 = nullptr;
    QAction* Toutforcer1 = nullptr;
    bool menuAttached_ = false;
};
