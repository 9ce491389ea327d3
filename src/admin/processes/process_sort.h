// Sorting and filtering of a loaded process list for the processes page.
// Pure functions; no remote work.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/processes/processes.h"

namespace vx {

int compareInt(int a, int b);           // -1, 0 or 1
int compareFloat(double a, double b);   // NaN compares equal to everything

// Sorts in place by "pid", "cpu", "mem", "name" (lower-cased command),
// "user" (lower-cased owner), "path" (lower-cased args), "elapsed" or
// "cputime" (both as printed text); any other key sorts as "cpu".
void sortProcesses(std::vector<ProcessInfo>& items, std::string_view key, bool descending);

// The list's order: a sort key and its direction.
struct ProcessOrder {
    std::string key = "cpu";
    bool descending = true;
    bool operator==(const ProcessOrder&) const = default;
};

// Whether a newly chosen column starts with its largest values: CPU and
// memory do, the others start ascending.
bool sortStartsDescending(std::string_view key);

// A click on column `key`: the current column flips its direction, another
// column becomes the key with its starting direction.
ProcessOrder toggledOrder(const ProcessOrder& current, std::string_view key);

// Records whose "PID command args" text, lower-cased, contains the trimmed,
// lower-cased query; the whole list for an empty query. Order is kept.
std::vector<ProcessInfo> filterProcesses(const std::vector<ProcessInfo>& items, std::string_view query);

}  // namespace vx
