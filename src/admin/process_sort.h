// Sorting and filtering of a loaded process list for the processes page.
// Pure functions; no remote work.
#pragma once

#include <string_view>
#include <vector>

#include "admin/processes.h"

namespace vx {

int compareInt(int a, int b);           // -1, 0 or 1
int compareFloat(double a, double b);   // NaN compares equal to everything

// Sorts in place by "pid", "cpu", "mem", "name" (lower-cased command),
// "path" (lower-cased args), "elapsed" or "cputime" (both as printed text);
// any other key sorts as "cpu".
void sortProcesses(std::vector<ProcessInfo>& items, std::string_view key, bool descending);

// Records whose "PID command args" text, lower-cased, contains the trimmed,
// lower-cased query; the whole list for an empty query. Order is kept.
std::vector<ProcessInfo> filterProcesses(const std::vector<ProcessInfo>& items, std::string_view query);

}  // namespace vx
