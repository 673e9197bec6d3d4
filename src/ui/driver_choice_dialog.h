#pragma once
// "Pilote de la carte...": the driver the program uses from its next start,
// written to the user's settings file. "Tester" tries a choice in a program
// of its own (--board-info), so the running session is never touched.

#include "board/driver_choice.h"

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProcess;
class QPushButton;
class QRadioButton;

class TFormDriverChoice : public QDialog {
    Q_OBJECT

public:
    enum Helper { NativeHelper, Helper32, WindowsHelper };

    explicit TFormDriverChoice(QWidget* parent = nullptr);
    ~TFormDriverChoice() override;

    // The choice the controls describe.
    board::DriverChoice choice() const;
    // The command of the chosen helper, as it will run.
    QString helperCommand() const;

    // The settings file the dialog reads and writes (tests point it elsewhere).
    void setSettingsPath(const QString& path);

public slots:
    void ButtonTestClick();
    void ButtonSaveClick();
    void ButtonLibraryClick();
    void ButtonWindowsHelperClick();
    void ButtonScenarioClick();

signals:
    // "Tester" ended; its text is in MemoTest.
    void testFinished();

private:
    void loadSettings();
    void updateControls();
    void showCommand();
    // Which way the library in the field would run: in the program, through
    // which helper, or what is missing.
    void showRoute();
    QString browse(const QString& current, const QString& filter);
    void testEnded();

    QString settingsPath_;
    QLabel* labelInUse_;
    QRadioButton* radioDefault_;
    QRadioButton* radioLibrary_;
    QRadioButton* radioBridge_;
    QRadioButton* radioVirtual_;
    QLineEdit* editLibrary_;
    QLabel* labelRoute_;
    QComboBox* comboHelper_;
    QLineEdit* editWindowsHelper_;
    QLineEdit* editCommand_;
    QLineEdit* editScenario_;
    QPushButton* buttonTest_;
    QPlainTextEdit* memoTest_;
    QProcess* test_ = nullptr;
};
