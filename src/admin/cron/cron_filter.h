// The scheduler list's filter: one source (or all of them) and a free text
// matched against an entry's command, schedule, source label and user; and
// the source choices and write permissions the page offers. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/cron/cron_types.h"

namespace vx {

inline constexpr std::string_view kAllCronSources = "All Sources";

struct CronFilter {
    std::string query;           // lower-cased and trimmed; empty matches everything
    std::string source = "all";  // a source label, or "all"
};

// The filter for a search text and a source choice: an empty choice and
// "All Sources" mean every source.
CronFilter makeCronFilter(std::string_view searchText, std::string_view sourceLabel);

bool cronEntryMatches(const CronEntry& entry, const CronFilter& filter);
// The entries, in order, that pass the filter.
std::vector<CronEntry> filterCronEntries(const std::vector<CronEntry>& entries, const CronFilter& filter);

// "All Sources" followed by every source's label, in order.
std::vector<std::string> cronSourceFilterOptions(const std::vector<CronSource>& sources);
// The choice to keep after the options changed: `current` if still offered
// (an empty choice counts as "All Sources"), otherwise "All Sources".
std::string keptCronSourceChoice(const std::vector<std::string>& options, std::string_view current);

std::vector<CronSource> writableCronSources(const std::vector<CronSource>& sources);
// `writable` of the first source with this key; false when there is none.
bool isCronSourceWritable(const std::vector<CronSource>& sources, std::string_view key);

}  // namespace vx
