/*
 * Narrows the loaded entries and sources in memory for display and choice. makeCronFilter()
 * normalises the user's input once, and filterCronEntries() then tests each entry against it; the
 * remaining functions work on the source list and rely on the `writable` marks set while loading.
 */
#include "admin/cron/cron_filter.h"

#include <algorithm>

#include "common/text.h"

namespace vx {

CronFilter makeCronFilter(std::string_view searchText, std::string_view sourceLabel) {
    CronFilter f;
    f.query = toLower(trim(searchText));
    // Otherwise the default "all" stays: "  Backup " with "All Sources" gives the query "backup"
    // and the source "all".
    if (!sourceLabel.empty() && sourceLabel != kAllCronSources) f.source = std::string(sourceLabel);
    return f;
}

bool cronEntryMatches(const CronEntry& entry, const CronFilter& filter) {
    // The source label is compared exactly, case included, unlike the query.
    if (filter.source != "all" && filter.source != entry.sourceLabel) return false;
    if (filter.query.empty()) return true;
    // The newlines keep a one-line query from matching across two fields: command "run" and
    // schedule "5 * * * *" do not match "run5".
    std::string text = toLower(entry.command + "\n" + entry.schedule + "\n" + entry.sourceLabel + "\n" + entry.user);
    return text.find(filter.query) != std::string::npos;
}

std::vector<CronEntry> filterCronEntries(const std::vector<CronEntry>& entries, const CronFilter& filter) {
    std::vector<CronEntry> out;
    std::ranges::copy_if(entries, std::back_inserter(out), [&](const CronEntry& e) { return cronEntryMatches(e, filter); });
    return out;
}

std::vector<std::string> cronSourceFilterOptions(const std::vector<CronSource>& sources) {
    std::vector<std::string> out{std::string(kAllCronSources)};
    for (const auto& s : sources) out.push_back(s.label);
    return out;
}

std::string keptCronSourceChoice(const std::vector<std::string>& options, std::string_view current) {
    if (!current.empty() && std::ranges::find(options, current) != options.end()) return std::string(current);
    return std::string(kAllCronSources);
}

std::vector<CronSource> writableCronSources(const std::vector<CronSource>& sources) {
    std::vector<CronSource> out;
    std::ranges::copy_if(sources, std::back_inserter(out), [](const CronSource& s) { return s.writable; });
    return out;
}

bool isCronSourceWritable(const std::vector<CronSource>& sources, std::string_view key) {
    auto it = std::ranges::find(sources, key, &CronSource::key);
    return it != sources.end() && it->writable;
}

}  // namespace vx
