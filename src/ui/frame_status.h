#pragma once
// The board's two status words as a grid of named lamps (the "Status" group
// of the main window). Fed by the poll; never talks to the driver.

#include <QFrame>

#include <cstdint>

class QTableView;
class StatusLampModel;

class TFrameStatus : public QFrame {
    Q_OBJECT

public:
    explicit TFrameStatus(QWidget* parent = nullptr);
    ~TFrameStatus() override;

    // Called by the poll with the status word and the extended status word.
    // A word equal to the one shown last costs two comparisons.
    void UpdateStatus(uint32_t status, uint32_t extStatus);

    // Mouse-move handler of the grid, in viewport coordinates: sets the
    // grid's tooltip to the hint of the lamp row under the mouse.
    void GrilleStatusMouseMove(int x, int y);

    QTableView* grid() const { return GrilleStatus; }
    uint32_t lastStatus() const { return LastStatus; }
    uint32_t lastExtStatus() const { return LastExtStatus; }
    int32_t hintCol() const { return HintCol; }
    int32_t hintRow() const { return HintRow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* GrilleStatus = nullptr;
    StatusLampModel* model_ = nullptr;
    bool firstUpdateDone_ = false;

    uint32_t LastStatus = 0;
    // All ones, so that the first real extended word always gets painted.
    uint32_t LastExtStatus = 0xFFFFFFFFu;
    int32_t HintCol = 999999;
    int32_t HintRow = 999999;
};
