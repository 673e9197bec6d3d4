#include "poll_cycle.h"

#include "custom_registers.h"
#include "entry_points.h"
#include "support/clock.h"
#include "support/long_run.h"
#include "support/poll_flags.h"

namespace board {

namespace {

constexpr int32_t kAnalogFullScale = 1023;

std::optional<int32_t> analogOutputValue(int32_t value)
{
    if (value < 0 || value > kAnalogFullScale)
        return std::nullopt;
    return value;
}

int32_t callStop(StopCommand command, int32_t mask)
{
    switch (command) {
    case StopCommand::SlowStopMotors:
        return driverCall(_ORBA_SlowStopMotors, mask);
    case StopCommand::SlowStopAllAndClear:
        return driverCall(_ORBA_SlowStopAllAndClear);
    case StopCommand::StopMotorsAllAndClear:
        return driverCall(_ORBA_StopMotorsAllAndClear);
    }
    return 0;
}

} // namespace

void PollCycle::begin(const SessionStart& start)
{
    if (start.identityRead)
        identity_ = start.identity;
    if (start.connected) {
        link_ = Link::Up;
    } else {
        link_ = Link::Down;
        linkAttemptAt_ = support::tickCount();
    }
}

void PollCycle::tick(PollView& view)
{
    // A stop the board refused goes before anything else reaches it.
    if (link_ == Link::Up && pendingStops_.any())
        sendPendingStops();
    view.beforeStatusRead();

    uint32_t selector = 0;
    std::array<int32_t, kPollMaxItems> record{};
    if (!readStatus(selector, record, view))
        return;
    const PolledStatus polled = unpackPoll(selector, record);
    view.showStatus(polled);

    // Under a long run, a stop that came meanwhile goes before the tick's
    // next call; on a slow link the tick's calls take most of its period.
    support::takeWaitingInput();
    int32_t outputs = 0;
    if (driverCall(_ORBA_GetOutputAll, &outputs) != 1)
        return;

    support::takeWaitingInput();
    int32_t forcing[2] = {0, 0};
    std::optional<ForcingWords> forcingRead;
    if (driverCall(_ORBA_CustomCommand, kCustomRead, kForceToZeroRegister, 2, forcing) == 1)
        forcingRead = ForcingWords{static_cast<uint32_t>(forcing[0]), static_cast<uint32_t>(forcing[1])};
    view.showInputsOutputs(polled, static_cast<uint32_t>(outputs), forcingRead);

    // Read after the input let through: a stop meanwhile has cleared it.
    if (ProbePending == 1)
        checkProbe(polled.status, view);

    support::takeWaitingInput();
    readAnalogOutputs(view);
}

void PollCycle::readAnalogOutputs(PollView& view)
{
    int32_t outputs[2] = {0, 0};
    if (driverCall(_ORBA_GetBoardStatus, static_cast<int32_t>(kAnalogOutputsSelector), outputs) != 1)
        return;
    view.showAnalogOutputs({analogOutputValue(outputs[0]), analogOutputValue(outputs[1])});
}

bool PollCycle::readStatus(uint32_t& selector, std::array<int32_t, kPollMaxItems>& record, PollView& view)
{
    if (link_ == Link::Up) {
        selector = pollSelector(identity_.boardVersion, identity_.firmwareMinor);
        if (driverCall(_ORBA_GetBoardStatus, static_cast<int32_t>(selector), record.data()) != 0)
            return !identityPending_ || learnIdentity(view);
        link_ = Link::Down;
        linkAttemptAt_ = support::tickCount();
    }
    if (!reconnectStep(view))
        return false;
    // The failed read's values are never shown: read again with the
    // identity just learnt, so the display is current in this very tick.
    selector = pollSelector(identity_.boardVersion, identity_.firmwareMinor);
    record.fill(0);
    if (driverCall(_ORBA_GetBoardStatus, static_cast<int32_t>(selector), record.data()) == 0) {
        linkFailed(view);
        return false;
    }
    link_ = Link::Up;
    view.showLink(true);
    return true;
}

bool PollCycle::reconnectStep(PollView& view)
{
    // Never a blocking wait: a tick that has nothing to do yet ends at once,
    // so the window stays alive however long the board stays silent.
    const uint32_t now = support::tickCount();
    if (static_cast<int32_t>(now - linkAttemptAt_) < 0)
        return false;
    if (link_ == Link::Down) {
        if (driverCall(_ORBA_Connect, 0) == 0) {
            linkFailed(view);
            return false;
        }
        sendPendingStops();
        link_ = Link::Settling;
        // From the answer on: a connect that took long has had no pause yet.
        linkAttemptAt_ = support::tickCount() + kReconnectSettleMs;
        return false;
    }
    if (!learnIdentity(view)) {
        linkFailed(view);
        return false;
    }
    return true;
}

void PollCycle::linkFailed(PollView& view)
{
    link_ = Link::Down;
    linkAttemptAt_ = support::tickCount() + kReconnectRetryMs;
    view.showLink(false);
}

bool PollCycle::learnIdentity(PollView& view)
{
    if (!readIdentity(identity_)) {
        // The link may be up while the identity is unknown: the next tick
        // asks again instead of showing values under the "no board" panel.
        identityPending_ = true;
        view.showLink(false);
        return false;
    }
    identityPending_ = false;
    view.showIdentity(identity_);
    return true;
}

void PollCycle::checkProbe(uint32_t status, PollView& view)
{
    if ((status & STATUS_PROBE_ERROR) != 0) {
        ProbePending = 0;
        view.showProbeOutcome({ProbeOutcome::Kind::Error});
        return;
    }
    if ((status & STATUS_PROBING) != 0)
        return;
    ProbeOutcome outcome{ProbeOutcome::Kind::Result};
    if (driverCall(_ORBA_GetBoardStatus, SEL_PROBE_RESULT, &outcome.pulses) != 1)
        outcome = {ProbeOutcome::Kind::ResultUnread};
    // Cleared before the box: ticks keep running while it is open.
    ProbePending = 0;
    view.showProbeOutcome(outcome);
}

bool PollCycle::sendStop(StopCommand command, int32_t mask)
{
    if (callStop(command, mask) == 1) {
        if (command == StopCommand::StopMotorsAllAndClear)
            pendingStops_ = {};
        if (pendingStops_.any())
            sendPendingStops();
        return true;
    }
    switch (command) {
    case StopCommand::SlowStopMotors:
        pendingStops_.slowMask |= mask;
        break;
    case StopCommand::SlowStopAllAndClear:
        pendingStops_.slowAllAndClear = true;
        break;
    case StopCommand::StopMotorsAllAndClear:
        pendingStops_.allAndClear = true;
        break;
    }
    return false;
}

void PollCycle::sendPendingStops()
{
    // The strongest stop covers the others.
    if (pendingStops_.allAndClear || pendingStops_.slowAllAndClear) {
        const StopCommand command =
            pendingStops_.allAndClear ? StopCommand::StopMotorsAllAndClear : StopCommand::SlowStopAllAndClear;
        if (callStop(command, 0) == 1)
            pendingStops_ = {};
    } else if (pendingStops_.slowMask != 0 && callStop(StopCommand::SlowStopMotors, pendingStops_.slowMask) == 1) {
        pendingStops_.slowMask = 0;
    }
}

} // namespace board
