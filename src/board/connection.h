#pragma once
// Connecting to the board as the program does at start-up, and reading the
// identity that decides what the board offers. The main window and the
// command line both use it.

#include <cstdint>
#include <functional>

namespace board {

inline constexpr int kConnectionAttempts = 3;
inline constexpr uint32_t kConnectionRetryMs = 200;

// What the program needs to know of the board it talks to.
struct BoardIdentity {
    int32_t firmwareMinor = 0;
    int32_t boardVersion = 0;
};

// _ORBA_Connect(0) up to three times, 200 ms apart; true at the first answer.
// `cancelled`, when given, is asked while waiting between attempts: true
// gives up at once (a bench interrupted with Ctrl+C).
bool connectWithRetries(const std::function<bool()>& cancelled = {});

// Firmware minor number and board version; false, with `identity` left as it
// was, when the board does not give them.
bool readIdentity(BoardIdentity& identity);

} // namespace board
