// The time stamp in backup and temporary file names: the desktop's local
// time as YYYYMMDD_HHMMSS (for example 20250131_235959).
#pragma once

#include <chrono>
#include <string>

namespace vx {

std::string backupTimestamp(std::chrono::system_clock::time_point when);

}  // namespace vx
