// Typing into the grids as a technician does, in the real event loop, with
// the main window polling the board beside them: the EEPROM editor's bytes
// with Tab from cell to cell, at full speed, at 5 ms a driver call, and the
// parameters window's values with Tab from one "Value" to the next.

#include "test_fixtures.h"

#include "orba2_sim_control.h"
#include "params/parameter_catalogue.h"
#include "support/poll_flags.h"
#include "ui/eeprom_editor.h"
#include "ui/main_window.h"
#include "ui/parameters_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <memory>
#include <vector>

using testing_ui::MessageRecorder;
using testing_ui::VirtualBoard;

namespace {

constexpr int kEepromSize = 200;

uint8_t patternByte(int address)
{
    return static_cast<uint8_t>(address * 7 + 3);
}

// Keys through the window system's way in, as typed.
void typeInto(QWidget* window, const QString& keys)
{
    for (const QChar c : keys) {
        if (c == QLatin1Char('\t'))
            QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        else if (c == QLatin1Char('\b'))
            QTest::keyClick(window->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        else if (c == QLatin1Char('\n'))
            QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        else
            QTest::keyClick(window->windowHandle(), c.toLatin1());
    }
}

// Keys straight to the widget with the focus, nothing else running between
// them: as keys typed faster than the program turns its loop.
void typeWithoutTurningTheLoop(const QString& keys)
{
    for (const QChar c : keys) {
        const bool enter = c == QLatin1Char('\n');
        const int key = enter ? Qt::Key_Return : Qt::Key_0 + (c.unicode() - '0');
        const QString text = enter ? QStringLiteral("\r") : QString(c);
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(QApplication::focusWidget(), &event);
        }
    }
}

} // namespace

class GridTypingTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MessageRecorder> messages_;
    std::unique_ptr<VirtualBoard> board_;
    std::unique_ptr<TFormMain> main_;

    // The main window up and polling, the board answering each call after
    // the latency given.
    void start(int callLatencyUs)
    {
        const QByteArray scenario = QStringLiteral("[board]\nlocked=0\neeprom_size=%1\ncall_latency_us=%2\n")
                                        .arg(kEepromSize)
                                        .arg(callLatencyUs)
                                        .toLatin1();
        board_ = std::make_unique<VirtualBoard>(scenario.constData(), VirtualBoard::Binding::LeaveToCodeUnderTest);
        orba2sim_set_live_patterns(0);
        std::vector<uint8_t> bytes(kEepromSize);
        for (int a = 0; a < kEepromSize; ++a)
            bytes[size_t(a)] = patternByte(a);
        orba2sim_set_eeprom(0, kEepromSize, bytes.data());
        main_ = std::make_unique<TFormMain>();
        main_->show();
        QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
        orba2sim_use_manual_clock(0);
    }

    static void activate(QWidget* window)
    {
        window->show();
        window->raise();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

private slots:
    void init()
    {
        messages_ = std::make_unique<MessageRecorder>();
        PollSuspended = 0;
        ProbePending = 0;
    }

    void cleanup()
    {
        main_.reset();
        board_.reset();
        messages_.reset();
    }

    void twelveBytesWithTabFromAddressZero_data()
    {
        QTest::addColumn<int>("callLatencyUs");
        QTest::addColumn<int>("firstAddress");
        QTest::newRow("full speed") << 0 << 0;
        QTest::newRow("5 ms a call") << 5000 << 0;
        // From a row's middle, over a row's end.
        QTest::newRow("from address 15, 5 ms a call") << 5000 << 15;
    }

    // Each byte lands where it was typed: after a row's last byte Tab goes
    // to the next row's first, never to the address labels, and digits
    // never search the grid for a row.
    void twelveBytesWithTabFromAddressZero()
    {
        QFETCH(int, callLatencyUs);
        QFETCH(int, firstAddress);
        start(callLatencyUs);
        TFormEEPROMEditor editor;
        activate(&editor);
        auto* grid = testing_ui::findControl<QTableView>(&editor, "StringGrid1");
        QTRY_VERIFY(!editor.isExchanging() && grid->model()->rowCount() == kEepromSize / 10);
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(firstAddress / 10, firstAddress % 10 + 1));
        QString keys;
        for (int value = 1; value <= 12; ++value)
            keys += QString::number(value * 11) + QLatin1Char('\t');
        typeInto(&editor, keys);
        QCOMPARE(grid->currentIndex(), grid->model()->index((firstAddress + 12) / 10, (firstAddress + 12) % 10 + 1));
        // Shift+Tab goes back over a row's start to the previous row's last byte.
        typeInto(&editor, QStringLiteral("\b\b\b\b") + QStringLiteral("9\n"));
        editor.findChild<QPushButton*>(QStringLiteral("BitBtnOk"))->click();
        QTRY_VERIFY(!editor.isVisible());
        QCOMPARE(messages_->texts(), QStringList{});

        std::vector<uint8_t> written(kEepromSize);
        QVERIFY(orba2sim_get_eeprom(0, kEepromSize, written.data()));
        for (int a = 0; a < kEepromSize; ++a) {
            int expected = patternByte(a);
            if (a >= firstAddress && a < firstAddress + 12)
                expected = (a - firstAddress + 1) * 11;
            if (a == firstAddress + 8)
                expected = 9;
            QVERIFY2(written[size_t(a)] == expected,
                     qPrintable(QStringLiteral("address %1: %2, not %3").arg(a).arg(written[size_t(a)]).arg(expected)));
        }
    }

    // Return then the next value before the loop turns: each entry replaces the cell's
    // value, never joins the one before in an editor still closing.
    void returnCommitsBeforeTheNextKey()
    {
        start(0);
        TFormEEPROMEditor editor;
        activate(&editor);
        auto* grid = testing_ui::findControl<QTableView>(&editor, "StringGrid1");
        QTRY_VERIFY(!editor.isExchanging() && grid->model()->rowCount() == kEepromSize / 10);
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 1));
        typeWithoutTurningTheLoop(QStringLiteral("77\n88\n99\n"));
        QCoreApplication::processEvents();
        QCOMPARE(grid->currentIndex(), grid->model()->index(0, 1));
        editor.findChild<QPushButton*>(QStringLiteral("BitBtnOk"))->click();
        QTRY_VERIFY(!editor.isVisible());
        QCOMPARE(messages_->texts(), QStringList{});
        std::vector<uint8_t> written(kEepromSize);
        QVERIFY(orba2sim_get_eeprom(0, kEepromSize, written.data()));
        QCOMPARE(int(written[0]), 99);
        QCOMPARE(int(written[1]), int(patternByte(1)));
    }

    // The arrows and Home never stop on the address labels.
    void theArrowsStayOnTheBytes()
    {
        start(0);
        TFormEEPROMEditor editor;
        activate(&editor);
        auto* grid = testing_ui::findControl<QTableView>(&editor, "StringGrid1");
        QTRY_VERIFY(!editor.isExchanging() && grid->model()->rowCount() == kEepromSize / 10);
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(3, 2));
        for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Home})
            QTest::keyClick(editor.windowHandle(), key);
        QCOMPARE(grid->currentIndex().column(), 1);
        QTest::keyClick(editor.windowHandle(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(grid->currentIndex(), grid->model()->index(2, 10));
    }

    // Tab goes from one "Value" to the next, over the section rows; a digit
    // typed on a cell that takes none goes to the next "Value".
    void parametersTabFromValueToValue()
    {
        start(5000);
        TFormParametersArray window;
        activate(&window);
        auto* grid = testing_ui::findControl<QTableWidget>(&window, "StringGrid1");
        const int value = TFormParametersArray::ColValue;
        std::vector<int> rows; // the rows that take a value, in order
        for (int row = 0; row < grid->rowCount(); ++row) {
            if ((grid->item(row, value)->flags() & Qt::ItemIsEditable) != 0)
                rows.push_back(row);
        }
        QVERIFY(rows.size() > 4);
        // A section row's value is skipped.
        QVERIFY(rows[1] - rows[0] > 1 || rows[2] - rows[1] > 1 || rows[3] - rows[2] > 1);
        grid->setFocus();
        grid->setCurrentCell(rows[0], value);
        typeInto(&window, QStringLiteral("1\t0\t1\t"));
        QCOMPARE(grid->currentRow(), rows[3]);
        QCOMPARE(grid->currentColumn(), value);
        typeInto(&window, QStringLiteral("\b"));
        QCOMPARE(grid->currentRow(), rows[2]);
        // On a name, the digit goes into the "Value" next to it.
        grid->setCurrentCell(rows[3], TFormParametersArray::ColName);
        typeInto(&window, QStringLiteral("1\n"));
        QCOMPARE(grid->item(rows[0], value)->text(), QStringLiteral("1"));
        QCOMPARE(grid->item(rows[1], value)->text(), QStringLiteral("0"));
        QCOMPARE(grid->item(rows[2], value)->text(), QStringLiteral("1"));
        QCOMPARE(grid->item(rows[3], value)->text(), QStringLiteral("1"));
        QCOMPARE(grid->currentRow(), rows[3]);
        QCOMPARE(grid->currentColumn(), value);
    }
};

QTEST_MAIN(GridTypingTest)
#include "grid_typing_test.moc"
