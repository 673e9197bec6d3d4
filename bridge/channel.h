#pragma once
// The helper's end of its pipes to the program: requests come on what was
// standard input, frames go out on what was standard output. The library
// gets neither: its own output goes to standard error, its input is empty.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orba2_bridge {

// Takes the two streams for the protocol. Call before the library loads.
bool takeStandardStreams(std::string& error);

#if !defined(_WIN32)
// What requests arrive on, for an event loop to watch: from then on, reads
// no longer wait.
int programInput();
#endif

// Reads what the program sent, waiting for it unless an event loop watches
// the input: the byte count, 0 once the program has closed its end, -1 when
// nothing is there yet.
long readFromProgram(uint8_t* buffer, size_t capacity);

// Writes one whole frame, from any thread; false once the program is gone.
bool writeToProgram(const std::vector<uint8_t>& frame);

} // namespace orba2_bridge
