#pragma once
// Flags shared by the poll and the windows that hold long exchanges with the
// board or report from inside a tick (a modal box lets ticks run nested).

#include <cstdint>

// While not 0 the 25 ms poll does nothing at all, not even the script hook.
extern int32_t PollSuspended;

// Set by a probe launch; cleared by the tick that reports the probe's outcome.
extern int32_t ProbePending;
