// Parsing of cron content: which lines are jobs, disabled jobs, comments
// or environment settings, and the marked-up probe output that carries the
// content of several sources in one text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/cron/cron_types.h"

namespace vx {

inline constexpr std::string_view kCronSourceMarker = "__TARNVELLE_SOURCE__|";
inline constexpr std::string_view kCronEndMarker = "__TARNVELLE_ENDSOURCE__";
// "__TARNVELLE_ACCOUNTS__|root daemon ...": the server's account names.
inline constexpr std::string_view kCronAccountsMarker = "__TARNVELLE_ACCOUNTS__|";

struct CronPrefix {
    std::vector<std::string> fields;
    std::string rest;  // trimmed; may be empty
};

struct CronLineParts {
    std::string schedule;
    std::string user;  // empty for user-crontab lines
    std::string command;
};

struct CronParseResult {
    std::vector<CronSource> sources;
    std::vector<CronEntry> entries;
    std::optional<std::vector<std::string>> accounts;  // when the probe listed them
};

// `count` fields separated by runs of blanks and tabs, then the rest; none
// when the line has fewer fields.
std::optional<CronPrefix> splitCronPrefix(std::string_view line, size_t count);

// "schedule command" with a five-field or "@word" schedule.
std::optional<CronLineParts> splitUserCronLine(std::string_view line);
// "schedule user command" as in /etc/crontab and /etc/cron.d.
std::optional<CronLineParts> splitSystemCronLine(std::string_view line);

// NAME=value with no blanks, '=' after the first character and none of
// "*/,-" in the name.
bool looksLikeCronEnvAssignment(std::string_view line);

// The entry of one raw line, or none for blank, comment, environment and
// malformed lines. A commented-out line is a disabled entry only when it is
// a job cron would run: a valid schedule, a user word in system files and a
// command; other comments stay comments.
std::optional<CronEntry> parseCronLine(const CronSource& source, int lineNumber, std::string_view rawLine);

// The entries of a source's content lines, numbered from 1.
std::vector<CronEntry> parseCronSourceEntries(const CronSource& source, const std::vector<std::string>& lines);

// Reads "__TARNVELLE_SOURCE__|KEY|LABEL" ... "__TARNVELLE_ENDSOURCE__"
// blocks. Never fails: stray lines are dropped, a header without "|" drops
// its block, a missing end line closes the source at the end of the text.
// Sources come out not writable; the permission passes decide that.
CronParseResult parseCronLoadOutput(std::string_view output);

}  // namespace vx
