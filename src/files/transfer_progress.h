// Progress text of a transfer: bytes done and total, the rate and the
// time left (the progress line of vexarinctl put and get).
#pragma once

#include <cstdint>
#include <string>

namespace vx {

// "12.0 MiB / 100.0 MiB  4.0 MiB/s  0:22 left"; the rate and time left
// are left out until there is something to measure; an unknown total
// shows the bytes alone.
std::string formatTransferProgress(int64_t done, int64_t total, double elapsedSeconds);

}  // namespace vx
