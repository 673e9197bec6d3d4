#include "test_fixtures.h"

#include "board/basic_console.h"
#include "board/entry_points.h"
#include "orba2_sim_control.h"
#include "support/clock.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Data byte counts of the console packets in the trace, polls (0) included.
QList<int> packetSizes(const QStringList& calls)
{
    static const QRegularExpression packet(QStringLiteral("^_ORBA_BasicControl\\(1, <([0-9a-f]{2})"));
    QList<int> sizes;
    for (const QString& call : calls) {
        const QRegularExpressionMatch match = packet.match(call);
        if (match.hasMatch())
            sizes << match.captured(1).toInt(nullptr, 16);
    }
    return sizes;
}

} // namespace

class BasicConsoleTest : public QObject {
    Q_OBJECT

private:
    testing_ui::BoardClock clock_;
    std::unique_ptr<testing_ui::VirtualBoard> board_;

private slots:
    void init()
    {
        support::setClock(&clock_);
        board_ = std::make_unique<testing_ui::VirtualBoard>("[basic]\nconsole_size=256\n");
        QCOMPARE(_ORBA_Connect(0), 1);
        board_->clearTrace();
    }

    void cleanup()
    {
        board_.reset();
        support::setClock(nullptr);
    }

    void longTransferGoesOutInPacketsOf59()
    {
        std::vector<uint8_t> data(130);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>('A' + i % 26);
        QCOMPARE(board::SendToBasicConsole(data.data(), int(data.size())), 1);
        QCOMPARE(packetSizes(board_->calls()), (QList<int>{0, 59, 59, 12}));
        char received[256] = {};
        QCOMPARE(orba2sim_console_copy(received, sizeof received), size_t(130));
        QCOMPARE(QByteArray(received, 130), QByteArray(reinterpret_cast<const char*>(data.data()), 130));
    }

    void fullConsoleThatDrainsInTimeTakesTheByteLater()
    {
        orba2sim_set_console_free(0);
        orba2sim_set_console_drain(20); // a byte of room after 50 ms
        const uint8_t stop = board::kBasicStopByte;
        QCOMPARE(board::SendToBasicConsole(&stop, 1), 1);
        const QList<int> sizes = packetSizes(board_->calls());
        QVERIFY(sizes.size() > 2);
        QCOMPARE(sizes.last(), 1);
        QVERIFY(!orba2sim_basic_running());
    }

    void consoleFullFor500MillisecondsFails()
    {
        orba2sim_set_console_free(0);
        orba2sim_set_console_drain(0);
        const uint32_t before = orba2sim_now_ms();
        const uint8_t stop = board::kBasicStopByte;
        QCOMPARE(board::SendToBasicConsole(&stop, 1), 0);
        QVERIFY(orba2sim_now_ms() - before >= board::kConsoleStallMs);
        QVERIFY(!packetSizes(board_->calls()).contains(1));
    }

    void failingExchangeEndsTheTransfer()
    {
        orba2sim_set_fail("_ORBA_BasicControl", 1);
        const uint8_t stop = board::kBasicStopByte;
        QCOMPARE(board::SendToBasicConsole(&stop, 1), 0);
        QCOMPARE(orba2sim_call_count("_ORBA_BasicControl"), 1);
    }
};

QTEST_GUILESS_MAIN(BasicConsoleTest)
#include "basic_console_test.moc"
