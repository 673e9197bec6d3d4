#pragma once
// What the windows remember between runs, in one place rather than in each
// window: watching every window of the application, it gives a window
// shown for the first time its remembered place (only where that still fits
// on one of the screens), else puts a window that is not a dialog beside
// the main window; it gives back the values of a few chosen controls and the
// last folder of each window's file dialogs, and keeps them all when the
// window hides and when the program ends. Windows and controls are known by
// their object names; everything else starts as it always does.

#include <QObject>
#include <QString>

class QFileDialog;
class QRect;
class QSettings;
class QWidget;

namespace ui {

class WindowMemory : public QObject {
public:
    // `path`: the INI file it keeps (stateFilePath() in the program).
    explicit WindowMemory(const QString& path, QObject* parent = nullptr);
    ~WindowMemory() override;

    // $XDG_CONFIG_HOME (else ~/.config)/orbalink-testcenter/state.ini.
    static QString stateFilePath();

    // Keeps every shown window's place and values now (the program's end).
    void saveAll();

    // True when `frame` (a window with its title bar) lies whole on one screen.
    static bool fitsOnAScreen(const QRect& frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void firstShow(QWidget* window);
    void save(QWidget* window);
    void placeBesideMainWindow(QWidget* window);
    void fileDialogShown(QFileDialog* dialog);

    QSettings* settings_;
};

} // namespace ui
