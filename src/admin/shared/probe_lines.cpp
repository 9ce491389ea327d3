/*
 * Breaks probe text down step by step: output into clean lines, an error line into its message, a
 * data line into fields.
 */
#include "admin/shared/probe_lines.h"

#include "common/text.h"

namespace vx {

std::vector<std::string> probeLines(std::string_view output) {
    std::vector<std::string> out;
    for (const auto& raw : splitLines(output)) {
        std::string line = trim(raw);
        if (!line.empty()) out.push_back(std::move(line));
    }
    return out;
}

std::optional<std::string> probeErrorText(std::string_view line) {
    constexpr std::string_view kPrefix = "ERROR:";
    if (!startsWith(line, kPrefix)) return std::nullopt;
    return trim(line.substr(kPrefix.size()));
}

std::vector<std::string> splitProbeFields(std::string_view line, size_t maxParts) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Stops one short of maxParts so the tail goes in whole: "a|b|c" with 2 gives "a" and "b|c". A
    // line without a bar, even an empty one, still gives one piece.
    while (parts.size() + 1 < maxParts) {
        size_t bar = line.find('|', start);
        if (bar == std::string_view::npos) break;
        parts.push_back(trim(line.substr(start, bar - start)));
        start = bar + 1;
    }
    parts.push_back(trim(line.substr(start)));
    return parts;
}

}  // namespace vx
