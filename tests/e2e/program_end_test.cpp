// The real executable on a real display (an Xvfb of the test's own),
// driven with real input through the window system (xdotool), against the
// virtual board: a termination signal under each dialog of the driver
// library and during an EEPROM write ends the program cleanly and quickly,
// and a real Escape stops an EEPROM read at its next call.

#include "journal_compare.h"
#include "x_session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

using testing_x::waitForWindow;
using testing_x::xdotool;

const QString kMainWindowTitle = QStringLiteral("Orbalink V2 USB test center");
const QString kLibraryDialogTitle = QStringLiteral("ORBA2 \\(carte virtuelle\\)");
const QString kStopCall = QStringLiteral("_ORBA_StopMotorsAllAndClear()");

} // namespace

class ProgramEndTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QProcess display_;
    std::unique_ptr<QProcess> program_;
    QString mainWindow_;

    QString tracePath() const { return dir_.filePath(QStringLiteral("trace.txt")); }

    // Calls the board received, without their time stamps.
    QStringList trace() const { return journal_compare::callsOf(tracePath()); }

    void start(const QByteArray& scenario, const QStringList& arguments = {})
    {
        const QString scenarioPath = dir_.filePath(QStringLiteral("scenario.ini"));
        QFile file(scenarioPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(scenario);
        file.close();
        QFile::remove(tracePath());

        program_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("ORBA2_SIM_CONFIG"), scenarioPath);
        environment.insert(QStringLiteral("ORBA2_SIM_TRACE"), tracePath());
        environment.remove(QStringLiteral("ORBA2_LIBRARY"));
        program_->setProcessEnvironment(environment);
        program_->setWorkingDirectory(dir_.path());
        program_->start(QStringLiteral(OTC_EXECUTABLE), arguments);
        QVERIFY(program_->waitForStarted());
        mainWindow_ = waitForWindow(kMainWindowTitle);
        QVERIFY2(!mainWindow_.isEmpty(), program_->readAllStandardError().constData());
        // The window maps before start-up's last calls: let the poll begin.
        QTRY_VERIFY(trace().filter(QStringLiteral("_ORBA_GetOutputAll")).size() > 0);
    }

    // Opens the Edition menu with the mouse and chooses its n-th entry with
    // the keyboard, the left Ctrl key held when asked.
    void chooseFromEdition(int entry, bool leftControl = false)
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), mainWindow_, QStringLiteral("30"),
                 QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(300);
        QStringList keys{QStringLiteral("key")};
        for (int i = 0; i < entry; ++i)
            keys << QStringLiteral("Down");
        xdotool(keys);
        if (leftControl)
            xdotool({QStringLiteral("keydown"), QStringLiteral("Control_L")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        if (leftControl)
            xdotool({QStringLiteral("keyup"), QStringLiteral("Control_L")});
    }

    // Sends the signal; how long the program took to end, -1 if it did not
    // within 5 s.
    qint64 endWith(int signalNumber)
    {
        QElapsedTimer took;
        took.start();
        ::kill(pid_t(program_->processId()), signalNumber);
        if (!program_->waitForFinished(5000)) {
            program_->kill();
            program_->waitForFinished();
            return -1;
        }
        return took.elapsed();
    }

    // Ended by itself, soon enough, as a program asked to end does.
    void verifyCleanEnd(qint64 took)
    {
        QVERIFY2(took >= 0 && took < 2000, qPrintable(QString::number(took)));
        QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program_->exitCode(), 0);
        QVERIFY(trace().last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString noDisplay = testing_x::startDisplay(display_);
        QVERIFY2(noDisplay.isEmpty(), qPrintable(noDisplay));
    }

    void cleanupTestCase() { testing_x::stopDisplay(display_); }

    void cleanup()
    {
        if (program_ && program_->state() != QProcess::NotRunning) {
            program_->kill();
            program_->waitForFinished();
        }
        program_.reset();
    }

    // The library's dialog is still on the stack when the signal comes: the
    // library must stay loaded until it returns.
    void aSignalUnderADialogOfTheLibraryEndsTheProgramCleanly_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("Paramètres Orbalink") << 1 << "_ORBA_ParametersDlg" << int(SIGTERM);
        QTest::newRow("Editeur MBBit Utilisateur") << 4 << "_ORBA_UserMBBitDlg" << int(SIGTERM);
        QTest::newRow("Editeur EEPROM Utilisateur") << 5 << "_ORBA_UserEEPROMDlg" << int(SIGTERM);
        QTest::newRow("Editeur Recettes") << 6 << "_ORBA_ReceipeEditorDlg" << int(SIGTERM);
        QTest::newRow("Edition Programme Basic") << 7 << "_ORBA_BasicControlDlg" << int(SIGTERM);
        QTest::newRow("Edition Programme Basic, Ctrl+C") << 7 << "_ORBA_BasicControlDlg" << int(SIGINT);
    }

    void aSignalUnderADialogOfTheLibraryEndsTheProgramCleanly()
    {
        QFETCH(int, entry);
        QFETCH(QString, dialog);
        QFETCH(int, signalNumber);
        start("[board]\nlocked=0\n");
        if (QTest::currentTestFailed())
            return;
        chooseFromEdition(entry);
        QVERIFY(!waitForWindow(kLibraryDialogTitle).isEmpty());
        QVERIFY(!trace().filter(dialog).isEmpty());
        verifyCleanEnd(endWith(signalNumber));
        // The board stood still: no stop was needed.
        QVERIFY(trace().filter(kStopCall).isEmpty());
    }

    // A library dialog whose loop is its own (as a native window's) does not
    // return when the program's loops are told to: the deadline ends the
    // session from there, the board disconnected last, and the process.
    void aLibraryDialogThatIgnoresTheEndIsEndedAtTheDeadline()
    {
        start("[board]\nlocked=0\n[faults]\ndialogs_ignore_quit=1\n");
        if (QTest::currentTestFailed())
            return;
        chooseFromEdition(1);
        QVERIFY(!waitForWindow(kLibraryDialogTitle).isEmpty());
        const qint64 took = endWith(SIGTERM);
        QVERIFY2(took >= 1000 && took < 3500, qPrintable(QString::number(took)));
        QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program_->exitCode(), 0);
        const QString errors = QString::fromUtf8(program_->readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("the program did not come back to its main loop in time: ending here")),
                 qPrintable(errors));
        QVERIFY(trace().last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // A script's os.exit ends the program as closing its window does: the
    // board, set moving by the script, is stopped, then disconnected last;
    // the exit status says whether the script asked for success.
    void aScriptsOsExitEndsTheProgramCleanly()
    {
        QFile script(dir_.filePath(QStringLiteral("script.lua")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("function Timer()\n"
                     "  ticks = (ticks or 0) + 1\n"
                     "  if ticks == 20 then ORBA_MoveAsyncAbs(1, 1000, 0, 1000, 0, 1000000) end\n"
                     "  if ticks == 40 then os.exit(false) end\n"
                     "end\n");
        script.close();
        start("[board]\nlocked=0\n");
        QFile::remove(script.fileName());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(program_->waitForFinished(5000));
        QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program_->exitCode(), 1);
        const QStringList calls = trace();
        QVERIFY(!calls.filter(QStringLiteral("_ORBA_MoveProfileAbsAsync(1, 1000, 0, 1000, 0, 1000000) = 1")).isEmpty());
        QVERIFY2(calls.size() >= 2 && calls[calls.size() - 2].startsWith(kStopCall), qPrintable(calls.join('\n')));
        QVERIFY(calls.last().startsWith(QStringLiteral("_ORBA_Disconnect()")));
    }

    // The first asks for a clean end; a second, before it is done, ends the
    // process there and then.
    void aSecondSignalEndsTheProgramAtOnce()
    {
        start("[board]\nlocked=0\n");
        if (QTest::currentTestFailed())
            return;
        // Two kinds, or the second would merge into the first still pending.
        ::kill(pid_t(program_->processId()), SIGTERM);
        ::kill(pid_t(program_->processId()), SIGINT);
        QVERIFY(program_->waitForFinished(2000));
        QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
        QVERIFY2(program_->exitCode() == 128 + SIGTERM || program_->exitCode() == 128 + SIGINT,
                 qPrintable(QString::number(program_->exitCode())));
    }

    // The write ends at its next call, says on standard error how far it
    // went, and the program still ends with the disconnect.
    void aSignalDuringAnEepromWriteSaysHowFarItWent()
    {
        // 600 bytes, every call 30 ms: 10 chunks to read, then one byte
        // changed in 10 of the 11 chunks of 57 to write.
        start("[board]\nlocked=0\neeprom_size=600\ncall_latency_us=30000\n");
        if (QTest::currentTestFailed())
            return;
        chooseFromEdition(6, true);
        const QString editor = waitForWindow(QStringLiteral("EEPROM Data Editor"));
        QVERIFY(!editor.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(trace().filter(QStringLiteral("_ORBA_ReadEEPROM")).size() == 10, 10000);
        QTest::qWait(200);
        // The first byte cell, then the first cell of every sixth row: addresses 0, 60 ... 540.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), editor, QStringLiteral("65"),
                 QStringLiteral("18"), QStringLiteral("click"), QStringLiteral("1")});
        QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("5")};
        for (int row = 0; row < 60; row += 6) {
            keys << QStringLiteral("1") << QStringLiteral("Return");
            for (int down = 0; down < 6; ++down)
                keys << QStringLiteral("Down");
        }
        xdotool(keys);
        // OK, at the bottom right of the editor.
        const QString geometry = xdotool({QStringLiteral("getwindowgeometry"), editor});
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
        QVERIFY(size.hasMatch());
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), editor,
                 QString::number(size.captured(1).toInt() - 138), QString::number(size.captured(2).toInt() - 24),
                 QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(!trace().filter(QStringLiteral("_ORBA_WriteEEPROM")).isEmpty(), 10000);
        verifyCleanEnd(endWith(SIGTERM));

        const qsizetype written = trace().filter(QStringLiteral("_ORBA_WriteEEPROM")).size();
        const QString errors = QString::fromUtf8(program_->readAllStandardError());
        const QRegularExpression report(QStringLiteral("EEPROM write interrupted after (\\d+) of (\\d+) blocks"));
        const QRegularExpressionMatch match = report.match(errors);
        QVERIFY2(match.hasMatch(), qPrintable(errors));
        QCOMPARE(match.captured(1).toInt(), written);
        QCOMPARE(match.captured(2).toInt(), 10);
        QVERIFY(written < 10);
    }

    // A driver call that never returns (a link stalled for good) holds the
    // program where no event is handled: a signal still ends it, once its
    // last resort comes, with the signal's status.
    void aSignalEndsAProgramHeldInADriverCallThatNeverReturns()
    {
        start("[board]\nlocked=0\n[faults]\nhang=_ORBA_ReadEEPROM\n");
        if (QTest::currentTestFailed())
            return;
        chooseFromEdition(6, true);
        // Held: the poll stops.
        const auto polls = [this] { return trace().filter(QStringLiteral("_ORBA_GetOutputAll")).size(); };
        qsizetype before = -1;
        for (int look = 0; look < 50 && before != polls(); ++look) {
            before = polls();
            QTest::qWait(300);
        }
        QCOMPARE(polls(), before);
        QVERIFY(trace().filter(QStringLiteral("_ORBA_ReadEEPROM")).isEmpty());

        const qint64 took = endWith(SIGTERM);
        QVERIFY2(took >= 1000 && took < 3500, qPrintable(QString::number(took)));
        QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program_->exitCode(), 128 + SIGTERM);
        const QString errors = QString::fromUtf8(program_->readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("the driver did not return: ending here")), qPrintable(errors));
    }

    // The library's dialog up, loaded in the program or shown by the driver
    // bridge's helper: a real Escape in the dialog, or a real click on
    // "Stop && Lock" beside it, stops the board while the dialog is still
    // there. Escape also cancels the dialog; the click leaves it open.
    void theStopGetsThroughALibraryDialog_data()
    {
        QTest::addColumn<bool>("bridge");
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("loaded, Escape") << false << true;
        QTest::newRow("loaded, click") << false << false;
        QTest::newRow("through the bridge, Escape") << true << true;
        QTest::newRow("through the bridge, click") << true << false;
    }

    void theStopGetsThroughALibraryDialog()
    {
        QFETCH(bool, bridge);
        QFETCH(bool, byEscape);
        start("[board]\nlocked=0\n",
              bridge ? QStringList{QStringLiteral("--driver-bridge"), QStringLiteral("orba2-bridge")} : QStringList{});
        if (QTest::currentTestFailed())
            return;
        chooseFromEdition(1);
        const QString dialog = waitForWindow(kLibraryDialogTitle);
        QVERIFY(!dialog.isEmpty());
        QTRY_VERIFY(!trace().filter(QStringLiteral("_ORBA_ParametersDlg")).isEmpty());
        QVERIFY(trace().filter(kStopCall).isEmpty());
        if (byEscape) {
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        } else {
            // The button's right end, which the dialog in the middle of the
            // screen leaves free, below the menu bar (the client area is 698 high).
            const QString geometry = xdotool({QStringLiteral("getwindowgeometry"), mainWindow_});
            const QRegularExpressionMatch size =
                QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
            QVERIFY(size.hasMatch());
            const int menuBar = size.captured(2).toInt() - 698;
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), mainWindow_, QStringLiteral("555"),
                     QString::number(menuBar + 338), QStringLiteral("click"), QStringLiteral("1")});
        }
        QTRY_COMPARE(trace().filter(kStopCall).size(), 1);
        const auto dialogOpen = [] {
            return !xdotool({QStringLiteral("search"), QStringLiteral("--name"), kLibraryDialogTitle}).isEmpty();
        };
        if (byEscape) {
            QTRY_VERIFY(!dialogOpen());
        } else {
            QTest::qWait(300);
            QVERIFY(dialogOpen());
        }
        verifyCleanEnd(endWith(SIGTERM));
        QCOMPARE(trace().filter(kStopCall).size(), 1);
    }

    // Escape typed in the main window while a long read holds the program:
    // the stop goes out between two reads, and no read follows it.
    void aRealEscapeStopsAnEepromReadAtItsNextCall()
    {
        start("[board]\nlocked=0\neeprom_size=1048576\ncall_latency_us=300\n");
        if (QTest::currentTestFailed())
            return;
        chooseFromEdition(6, true);
        QTRY_VERIFY_WITH_TIMEOUT(trace().filter(QStringLiteral("_ORBA_ReadEEPROM")).size() > 200, 10000);
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), mainWindow_});
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY(!trace().filter(kStopCall).isEmpty());
        QTest::qWait(200);
        const QStringList calls = trace();
        const qsizetype stop = calls.indexOf(QRegularExpression(QRegularExpression::escape(kStopCall) + ".*"));
        QVERIFY(calls.mid(stop).filter(QStringLiteral("_ORBA_ReadEEPROM")).isEmpty());
        QVERIFY(calls.filter(QStringLiteral("_ORBA_ReadEEPROM")).size() < 16913);
        verifyCleanEnd(endWith(SIGTERM));
    }
};

QTEST_GUILESS_MAIN(ProgramEndTest)
#include "program_end_test.moc"
