// Numbers as probes print them and as pages show them: byte counts, plain
// decimal numbers, uptimes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// The trimmed text as a base-10 unsigned 64-bit number; 0 when it is not one.
uint64_t parseUint64(std::string_view text);

// "512 B", "1.5 KiB", "1.0 MiB" ... "16.0 EiB".
std::string formatBytes(uint64_t bytes);

// "3 days, 4 h 5 min" / "4 h 5 min" / "12 min" for an uptime in seconds.
std::string uptimeText(uint64_t seconds);

}  // namespace vx
