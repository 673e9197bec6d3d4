// What the windows remember between runs: a window's place, given back only
// where it still fits on a screen; a window that is not a dialog opening
// beside the main window; the logger's settings and the folders of the file
// dialogs. Each "run" is a new WindowMemory on the same state file.

#include "test_fixtures.h"

#include "ui/main_window.h"
#include "ui/user_memory_logger.h"
#include "ui/window_memory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QMainWindow>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// Each test stands for one or two runs of the program. A ui::WindowMemory is built on the state
// file and dropped at the end of a block, then a second one is built on the same file, so only
// what the first one wrote there can carry over.
class WindowMemoryTest : public QObject {
    Q_OBJECT

private:
    // Holds the state file for the whole test case; init() removes the file before each test, so
    // no test starts from another test's memory.
    QTemporaryDir dir_;
    std::unique_ptr<testing_ui::VirtualBoard> board_;

    QString statePath() const { return dir_.filePath(QStringLiteral("state.ini")); }

    static void showAndWait(QWidget* window)
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    // A bare QMainWindow with the object name TFormMain, a fixed 577x717 size and a place at
    // 40,40. The tests that need a main window to open beside get one at a known rectangle without
    // building the full window.
    std::unique_ptr<QMainWindow> mainWindow()
    {
        auto main = std::make_unique<QMainWindow>();
        main->setObjectName(QStringLiteral("TFormMain"));
        main->setFixedSize(577, 717);
        main->move(40, 40);
        return main;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        board_ = std::make_unique<testing_ui::VirtualBoard>("[board]\nlocked=0\n");
    }

    // The first WindowMemory of each test finds no state file, so it has nothing to give back.
    void init() { QFile::remove(statePath()); }

    void aWindowOpensBesideTheMainWindowThenWhereItWasLeft()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The logger's geometry after the move: the place the second run must give back exactly.
        QRect left;
        {
            ui::WindowMemory memory(statePath());
            auto main = mainWindow();
            showAndWait(main.get());
            TLogUserMemory logger;
            showAndWait(&logger);
            // Beside the main window, not over it.
            QVERIFY2(!logger.frameGeometry().intersects(main->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2").arg(logger.x()).arg(logger.y())));
            QVERIFY(screen.contains(logger.frameGeometry()));
            // Moved away from where it opened, 10 left and 20 down. If the second run matches
            // this, the place was remembered and not worked out again beside the main window.
            logger.move(logger.x() - 10, logger.y() + 20);
            left = logger.geometry();
            logger.hide();
        }
        {
            ui::WindowMemory memory(statePath());
            auto main = mainWindow();
            showAndWait(main.get());
            TLogUserMemory logger;
            showAndWait(&logger);
            QCOMPARE(logger.geometry(), left);
        }
    }

    void aPlaceOffTheScreensIsNotGivenBack()
    {
        {
            // Written straight through QSettings in INI form, under the key the logger's place is
            // kept at. The block ends the QSettings, so the value reaches the file before the
            // WindowMemory below reads it.
            QSettings state(statePath(), QSettings::IniFormat);
            // Left on a second screen that is gone.
            state.setValue(QStringLiteral("TLogUserMemory/geometry"), QRect(5000, 3000, 900, 640));
        }
        ui::WindowMemory memory(statePath());
        auto main = mainWindow();
        showAndWait(main.get());
        TLogUserMemory logger;
        showAndWait(&logger);
        // 5000,3000 lies outside the primary screen's available area, so the logger passes only if
        // it gets a new place.
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(logger.frameGeometry()));
    }

    void theLoggersSettingsComeBackInTheNextLogger()
    {
        {
            ui::WindowMemory memory(statePath());
            TLogUserMemory logger;
            showAndWait(&logger);
            // 37, 12, 330 and the float format differ from what a new logger starts with (the
            // period is checked below), so seeing them again shows they came back from the state
            // file.
            logger.findChild<QSpinBox*>(QStringLiteral("UpDownPeriode"))->setValue(37);
            logger.findChild<QSpinBox*>(QStringLiteral("UpDownDuree"))->setValue(12);
            logger.findChild<QSpinBox*>(QStringLiteral("UpDownBitTrigger"))->setValue(330);
            logger.findChild<QRadioButton*>(QStringLiteral("RadioFormatFloat"))->setChecked(true);
            logger.close();
        }
        ui::WindowMemory memory(statePath());
        TLogUserMemory logger;
        // Read before show(): the period is not back yet. The settings return when the logger is
        // shown, not when it is built.
        const int startPeriod = logger.findChild<QSpinBox*>(QStringLiteral("UpDownPeriode"))->value();
        QVERIFY(startPeriod != 37);
        showAndWait(&logger);
        QCOMPARE(logger.findChild<QSpinBox*>(QStringLiteral("UpDownPeriode"))->value(), 37);
        QCOMPARE(logger.findChild<QSpinBox*>(QStringLiteral("UpDownDuree"))->value(), 12);
        QCOMPARE(logger.findChild<QSpinBox*>(QStringLiteral("UpDownBitTrigger"))->value(), 330);
        QVERIFY(logger.findChild<QRadioButton*>(QStringLiteral("RadioFormatFloat"))->isChecked());
        // The integer format must be unchecked too, so the format did not come back as both.
        QVERIFY(!logger.findChild<QRadioButton*>(QStringLiteral("RadioFormatEntier"))->isChecked());
    }

    void theJogStepComesBackButTheKeysStayOff()
    {
        {
            ui::WindowMemory memory(statePath());
            TFormMain window;
            showAndWait(&window);
            auto* step = window.findChild<QComboBox*>(QStringLiteral("ComboBoxPas"));
            // findData picks the entry whose data is 1000, the step the second run must show.
            step->setCurrentIndex(step->findData(1000));
            // Checked in the first run; the second run must show it unchecked, so this box's state
            // is not carried over.
            window.findChild<QCheckBox*>(QStringLiteral("CheckBoxJogClavier"))->setChecked(true);
            window.hide();
        }
        ui::WindowMemory memory(statePath());
        TFormMain window;
        showAndWait(&window);
        QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("ComboBoxPas"))->currentData().toInt(), 1000);
        QVERIFY(!window.findChild<QCheckBox*>(QStringLiteral("CheckBoxJogClavier"))->isChecked());
    }

    void aFileDialogOpensInTheFolderLastChosenFromItsWindow()
    {
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("logs"))));
        const QString chosen = dir_.filePath(QStringLiteral("logs/log.csv"));
        QWidget owner;
        // A plain widget carrying the logger's object name: the folder is kept for the window a
        // dialog is opened from.
        owner.setObjectName(QStringLiteral("TLogUserMemory"));
        QString openedIn;
        // answer arms a one-shot timer before the blocking getSaveFileName call. 200 ms later,
        // inside the dialog's own event loop, it finds the modal QFileDialog and records the
        // folder it opened in. It then rejects the dialog when given an empty file, or selects the
        // file and accepts.
        const auto answer = [&openedIn](const QString& file) {
            QTimer::singleShot(200, [&openedIn, file] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog != nullptr);
                openedIn = dialog->directory().absolutePath();
                if (file.isEmpty()) {
                    dialog->reject();
                } else {
                    dialog->selectFile(file);
                    QMetaObject::invokeMethod(dialog, "accept");
                }
            });
        };
        {
            ui::WindowMemory memory(statePath());
            answer(chosen);
            // DontUseNativeDialog makes the dialog a QFileDialog widget that activeModalWidget can
            // find and drive.
            QCOMPARE(QFileDialog::getSaveFileName(&owner, QStringLiteral("x"), QStringLiteral("log.csv"), QString(),
                                                  nullptr, QFileDialog::DontUseNativeDialog),
                     chosen);
        }
        ui::WindowMemory memory(statePath());
        // The second run is cancelled. Only the folder it opened in matters, and that must be the
        // logs folder chosen in the first run.
        answer(QString());
        QFileDialog::getSaveFileName(&owner, QStringLiteral("x"), QStringLiteral("log.csv"), QString(), nullptr,
                                     QFileDialog::DontUseNativeDialog);
        QCOMPARE(openedIn, QFileInfo(chosen).absolutePath());
    }
};

QTEST_MAIN(WindowMemoryTest)
#include "window_memory_test.moc"
