/*
 * Edits the text of a cron source in memory. Adding normalizes the text and appends to it;
 * updating and deleting split it into lines, locate the loaded one, change it and join them all
 * again. CR LF line ends come out as LF on either path, even on lines the edit does not touch.
 */
#include "admin/cron/cron_content.h"

#include <cstddef>
#include <optional>

#include "admin/cron/cron_validate.h"
#include "common/text.h"

namespace vx {
namespace {

std::string crlfToLf(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a CR right before an LF is dropped: "a\r\r\n" becomes "a\r\n", so a line can still
        // end in CR afterwards.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += s[i];
    }
    return out;
}

std::string_view withoutTrailingCR(std::string_view s) {
    while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

// The index of the line that still reads as loaded: at its line number if
// it is there, else the first equal line from the top.
std::optional<size_t> findLoadedLine(const std::vector<std::string>& lines, const CronEntry& loaded) {
    if (trim(loaded.rawLine).empty()) return std::nullopt;  // a blank line identifies nothing
    auto matches = [&](size_t i) { return withoutTrailingCR(lines[i]) == loaded.rawLine; };
    // Line numbers count from 1; anything lower goes straight to the scan. Trying the number first
    // picks the right one of two equal lines.
    if (loaded.lineNumber >= 1) {
        size_t at = static_cast<size_t>(loaded.lineNumber) - 1;
        if (at < lines.size() && matches(at)) return at;
    }
    for (size_t i = 0; i < lines.size(); ++i)
        if (matches(i)) return i;
    return std::nullopt;
}

}  // namespace

std::string normalizeCronContent(std::string_view content) {
    std::string out = crlfToLf(content);
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

std::vector<std::string> splitCronContentLines(std::string_view content) {
    std::string text = crlfToLf(content);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // A text of a single line break has no lines, rather than one blank line.
    if (text.empty()) return {};
    return splitOn(text, '\n');
}

std::string joinCronContentLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::string appendCronLine(std::string_view content, std::string_view line) {
    // The final line break keeps the new line off an unterminated last one: "a" plus "b" gives
    // "a\nb\n".
    std::string text = normalizeCronContent(content);
    std::string add = trim(line) + "\n";
    return trim(text).empty() ? add : text + add;
}

Result<std::string> replaceCronLine(std::string_view content, std::string_view newLine, const CronEntry& loaded) {
    auto lines = splitCronContentLines(content);
    auto target = findLoadedLine(lines, loaded);
    if (!target)
        return fail(ErrorCode::NotFound, "cron entry no longer matches " + loaded.sourceLabel +
                                             "; refresh the scheduler and try again");
    std::string replacement = trim(newLine);
    if (replacement.empty()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*target));
    else lines[*target] = replacement;
    return joinCronContentLines(lines);
}

Result<std::string> cronContentWithAdded(std::string_view content, const CronEntry& entry) {
    VX_TRY_VOID(validateCronEntry(entry));
    return appendCronLine(content, buildCronLine(entry));
}

Result<std::string> cronContentWithUpdated(std::string_view content, const CronEntry& loaded,
                                           const CronEntry& changed) {
    VX_TRY_VOID(validateCronEntry(changed));
    // A blank line from buildCronLine would remove the entry instead of changing it.
    return replaceCronLine(content, buildCronLine(changed), loaded);
}

Result<std::string> cronContentWithDeleted(std::string_view content, const CronEntry& loaded) {
    // The empty text selects the erase branch; deleting the only line leaves an empty content.
    return replaceCronLine(content, "", loaded);
}

}  // namespace vx
