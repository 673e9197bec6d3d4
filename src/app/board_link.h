#pragma once
// Whether the board's link held through a bench run, from the calls the
// journal holds: a run of failed calls that nothing the board answered has
// ended yet, and the helpers of the driver bridge that stopped. Whether such
// failures were refusals or a lost board is told at the run's end, by a
// status read: a board that still answers it refused them.

#include "board/entry_shape.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace app {

class BoardLink {
public:
    struct Call {
        uint32_t ms = 0; // the journal's clock
        board::Entry entry = board::Entry::Count;
    };

    // Takes the calls made since the last look; often enough that the
    // journal's ring still holds them.
    void look();

    // The first of the failed calls that no answer of the board followed.
    std::optional<Call> unansweredSince() const { return unanswered_; }
    // Where the link first went with a helper of the bridge; none while
    // every helper lived.
    std::optional<Call> lostWithHelper() const { return lostWithHelper_; }

    // The calls the board refused among those made from now on, until
    // stopCountingRefusals: failed calls that an answer of the board
    // followed. Looks first, so that earlier calls are not counted.
    void countRefusals();
    void stopCountingRefusals();
    // At the run's end: the board answered after the last failures, which
    // were then refusals too, or it did not, and they were its loss.
    void settleRefusals(bool boardAnswers);
    struct Refusals {
        qint64 count = 0;
        QString first; // "_ORBA_SetOutputAll(5)"
    };
    const Refusals& refusals() const { return refusals_; }

private:
    void noteFailure(uint64_t call);
    void takePendingAsRefusals();

    uint64_t next_ = 0;
    std::optional<Call> unanswered_;
    // The failures that last ended, for a helper lost and replaced between two looks.
    std::optional<Call> lastEnded_;
    std::optional<Call> lostWithHelper_;
    int helpersLost_ = 0;

    // The calls counted for refusals: [from, until).
    uint64_t refusalsFrom_ = ~uint64_t{0};
    uint64_t refusalsUntil_ = ~uint64_t{0};
    // Failures counted, not yet followed by an answer.
    Refusals pending_;
    Refusals refusals_;
};

} // namespace app
