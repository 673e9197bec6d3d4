#include "poll_flags.h"

int32_t PollSuspended = 0;
int32_t ProbePending = 0;
