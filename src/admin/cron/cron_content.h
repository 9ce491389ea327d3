// Pure changes of a cron source's content: every edit reads the current
// content, changes exactly one line in memory and writes the whole text
// back. The line to change is found by the raw text that was loaded, so a
// line changed on the server meanwhile is never overwritten.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/cron/cron_types.h"
#include "common/error.h"

namespace vx {

// CR LF to LF; a non-empty text gets a final line break.
std::string normalizeCronContent(std::string_view content);
// The lines of a content; one final line break does not start a new line.
std::vector<std::string> splitCronContentLines(std::string_view content);
// Lines joined by "\n" with a final "\n"; no lines give the empty text.
std::string joinCronContentLines(const std::vector<std::string>& lines);

// The content with the trimmed line appended; a content of blank lines
// only is replaced.
std::string appendCronLine(std::string_view content, std::string_view line);

// Replaces (or, for a blank new line, removes) the line that still equals
// `loaded.rawLine`: the one at its line number, else the first equal line
// from the top. Fails with "cron entry no longer matches LABEL; refresh
// the scheduler and try again" when there is none.
Result<std::string> replaceCronLine(std::string_view content, std::string_view newLine, const CronEntry& loaded);

// The three edits on a content, validating the new entry first.
Result<std::string> cronContentWithAdded(std::string_view content, const CronEntry& entry);
Result<std::string> cronContentWithUpdated(std::string_view content, const CronEntry& loaded,
                                           const CronEntry& changed);
Result<std::string> cronContentWithDeleted(std::string_view content, const CronEntry& loaded);

}  // namespace vx
