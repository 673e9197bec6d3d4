#pragma once
// The 25 ms poll of the board, without its window: the status read with the
// link behind it (lost, connected again, settling), the identity learnt again
// at each reconnection, the stops the board refused sent again before
// anything else, and the probe's outcome. What a tick reads and decides goes
// to a view at the moment the tick reaches it, so that the labels, and a box
// that runs ticks of its own, come between the same driver calls as ever.

#include "connection.h"
#include "session_start.h"
#include "status_poll.h"

#include <array>
#include <cstdint>
#include <optional>

namespace board {

// A connect answered: the board is left alone this long before it is asked
// anything.
inline constexpr uint32_t kReconnectSettleMs = 100;
// While the board does not answer, the poll tries to reconnect this often
// (every tick would block the window in the settling pause).
inline constexpr uint32_t kReconnectRetryMs = 500;

// How a probe launched (ProbePending) ended.
struct ProbeOutcome {
    enum class Kind { Error, Result, ResultUnread };
    Kind kind = Kind::Error;
    int32_t pulses = 0; // with Result
};

// The two analog outputs read back; a value that is not a real 10-bit one is
// left out, since a track bar showing it would write it back to the board.
using AnalogOutputs = std::array<std::optional<int32_t>, 2>;

// The forcing registers' words, to zero and to one.
using ForcingWords = std::array<uint32_t, 2>;

// What a tick shows, in the order the tick reaches it.
class PollView {
public:
    virtual ~PollView() = default;
    // After the refused stops, before the status read: the script's Timer.
    virtual void beforeStatusRead() = 0;
    // The link came back (true) or is lost (false): the "no board" panel.
    virtual void showLink(bool up) = 0;
    // The identity read again after a reconnection; it decides the board's kind.
    virtual void showIdentity(const BoardIdentity& identity) = 0;
    // The status record, shown before the outputs are read.
    virtual void showStatus(const PolledStatus& polled) = 0;
    // Outputs read; `forcing` absent when its read failed (the marks stay).
    virtual void showInputsOutputs(const PolledStatus& polled, uint32_t outputs,
                                   const std::optional<ForcingWords>& forcing) = 0;
    // The probe launched has ended; ProbePending is 0 already, since ticks go
    // on under a box.
    virtual void showProbeOutcome(const ProbeOutcome& outcome) = 0;
    virtual void showAnalogOutputs(const AnalogOutputs& outputs) = 0;
};

enum class StopCommand { SlowStopMotors, SlowStopAllAndClear, StopMotorsAllAndClear };

class PollCycle {
public:
    // The link and the identity as the session's start left them.
    void begin(const SessionStart& start);
    const BoardIdentity& identity() const { return identity_; }

    // One tick of the poll; the caller has checked PollSuspended. Between its
    // driver calls it lets waiting input through (support::takeWaitingInput),
    // so that a stop goes before the tick's next call.
    void tick(PollView& view);
    // Reads the analog outputs back, as each tick ends (start-up too).
    void readAnalogOutputs(PollView& view);

    // Sends a stop; one the board refuses is kept, sent again before anything
    // else reaches the board (false then). A full stop taken clears the rest.
    bool sendStop(StopCommand command, int32_t mask = 0);
    // Sends the stops the board refused, the strongest covering the others.
    void sendPendingStops();

private:
    enum class Link { Up, Down, Settling };

    // The status read, with the reconnection behind it; true only when
    // `record` holds values the board just gave for `selector`.
    bool readStatus(uint32_t& selector, std::array<int32_t, kPollMaxItems>& record, PollView& view);
    bool reconnectStep(PollView& view);
    void linkFailed(PollView& view);
    bool learnIdentity(PollView& view);
    void checkProbe(uint32_t status, PollView& view);

    BoardIdentity identity_;
    // Up; down, trying again at linkAttemptAt_; connected again and settling
    // until linkAttemptAt_.
    Link link_ = Link::Up;
    uint32_t linkAttemptAt_ = 0;
    bool identityPending_ = false;
    struct PendingStops {
        bool allAndClear = false;
        bool slowAllAndClear = false;
        int32_t slowMask = 0;
        bool any() const { return allAndClear || slowAllAndClear || slowMask != 0; }
    } pendingStops_;
};

} // namespace board
