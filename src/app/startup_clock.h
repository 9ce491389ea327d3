// Time since this process started, for the first-window log line that
// start-up measurements read.
#pragma once

#include <cstdint>

namespace vx {

// Milliseconds since the kernel started this process (10 ms resolution),
// or -1 when /proc is unavailable.
int64_t millisSinceProcessStart();

}  // namespace vx
