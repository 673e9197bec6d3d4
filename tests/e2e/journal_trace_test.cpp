// The program's journal against the virtual board's trace of the same
// calls: the library is loaded through the program's own binding (as the
// program does, not linked), the journal goes to a file, and every kind of
// argument and output passes through driverCall.

#include "board/call_journal.h"
#include "board/driver_binding.h"
#include "board/entry_points.h"
#include "journal_compare.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Runs the driver in the test process itself. Environment variables name the library, the scenario
// and the trace. The journal is opened before binding and closed after release, so it spans every
// call made in between.
class JournalTraceTest : public QObject {
    Q_OBJECT

private slots:
    void journalFileHoldsTheCallsOfTheTrace()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString scenarioPath = dir.filePath(QStringLiteral("scenario.ini"));
        const QString tracePath = dir.filePath(QStringLiteral("trace.txt"));
        const QString journalPath = dir.filePath(QStringLiteral("journal.txt"));
        QFile scenario(scenarioPath);
        QVERIFY(scenario.open(QIODevice::WriteOnly));
        scenario.write("[board]\nlocked=0\n");
        scenario.close();
        // All three variables are set before the binding loads the library below.
        qputenv("ORBA2_LIBRARY", ORBA2_LIBRARY_PATH);
        qputenv("ORBA2_SIM_CONFIG", scenarioPath.toLocal8Bit());
        qputenv("ORBA2_SIM_TRACE", tracePath.toLocal8Bit());

        // An empty text means the file opened. Opening it before binding keeps every later call
        // inside the journal.
        QCOMPARE(board::journal().openFile(journalPath), QString());
        board::BindDriverLibrary();
        QVERIFY(board::isDriverLibraryLoaded());
        makeCallsOfEveryKind();
        // The library is released before the journal closes, so any calls made while releasing
        // still land in the file.
        board::ReleaseDriverLibrary();
        board::journal().closeFile();

        const QStringList journal = journal_compare::callsOf(journalPath);
        const QStringList trace = journal_compare::callsOf(tracePath);
        // More than 30 of the 40 calls made below must reach the trace.
        QVERIFY2(trace.size() > 30, qPrintable(QString::number(trace.size())));
        const QString difference = journal_compare::firstDifference(journal, trace);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // Here the program knows every output the board wrote.
        QCOMPARE(journal, trace);
        // A 60-byte write shows only its first 57 bytes in hex, followed by "...", while the
        // length 60 stays in full.
        QVERIFY(journal.contains(QStringLiteral("_ORBA_WriteEEPROM(0, 60, <%1...>, 1, 100) = 0")
                                     .arg(QString(QByteArray(57, '\x11').toHex()))));
    }

private:
    // Reaches driverCall with every shape of argument: null pointers, arrays, byte buffers going
    // in and out, a negative length, a text with a quote, a backslash and a newline, and calls
    // without arguments. Each call's journal line is then compared with the trace's.
    static void makeCallsOfEveryKind()
    {
        using board::driverCall;
        int32_t value = 0;
        int32_t values[32] = {};
        uint8_t bytes[100] = {};
        uint8_t sent[60];
        std::fill(std::begin(sent), std::end(sent), 0x11);
        const uint8_t* noBytes = nullptr;
        int32_t* noValue = nullptr;

        driverCall(_ORBA_SetSimulationMode, 0);
        driverCall(_ORBA_GetDLLVersion, &value);
        driverCall(_ORBA_Connect, 0);
        driverCall(_ORBA_GetSysInfo, SYSINFO_ALL_FIELDS, values);
        driverCall(_ORBA_GetBoardStatus, 0x40DEFF, values);
        driverCall(_ORBA_GetBoardStatus, 0x7FFFFF, values); // bits 18 and 19 select nothing
        driverCall(_ORBA_GetBoardStatus, 3, noValue);
        driverCall(_ORBA_SetOutput, 5, 1);
        driverCall(_ORBA_SetOutput, 40, 1);
        driverCall(_ORBA_GetOutputAll, &value);
        driverCall(_ORBA_GetInput, 3, &value);
        driverCall(_ORBA_GetAnalog, 1, &value);
        driverCall(_ORBA_SetAnalog, 1, -7);
        driverCall(_ORBA_CustomCommand, 2, 40, 2, values);
        driverCall(_ORBA_CustomCommand, 0, 41, 1, values);
        driverCall(_ORBA_WriteEEPROM, 0, 3, static_cast<const uint8_t*>(sent), 1, 100);
        driverCall(_ORBA_WriteEEPROM, 0, 60, static_cast<const uint8_t*>(sent), 1, 100);
        // A length of -1, then a null buffer: the journal must print each as the trace does,
        // whatever the board answers.
        driverCall(_ORBA_WriteEEPROM, 0, -1, static_cast<const uint8_t*>(sent), 1, 100);
        driverCall(_ORBA_WriteEEPROM, 0, 3, noBytes, 1, 100);
        driverCall(_ORBA_ReadEEPROM, 0, 8, bytes);
        driverCall(_ORBA_ReadEEPROM, 0, 100, bytes);
        driverCall(_ORBA_ReadUserMem, 1, &value);
        // The read at -1 only has to appear in the journal as it does in the trace.
        driverCall(_ORBA_ReadUserMem, -1, &value);
        driverCall(_ORBA_WriteUserMem, 1, -123456);
        driverCall(_ORBA_ReadParameter, 402, &value);
        const uint8_t word[3] = {0x0e, 0x00, 0x10};
        uint8_t reply[3] = {};
        driverCall(_ORBA_ExtSPIControl, 3, word, reply);
        uint8_t console[64] = {1, 0x03};
        driverCall(_ORBA_BasicControl, 1, console);
        driverCall(_ORBA_MBControl, 1, bytes);
        driverCall(_ORBA_MBControl, 0, bytes);
        driverCall(_ORBA_ParametersDlg, 1, 1, 1, "Titre \"essai\"\\\n");
        driverCall(_ORBA_MoveSpeedRelLocalBuf, 1, 500, 10, 0, 0, 0, 0, noValue);
        driverCall(_ORBA_MoveSpeedAbsLocalBuf, 1, 500, 20, 0, 0, 0, 0, &value);
        driverCall(_ORBA_FlushLocalBuf);
        const uint8_t pulses[4] = {0x01, 0x81, 0x02, 0x00};
        driverCall(_ORBA_PushPulsesData, 4, pulses);
        driverCall(_ORBA_MoveProfileRelBuf, 10000, 0, 0, -100, 0, 0, 0);
        driverCall(_ORBA_WaitInputStateBuf, 3, 1, 500, 1, 0);
        driverCall(_ORBA_GetBufferStatus, &value);
        driverCall(_ORBA_StopMotorsAllAndClear);
        driverCall(_ORBA_ErrorReset, 0x8380);
        // The first status query is repeated after the stop and the error reset, and its outputs
        // are compared again.
        driverCall(_ORBA_GetBoardStatus, 0x40DEFF, values);
    }
};

QTEST_GUILESS_MAIN(JournalTraceTest)
#include "journal_trace_test.moc"
