#pragma once
// A detached thread that takes no signal: SIGINT and SIGTERM stay with the
// thread whose blocked reads, writes and waits they must interrupt.

#include <functional>

namespace support {

void startSignalFreeThread(std::function<void()> work);

} // namespace support
