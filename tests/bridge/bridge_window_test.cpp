// The main window through the driver bridge, while a library dialog is open
// in the helper: the window goes on polling and showing what it reads, takes
// no click, as under a modal dialog of its own, and takes clicks again once
// the dialog is closed. Its journal holds the calls of the board's trace.

#include "bridge_under_test.h"
#include "journal_compare.h"
#include "test_fixtures.h"

#include "board/bridge_loader.h"
#include "board/call_journal.h"
#include "support/poll_flags.h"
#include "ui/main_window.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// How often a widget was painted.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

class BridgeWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString tracePath() const { return dir_.filePath(QStringLiteral("trace.txt")); }

    int callsTo(const QString& prefix) const
    {
        const QStringList calls = journal_compare::callsOf(tracePath());
        return int(std::count_if(calls.begin(), calls.end(), [&](const QString& c) { return c.startsWith(prefix); }));
    }

    static void clickThroughTheWindow(QWidget* button)
    {
        QWidget* window = button->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          button->mapTo(window, button->rect().center()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        if (!bridge_under_test::showsDialogs())
            QSKIP("this helper's build has no toolkit to show a library dialog with");
        QFile scenario(dir_.filePath(QStringLiteral("scenario.ini")));
        QVERIFY(scenario.open(QIODevice::WriteOnly));
        scenario.write("[board]\ndialog_ms=1200\n");
        scenario.close();
        qputenv("ORBA2_SIM_CONFIG", scenario.fileName().toLocal8Bit());
        qputenv("ORBA2_SIM_TRACE", tracePath().toLocal8Bit());
        qputenv("ORBA2_LIBRARY", bridge_under_test::library().toLocal8Bit());
        board::setDriverBridgeCommand(bridge_under_test::command());
    }

    void theWindowPollsButTakesNoClickUnderALibraryDialog()
    {
        testing_ui::MessageRecorder boxes;
        TFormMain window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* unlock = testing_ui::findControl<QPushButton>(&window, "ButtonUnlock");
        auto* analog = testing_ui::findControl<QLabel>(&window, "LabelAnalog1");
        // The helper's start can take a while on a loaded machine: the window
        // must be polling before the dialog opens.
        QTRY_VERIFY_WITH_TIMEOUT(!analog->text().isEmpty(), 10000);

        QString analogEarly;
        QString analogLate;
        PaintCounter paints(analog);
        QTimer::singleShot(300, [&] {
            analogEarly = analog->text();
            paints.count = 0;
            clickThroughTheWindow(unlock);
        });
        QTimer::singleShot(1000, [&] { analogLate = analog->text(); });
        QElapsedTimer clock;
        clock.start();
        testing_ui::findControl<QAction>(&window, "ParamtresOrbalink1")->trigger();
        const qint64 took = clock.elapsed();

        QVERIFY2(took >= 1200, qPrintable(QString::number(took)));
        QVERIFY2(paints.count >= 5, qPrintable(QString::number(paints.count)));
        QVERIFY2(!analogEarly.isEmpty() && analogLate != analogEarly, qPrintable(analogEarly + " / " + analogLate));
        const QStringList trace = journal_compare::callsOf(tracePath());
        const qsizetype dialog = trace.indexOf(QStringLiteral("_ORBA_ParametersDlg(1, 1, 1, \"\") = 0"));
        QVERIFY(dialog > 0);
        const qsizetype polls = std::count_if(trace.begin() + dialog, trace.end(), [](const QString& call) {
            return call.startsWith(QStringLiteral("_ORBA_GetBoardStatus(4251391, &) = 1"));
        });
        QVERIFY2(polls >= 20, qPrintable(QString::number(polls)));
        QCOMPARE(callsTo(QStringLiteral("_ORBA_ErrorReset")), 0);

        // The dialog closed: the same click goes through.
        clickThroughTheWindow(unlock);
        QCOMPARE(callsTo(QStringLiteral("_ORBA_ErrorReset(33664) = 1")), 1);
        QVERIFY(boxes.boxes().isEmpty());

        QStringList journal;
        for (uint64_t call = board::journal().first(); call < board::journal().end(); ++call) {
            const std::string line = board::journal().line(call);
            journal << QString::fromStdString(line.substr(line.find(' ') + 1));
        }
        const QString difference = journal_compare::firstDifference(journal, journal_compare::callsOf(tracePath()));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

QTEST_MAIN(BridgeWindowTest)
#include "bridge_window_test.moc"
