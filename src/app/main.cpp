#include "application_setup.h"
#include "bench_runner.h"
#include "bench_signals.h"
#include "board/driver_choice.h"
#include "board/call_journal.h"
#include "command_line.h"
#include "exit_status.h"
#include "quit_on_signal.h"
#include "support/message_service.h"
#include "ui/driver_config_window.h"
#include "ui/eeprom_editor.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/parameters_window.h"
#include "ui/pictures.h"
#include "ui/program_end.h"
#include "ui/restart.h"
#include "ui/window_memory.h"
#include "ui/user_memory_window.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QProcessEnvironment>
#include <QTranslator>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    // First of all: a signal from now on is the program's, never its death
    // with nothing said nor recorded.
    app::catchBenchSignals();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    ui::rememberStart(arguments, QProcessEnvironment::systemEnvironment());
    // Every argument is checked first: a mistake ends here, and never opens
    // the window on a bench that may have no one to close it.
    const app::ParsedCommandLine parsed = app::parseCommandLine(arguments);
    if (!parsed.commandLine || parsed.commandLine->command != app::Command::Window)
        return app::runCommandLine(parsed, argc, argv);
    const QString journalFile = parsed.commandLine->journal;

    // Qt's own file dialogs: the windows remember their folders through them.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    app::setUpApplication();
    // The program speaks French: so do Qt's own buttons ("Oui", "Non", "Annuler").
    QTranslator qtTranslations;
    if (qtTranslations.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);
    ui::installMessageBoxHandler();
    QApplication::setWindowIcon(pictures::applicationIcon());
    ui::WindowMemory windowMemory(ui::WindowMemory::stateFilePath());
    // Unusable settings are said once, here, then the program goes on without them.
    if (const board::SettingsProblem problem =
            board::chooseProgramDriver(parsed.commandLine->driverLibrary, parsed.commandLine->driverBridge);
        problem.any()) {
        std::fprintf(stderr, "orbalink-testcenter: %s: ignored\n", qPrintable(problem.english));
        support::showMessage(problem.french + QStringLiteral(" : les réglages sont ignorés."), QStringLiteral("Erreur"),
                             support::MessageButtons::Ok, support::MessageIcon::Error);
    }
    // Before the main window: a signal may come while start-up waits in a box.
    ui::ProgramEnd programEnd;
    endProgramOnTerminationSignals(programEnd);
    // One that came before the window's own handlers.
    if (app::wasInterrupted())
        programEnd.request();
    // A journal file that cannot be written is worth a word, not the window.
    if (!journalFile.isEmpty()) {
        if (const QString error = board::journal().openFile(journalFile); !error.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(error));
    }

    try {
        TFormMain mainWindow;
        // The other windows exist from the start, hidden, owned by the main
        // window so that they close with it.
        auto* parameters = new TFormParametersArray(&mainWindow);
        auto* eeprom = new TFormEEPROMEditor(&mainWindow);
        auto* userMemory = new TFormUserMemory(&mainWindow);
        auto* driverConfiguration = new TORBADriveCfg(&mainWindow);
        mainWindow.attachEditors(parameters, eeprom, userMemory, driverConfiguration);
        // Another program drives the board, and the user chose to quit.
        if (mainWindow.boardTaken())
            return app::kExitBoardBusy;
        QObject::connect(&mainWindow, &TFormMain::closing, &programEnd, [&programEnd] { programEnd.request(); });
        // Asked to end while start-up waited in a box: there is no loop to run.
        if (!programEnd.requested()) {
            mainWindow.show();
            application.exec();
        }
        windowMemory.saveAll();
        // Back from the main loop, nothing else can be running.
        mainWindow.endSession();
        // A driver chosen in the window takes effect in a new program, once this one's session has ended.
        if (ui::restartRequested() && !ui::startAgain())
            return 1;
        return programEnd.status();
    } catch (const std::exception& error) {
        support::showMessage(QString::fromLocal8Bit(error.what()), QApplication::applicationName(),
                             support::MessageButtons::Ok, support::MessageIcon::Error);
        return 1;
    }
}
