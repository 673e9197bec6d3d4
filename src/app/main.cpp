#include "quit_on_signal.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include <clocale>
#include <exception>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Qt switches the C library to the user's locale; numbers for the board
    // and for scripts stay in the C format, the display takes QLocale's.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("TALVENOR ORBADrive"));
    ui::installMessageBoxHandler();
    closeWindowsOnTerminationSignals();

    try {
        TFormMain mainWindow;
        mainWindow.show();
        return application.exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("TALVENOR ORBADrive"), QString::fromLocal8Bit(error.what()));
        return 1;
    }
}
