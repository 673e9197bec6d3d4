// The board's session without a window: its start and its poll against the
// virtual board, time on a clock the test moves by hand.

#include "../common/entry_swap.h"
#include "../common/stepping_clock.h"

#include "board/driver_binding.h"
#include "board/entry_points.h"
#include "board/poll_cycle.h"
#include "board/session_start.h"
#include "orba2_sim_control.h"
#include "support/clock.h"
#include "support/message_service.h"
#include "support/poll_flags.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Scenario text for an unlocked board with version 201 and firmware minor 14, the identity the
// start test expects back from _ORBA_GetSysInfo.
const char* const kExtendedBoard = "[board]\nlocked=0\nboard_version=201\nfirmware_minor=14\n";
// Story lines for the status read with the extended selector and for the analog outputs read, both
// returning 1, as boardCalls gives them.
const QString kExtendedRead = QStringLiteral("_ORBA_GetBoardStatus(%1, &) = 1").arg(board::POLL_EXTENDED);
const QString kAnalogOutputsRead = QStringLiteral("_ORBA_GetBoardStatus(%1, &) = 1").arg(board::kAnalogOutputsSelector);

// The virtual board's calls since the last clear, without their time stamps.
QStringList boardCalls()
{
    // First asked with no buffer to learn the trace's length, then copied into a buffer one
    // longer. The buffer is cut back to the count the second copy returns.
    std::string buffer(orba2sim_trace_copy(nullptr, 0) + 1, '\0');
    buffer.resize(orba2sim_trace_copy(buffer.data(), buffer.size()));
    QStringList calls;
    // section(' ', 1) drops the first field, the time stamp, and keeps everything after it, spaces
    // included.
    for (const QString& line : QString::fromStdString(buffer).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        calls << line.section(QLatin1Char(' '), 1);
    // Cleared after each read, so consecutive calls never return the same line twice.
    orba2sim_trace_clear();
    return calls;
}

// The driver calls, without the values they read, and what the view was
// told, as one story in the order they happened.
class RecordingView final : public board::PollView {
public:
    // Driver calls, cut at " -> " so the values read drop out, mixed with bracketed view events.
    // probes and probePendingAtReport keep each probe report and the global ProbePending as it
    // stood at that moment.
    QStringList story;
    std::vector<board::ProbeOutcome> probes;
    std::vector<int32_t> probePendingAtReport;
    board::AnalogOutputs analog;

    // note({}) flushes the board calls made since the last event into the story, with an empty
    // event after them. removeLast drops that empty event, and exchange hands the story back while
    // leaving it empty for the next tick.
    QStringList take()
    {
        note({});
        story.removeLast();
        return std::exchange(story, {});
    }

    // The stop tests use this mark to tell stops sent before a tick's timer from calls after it.
    void beforeStatusRead() override { note(QStringLiteral("[timer]")); }
    void showLink(bool up) override { note(up ? QStringLiteral("[link up]") : QStringLiteral("[link down]")); }
    void showIdentity(const board::BoardIdentity& identity) override
    {
        note(QStringLiteral("[identity %1.%2]").arg(identity.boardVersion).arg(identity.firmwareMinor));
    }
    void showStatus(const board::PolledStatus&) override { note(QStringLiteral("[status]")); }
    void showInputsOutputs(const board::PolledStatus&, uint32_t,
                           const std::optional<board::ForcingWords>& forcing) override
    {
        // No forcing words means the forcing read failed and the view keeps its marks, as the
        // refused-forcing case checks.
        note(forcing ? QStringLiteral("[io]") : QStringLiteral("[io, forcing kept]"));
    }
    void showProbeOutcome(const board::ProbeOutcome& outcome) override
    {
        probes.push_back(outcome);
        // Kept to check that the flag was already cleared when the outcome was reported.
        probePendingAtReport.push_back(ProbePending);
        note(QStringLiteral("[probe]"));
    }
    void showAnalogOutputs(const board::AnalogOutputs& outputs) override
    {
        analog = outputs;
        note(QStringLiteral("[analog]"));
    }

private:
    void note(const QString& event)
    {
        // Pending board calls go in before the event, so the story keeps the order in which calls
        // and events happened.
        for (const QString& call : boardCalls())
            story << call.section(QStringLiteral(" -> "), 0, 0);
        story << event;
    }
};

using testing_common::EntrySwap;

// The entry a swapped function forwards its other reads to. It is set from the real entry each
// time an EntrySwap is made.
decltype(_ORBA_GetBoardStatus) realGetBoardStatus = nullptr;

// Refuses the probe result's read alone.
int32_t refusingProbeResult(int32_t selector, int32_t* values)
{
    // Returning 0 for SEL_PROBE_RESULT makes that read look refused without reaching the board.
    return selector == SEL_PROBE_RESULT ? 0 : realGetBoardStatus(selector, values);
}

// Tests run on a clock moved by hand. SetUp puts the program on that clock, answers every message
// box with Ok while keeping its text, and puts the virtual board on a manual clock with its trace
// in memory. TearDown releases the driver and undoes all of it, ProbePending included.
class BoardSessionTest : public ::testing::Test {
protected:
    testing_common::SteppingClock clock;
    std::vector<QString> messages;
    board::PollCycle poll;
    RecordingView view;

    void SetUp() override
    {
        support::setClock(&clock);
        // previous_ keeps the handler that was in place, so TearDown can give it back.
        previous_ = support::setMessageHandler(
            [this](const QString& text, const QString&, support::MessageButtons, support::MessageIcon) {
                messages.push_back(text);
                return support::MessageAnswer::Ok;
            });
        orba2sim_use_manual_clock(1);
        orba2sim_trace_to_memory(1);
        ProbePending = 0;
    }

    void TearDown() override
    {
        board::ReleaseDriverLibrary();
        orba2sim_trace_to_memory(0);
        support::setMessageHandler(previous_);
        support::setClock(nullptr);
        ProbePending = 0;
    }

    // Loads the scenario, starts the session and hands it to poll, then clears the trace, so a
    // test's first tick shows only that tick's calls.
    board::SessionStart start(const char* scenario = kExtendedBoard)
    {
        orba2sim_load_scenario_text(scenario);
        orba2sim_set_live_patterns(0);
        const board::SessionStart started = board::startBoardSession();
        poll.begin(started);
        orba2sim_trace_clear();
        return started;
    }

    // Moves the program's clock, and the board's along with it.
    void advance(uint32_t milliseconds)
    {
        clock.now += milliseconds;
        orba2sim_advance_ms(milliseconds);
    }

    // One tick, 25 ms after the last one; its story.
    QStringList tick()
    {
        // Always 25 ms. The reconnection tests count their ticks in the same steps.
        advance(25);
        poll.tick(view);
        return view.take();
    }

private:
    support::MessageHandler previous_;
};

TEST_F(BoardSessionTest, StartBindsTurnsTheSimulationOffConnectsAndReadsTheIdentity)
{
    orba2sim_load_scenario_text(kExtendedBoard);
    const board::SessionStart started = board::startBoardSession();
    // The start order: application id, simulation off, connect, then the identity read, all in one
    // start, with no message box.
    EXPECT_EQ(boardCalls(), (QStringList{"_ORBA_SetUserApplicationID(99) = 1", "_ORBA_SetSimulationMode(0) = 1",
                                         "_ORBA_Connect(0) = 1", "_ORBA_GetSysInfo(76, &) = 1 -> 2 14 201"}));
    EXPECT_EQ(started.stoppedAt, board::SessionStart::Stop::None);
    EXPECT_TRUE(started.connected);
    EXPECT_TRUE(started.identityRead);
    EXPECT_EQ(started.identity.boardVersion, 201);
    EXPECT_EQ(started.identity.firmwareMinor, 14);
    EXPECT_TRUE(started.basicAvailable);
    EXPECT_TRUE(messages.empty());
}

TEST_F(BoardSessionTest, StartWithoutBoardTriesThreeTimes200MillisecondsApartAndReadsNoIdentity)
{
    orba2sim_load_scenario_text("[board]\nplugged=0\n");
    const uint32_t before = clock.now;
    const board::SessionStart started = board::startBoardSession();
    EXPECT_EQ(boardCalls().filter(QStringLiteral("_ORBA_Connect(0) = 0")).size(), 3);
    // Three refused connects have two 200 ms waits between them: 400 ms on the clock in all.
    EXPECT_EQ(clock.now - before, 400u);
    EXPECT_FALSE(started.connected);
    EXPECT_FALSE(started.identityRead);
    EXPECT_EQ(orba2sim_call_count("_ORBA_GetSysInfo"), 0);
}

TEST_F(BoardSessionTest, StartWithoutLibraryStopsOnlyWhenTheLibraryIsRequired)
{
    orba2sim_load_scenario_text(kExtendedBoard);
    // Points the library load at a path that cannot exist. The first start requires the library
    // and stops; the second goes on without it.
    qputenv("ORBA2_LIBRARY", "/nonexistent/libORBA2.so");
    const board::SessionStart bench =
        board::startBoardSession({.requireLibrary = true, .cancelled = {}, .retryTakenBoard = {}});
    const uint32_t benchEnded = clock.now;
    const board::SessionStart window = board::startBoardSession();
    qunsetenv("ORBA2_LIBRARY");
    EXPECT_EQ(bench.stoppedAt, board::SessionStart::Stop::NoLibrary);
    // The start that requires the library stops before any wait on the clock.
    EXPECT_EQ(benchEnded, 0u);
    // The window goes on: three connections that cannot answer.
    EXPECT_EQ(window.stoppedAt, board::SessionStart::Stop::None);
    EXPECT_FALSE(window.connected);
    EXPECT_FALSE(window.basicAvailable);
    EXPECT_EQ(clock.now - benchEnded, 400u);
    // Without the library no call reaches the virtual board, even though the second start tries
    // three connections.
    EXPECT_EQ(orba2sim_call_count("_ORBA_Connect"), 0);
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(BoardSessionTest, TickReadsStatusOutputsForcingAndAnalogOutputsShowingEachInTurn)
{
    start();
    EXPECT_EQ(tick(), (QStringList{"[timer]", kExtendedRead, "[status]", "_ORBA_GetOutputAll(&) = 1",
                                   "_ORBA_CustomCommand(2, 40, 2, &) = 1", "[io]", kAnalogOutputsRead, "[analog]"}));
    // A refused forcing read leaves the marks; a refused output read ends the tick.
    orba2sim_set_fail("_ORBA_CustomCommand", 1);
    // mid(4, 2) takes the fifth and sixth entries, after timer, status read, status and outputs
    // read: the forcing read and its view event.
    EXPECT_EQ(tick().mid(4, 2), (QStringList{"_ORBA_CustomCommand(2, 40, 2, &) = 0", "[io, forcing kept]"}));
    orba2sim_set_fail("_ORBA_GetOutputAll", 1);
    // A refused output read ends the tick before the forcing and analog outputs reads.
    EXPECT_EQ(tick(), (QStringList{"[timer]", kExtendedRead, "[status]", "_ORBA_GetOutputAll(&) = 0"}));
}

TEST_F(BoardSessionTest, LostBoardIsTriedAgainEvery500MillisecondsWithoutEverWaiting)
{
    start();
    tick();
    orba2sim_set_plugged(0);
    // The failed read tries a connect at once.
    QStringList story = tick();
    EXPECT_EQ(story.filter(QStringLiteral("_ORBA_Connect(0) = 0")).size(), 1) << story.join('\n').toStdString();
    EXPECT_EQ(story.last(), QStringLiteral("[link down]"));
    const uint32_t failedAt = clock.now;
    // Nothing reaches the board until the retry is due, and no tick waits.
    for (uint32_t t = 25; t < board::kReconnectRetryMs; t += 25)
        EXPECT_EQ(tick(), QStringList{"[timer]"});
    EXPECT_EQ(clock.now - failedAt, board::kReconnectRetryMs - 25);
    EXPECT_EQ(tick(), (QStringList{"[timer]", "_ORBA_Connect(0) = 0", "[link down]"}));
    EXPECT_EQ(clock.now - failedAt, board::kReconnectRetryMs);
}

TEST_F(BoardSessionTest, ReconnectionSettlesThenLearnsTheIdentityAndReadsTheStatusInTheSameTick)
{
    start();
    tick();
    orba2sim_set_plugged(0);
    tick();
    // Another board behind the same cable: a basic one, polled with the
    // basic selector from the first read after the reconnection.
    orba2sim_load_scenario_text("[board]\nlocked=0\nboard_version=200\nfirmware_minor=14\n");
    orba2sim_set_live_patterns(0);
    // Moves the clock to 25 ms short of the retry; the tick's own 25 ms makes the retry due.
    advance(board::kReconnectRetryMs - 25);
    EXPECT_EQ(tick(), (QStringList{"[timer]", "_ORBA_Connect(0) = 1"}));
    // Settling: no tick waits, none asks the board anything.
    const uint32_t connectedAt = clock.now;
    for (uint32_t t = 25; t < board::kReconnectSettleMs; t += 25)
        EXPECT_EQ(tick(), QStringList{"[timer]"});
    const QStringList story = tick();
    EXPECT_EQ(clock.now - connectedAt, board::kReconnectSettleMs);
    // The identity is read first in the settled tick, so that tick's status read already uses the
    // basic selector for version 200.
    EXPECT_EQ(story.mid(0, 6), (QStringList{"[timer]", "_ORBA_GetSysInfo(76, &) = 1", "[identity 200.14]",
                                            QStringLiteral("_ORBA_GetBoardStatus(%1, &) = 1").arg(board::POLL_BASIC),
                                            "[link up]", "[status]"}))
        << story.join('\n').toStdString();
    EXPECT_EQ(story.last(), QStringLiteral("[analog]"));
    EXPECT_EQ(poll.identity().boardVersion, 200);
    // value(1) is the first board call after [timer]: the next tick keeps the basic selector.
    EXPECT_EQ(tick().value(1), QStringLiteral("_ORBA_GetBoardStatus(%1, &) = 1").arg(board::POLL_BASIC));
}

TEST_F(BoardSessionTest, IdentityUnreadAfterReconnectionKeepsTheLinkDownAndTriesAgainLater)
{
    start();
    tick();
    orba2sim_set_plugged(0);
    tick();
    orba2sim_set_plugged(1);
    orba2sim_set_fail("_ORBA_GetSysInfo", 1);
    advance(board::kReconnectRetryMs);
    EXPECT_EQ(tick().filter(QStringLiteral("_ORBA_Connect(0) = 1")).size(), 1);
    advance(board::kReconnectSettleMs);
    const QStringList story = tick();
    // A refused identity read after a connect keeps the link down, and no status is read.
    EXPECT_EQ(story.mid(0, 3), (QStringList{"[timer]", "_ORBA_GetSysInfo(76, &) = 0", "[link down]"}));
    EXPECT_EQ(story.filter(QStringLiteral("GetBoardStatus")), QStringList{});
    orba2sim_set_fail("_ORBA_GetSysInfo", 0);
    // retry - 50 plus the tick's 25 leaves the clock 25 ms short of the retry, so only the timer
    // shows; the tick after reaches it and connects again.
    advance(board::kReconnectRetryMs - 50);
    EXPECT_EQ(tick(), QStringList{"[timer]"});
    EXPECT_EQ(tick().value(1), QStringLiteral("_ORBA_Connect(0) = 1"));
}

TEST_F(BoardSessionTest, RefusedStopsGoFirstAfterTheReconnectionTheStrongestCoveringTheOthers)
{
    start();
    tick();
    orba2sim_set_plugged(0);
    tick();
    // Three stops refused while the board is gone. After the reconnection only
    // StopMotorsAllAndClear goes out, in the same tick as the connect, and it covers the two slow
    // stops.
    EXPECT_FALSE(poll.sendStop(board::StopCommand::SlowStopMotors, 0x4));
    EXPECT_FALSE(poll.sendStop(board::StopCommand::StopMotorsAllAndClear));
    EXPECT_FALSE(poll.sendStop(board::StopCommand::SlowStopMotors, 0x1));
    // Empties the story of the refused calls, so the next tick's story starts clean.
    view.take();
    orba2sim_set_plugged(1);
    advance(board::kReconnectRetryMs);
    EXPECT_EQ(tick(), (QStringList{"[timer]", "_ORBA_Connect(0) = 1", "_ORBA_StopMotorsAllAndClear() = 1"}));
    advance(board::kReconnectSettleMs);
    // Sent once: nothing is repeated once the link has settled.
    EXPECT_EQ(tick().filter(QStringLiteral("Stop")), QStringList{});
}

TEST_F(BoardSessionTest, StopRefusedOnALiveLinkIsSentBeforeTheNextTicksTimer)
{
    start();
    orba2sim_set_fail("_ORBA_SlowStopMotors", 1);
    EXPECT_FALSE(poll.sendStop(board::StopCommand::SlowStopMotors, 0x2));
    // The refused slow stops on 0x2 and 0x8 are kept as one stop on their union: 0x2 | 0x8 = 10,
    // the argument in the lines below.
    EXPECT_FALSE(poll.sendStop(board::StopCommand::SlowStopMotors, 0x8));
    view.take();
    // Still refused: kept for the tick after.
    EXPECT_EQ(tick().value(0), QStringLiteral("_ORBA_SlowStopMotors(10) = 0"));
    orba2sim_set_fail("_ORBA_SlowStopMotors", 0);
    // The kept stop goes out before the tick's [timer].
    EXPECT_EQ(tick().mid(0, 2), (QStringList{"_ORBA_SlowStopMotors(10) = 1", "[timer]"}));
    EXPECT_EQ(tick().value(0), QStringLiteral("[timer]"));
    // A full stop taken leaves nothing to send again.
    orba2sim_set_fail("_ORBA_SlowStopMotors", 1);
    EXPECT_FALSE(poll.sendStop(board::StopCommand::SlowStopMotors, 0x2));
    // sendStop returns true for the full stop, so the refused slow stop before it is dropped too.
    EXPECT_TRUE(poll.sendStop(board::StopCommand::StopMotorsAllAndClear));
    view.take();
    EXPECT_EQ(tick().value(0), QStringLiteral("[timer]"));
}

TEST_F(BoardSessionTest, ProbeOutcomeIsDecidedFromTheStatusWithTheFlagClearedBeforeTheReport)
{
    struct Case {
        const char* name;
        uint32_t status;
        bool refuseResult;
        std::optional<board::ProbeOutcome::Kind> outcome;
    };
    const Case cases[] = {
        {"probe error", board::STATUS_PROBE_ERROR, false, board::ProbeOutcome::Kind::Error},
        {"error while probing", board::STATUS_PROBE_ERROR | board::STATUS_PROBING, false,
         board::ProbeOutcome::Kind::Error},
        {"still probing", board::STATUS_PROBING, false, std::nullopt},
        {"ended", 0, false, board::ProbeOutcome::Kind::Result},
        {"ended, result unread", 0, true, board::ProbeOutcome::Kind::ResultUnread},
    };
    const QString resultRead = QStringLiteral("_ORBA_GetBoardStatus(%1, &)").arg(SEL_PROBE_RESULT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh session. The board's clock runs on in 25 ms steps, at most 200,
        // until it leaves STATUS_PROBING, so that a probe result exists.
        start("[board]\nlocked=0\nprobe_contact_after=300\n");
        ASSERT_EQ(_ORBA_Probe(1, 1, 1, 0, 100000, 10000, 100, 100, 1000), 1);
        for (int i = 0; i < 200 && (orba2sim_get_status() & board::STATUS_PROBING) != 0; ++i)
            advance(25);
        ASSERT_NE(orba2sim_get_probe_result(), 0);
        // The overlay then sets the status bits the case decides from, whatever the real probe
        // ended with.
        orba2sim_set_status_overlay(c.status, 0);
        view = RecordingView();
        // A fresh view, and the flag set to mark a probe as awaited.
        ProbePending = 1;
        decltype(_ORBA_GetBoardStatus) real = nullptr;
        std::optional<EntrySwap<decltype(_ORBA_GetBoardStatus)>> swap;
        // Only the unread-result case swaps the entry. swap.reset() after the tick puts the real
        // entry back before the following tick.
        if (c.refuseResult) {
            swap.emplace(_ORBA_GetBoardStatus, &refusingProbeResult, real);
            realGetBoardStatus = real;
        }
        const QStringList story = tick();
        swap.reset();
        const int analog = story.indexOf(QStringLiteral("[analog]"));
        if (!c.outcome) {
            EXPECT_EQ(ProbePending, 1);
            EXPECT_TRUE(view.probes.empty());
            EXPECT_TRUE(story.filter(resultRead).isEmpty());
        } else {
            EXPECT_EQ(ProbePending, 0);
            ASSERT_EQ(view.probes.size(), 1u);
            EXPECT_EQ(view.probes[0].kind, *c.outcome);
            EXPECT_EQ(view.probePendingAtReport, std::vector<int32_t>{0});
            // Reported before the analog outputs are read: a box opens there.
            EXPECT_LT(story.indexOf(QStringLiteral("[probe]")), analog);
            if (*c.outcome == board::ProbeOutcome::Kind::Result) {
                EXPECT_EQ(view.probes[0].pulses, orba2sim_get_probe_result());
            }
            // Read only once the probe ended without error (a refused read
            // is the stand-in's, and never reaches the board).
            EXPECT_EQ(story.filter(resultRead).size(), *c.outcome == board::ProbeOutcome::Kind::Result ? 1 : 0);
        }
        EXPECT_GT(analog, 0);
        // A tick after the report has nothing left to report.
        view.probes.clear();
        tick();
        EXPECT_TRUE(view.probes.empty());
        // Released at the end of each case, so the next case's start binds the driver again.
        board::ReleaseDriverLibrary();
    }
}

// What givingAnalogOutputs hands back for the analog outputs selector; each case sets both before
// reading.
int32_t analogOutputsRead[2] = {0, 0};

int32_t givingAnalogOutputs(int32_t selector, int32_t* values)
{
    if (selector != static_cast<int32_t>(board::kAnalogOutputsSelector))
        return realGetBoardStatus(selector, values);
    values[0] = analogOutputsRead[0];
    values[1] = analogOutputsRead[1];
    return 1;
}

TEST_F(BoardSessionTest, AnalogOutputsReadBackAreShownOnlyAsTenBitValues)
{
    struct Case {
        int32_t read[2];
        board::AnalogOutputs shown;
    };
    // Each output is checked on its own. 0 to 1023 are shown as they are; -1, 1024 and 0x7FFFFFFF
    // give nullopt.
    const Case cases[] = {
        {{0, 1023}, {0, 1023}},
        {{-1, 512}, {std::nullopt, 512}},
        {{1024, 0x7FFFFFFF}, {std::nullopt, std::nullopt}},
    };
    start();
    decltype(_ORBA_GetBoardStatus) real = nullptr;
    const EntrySwap<decltype(_ORBA_GetBoardStatus)> swap(_ORBA_GetBoardStatus, &givingAnalogOutputs, real);
    realGetBoardStatus = real;
    for (const Case& c : cases) {
        analogOutputsRead[0] = c.read[0];
        analogOutputsRead[1] = c.read[1];
        // Called directly, without a tick, so only this read goes through the swapped entry.
        poll.readAnalogOutputs(view);
        EXPECT_EQ(view.analog, c.shown) << c.read[0] << " " << c.read[1];
    }
}

} // namespace
