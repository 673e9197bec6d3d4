#pragma once
// The parameters window: the catalogued board parameters with the values
// the board holds, edited in the "Value" column and written back, the
// factory values, and the parameter file beside the executable.

#include "params/parameter_catalogue.h"

#include <QWidget>

#include <array>

namespace Ui {
class TFormParametersArray;
}

class TFormParametersArray : public QWidget {
    Q_OBJECT

public:
    // Grid columns.
    enum Column { ColNumber, ColId, ColName, ColValue, ColUnit, ColMinimum, ColMaximum, ColDescription, ColumnCount };

    explicit TFormParametersArray(QWidget* parent = nullptr);
    ~TFormParametersArray() override;

public slots:
    // Runs on every showing: reads the catalogued parameters and fills the grid.
    void FormShow();
    // ARow is the catalogue row (the header is not a row of the grid).
    void StringGrid1SelectCell(int ARow, int ACol);
    void BitBtn1Click();
    void BitBtn2Click();
    void Button1Click();
    void ButtonSauvegardeClick();
    void BitBtnChargeClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildGrid();
    void fitColumns();
    // Writes the catalogue's values into the "Value" column; a row whose value
    // the board has not confirmed shows an empty cell rather than a stale one.
    void fillGrid();
    void showSelectedValue();
    QString valueText(int row) const;
    void commitPendingEdit();
    void discardPendingEdit();

    Ui::TFormParametersArray* ui;
    // Rows whose catalogue value is what the board last answered or accepted.
    std::array<bool, params::kParameterRowCount> known_{};
};
