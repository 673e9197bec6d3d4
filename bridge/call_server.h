#pragma once
// Runs the program's calls against the library: each request's blocks
// become the library's buffers, with room behind them that a library
// writing past its buffer spoils instead of the helper's memory.

#include "board/bridge_protocol.h"
#include "driver_library.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orba2_bridge {

class CallServer {
public:
    explicit CallServer(const DriverLibrary& library);

    // Which entry points the library has.
    const std::array<bool, board::kEntryCount>& found() const { return found_; }

    // One call, on the thread the library is used from. False for a
    // request that does not match the entry-point table.
    bool serve(const std::vector<uint8_t>& body, std::vector<uint8_t>& reply);

private:
    std::array<void*, board::kEntryCount> functions_{};
    std::array<bool, board::kEntryCount> found_{};
    std::array<bool, board::kEntryCount> overrunTold_{};
};

} // namespace orba2_bridge
