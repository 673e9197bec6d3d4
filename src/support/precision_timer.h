#pragma once
// A high-resolution stopwatch; the one instance aTimer is started with the
// board session (board/session_start.h) and read by scripts.

#include <cstdint>

class CKETimer {
public:
    virtual ~CKETimer() = default;

    // Takes the counter's frequency and the start count; false when the
    // platform has no high-resolution counter.
    bool InitTimer(bool start);

    // Milliseconds since InitTimer, in 64-bit integer arithmetic.
    int64_t ElapsedMs() const;

private:
    int64_t frequency_ = 0;
    int64_t startCount_ = 0;
};

extern CKETimer aTimer;
