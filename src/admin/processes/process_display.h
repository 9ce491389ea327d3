// Texts and colours of the processes list: its columns, the cells of one
// row, and the page's count and filter lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "admin/processes/processes.h"

namespace vx {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// One column of the list: its header text, its sort key, and whether its
// text sits at the leading edge (otherwise centred).
struct ProcessColumn {
    const char* title;
    const char* key;
    bool leading;
};

inline constexpr std::array<ProcessColumn, 8> kProcessColumns{{
    {"NAME", "name", true},
    {"PID", "pid", false},
    {"USER", "user", true},
    {"CPU", "cpu", false},
    {"MEM", "mem", false},
    {"ELAPSED", "elapsed", false},
    {"CPU TIME", "cputime", false},
    {"PATH", "path", true},
}};

// Indexes into kProcessColumns.
inline constexpr size_t kNameColumn = 0;
inline constexpr size_t kPidColumn = 1;
inline constexpr size_t kUserColumn = 2;
inline constexpr size_t kCpuColumn = 3;
inline constexpr size_t kMemColumn = 4;
inline constexpr size_t kElapsedColumn = 5;
inline constexpr size_t kCpuTimeColumn = 6;
inline constexpr size_t kPathColumn = 7;

// The text of column `column` (index into kProcessColumns) for a process:
// trimmed texts, "-" for an empty name, user, elapsed or CPU time, the name for an
// empty command line; percentages as percentText. Empty for a bad column.
std::string processCellText(const ProcessInfo& p, size_t column);

// Red above 75 % CPU, orange above 50, green above 25, otherwise white
// (each bound exclusive: exactly 75 is orange).
Rgba cpuColorForValue(double cpu);

// "12.3%": one decimal and a percent sign.
std::string percentText(double value);

// "N process(es), updating every 3 seconds", or "Updates paused".
std::string processStatusText(size_t shown, bool paused);

// `N process(es) match "typed"` (the query as typed, quoted with escapes).
std::string processFilterText(size_t matches, std::string_view typed);

}  // namespace vx
