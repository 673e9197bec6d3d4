#pragma once
// Whether the board's link held through a bench run, from the calls the
// journal holds: a run of failed calls that nothing the board answered has
// ended yet, and the helpers of the driver bridge that stopped. Whether such
// failures were refusals or a lost board is told at the run's end, by a
// status read: a board that still answers it refused them.

#include "board/entry_shape.h"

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

private:
    uint64_t next_ = 0;
    std::optional<Call> unanswered_;
    // The failures that last ended, for a helper lost and replaced between two looks.
    std::optional<Call> lastEnded_;
    std::optional<Call> lostWithHelper_;
    int helpersLost_ = 0;
};

} // namespace app
