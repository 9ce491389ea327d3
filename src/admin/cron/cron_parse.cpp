/*
 * Turns the marked-up output of the load probes into sources and job entries.
 * parseCronLoadOutput() gathers the lines of each source and passes them to
 * parseCronSourceEntries(), which tries parseCronLine() on each. That function removes a leading
 * "#", rules out comments and variable assignments, and lets a splitter for the user or the system
 * format cut the rest into schedule, user and command. A line that fits no format is skipped
 * without an error.
 */
#include "admin/cron/cron_parse.h"

#include "admin/cron/cron_schedule.h"
#include "common/text.h"

namespace vx {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

size_t skipBlanks(std::string_view s, size_t i) {
    while (i < s.size() && isBlank(s[i])) ++i;
    return i;
}

// Joins the fields from `from` up to but not including `to` with single spaces, so "0  5 * * *"
// becomes "0 5 * * *".
std::string joinFields(const std::vector<std::string>& fields, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (i > from) out += ' ';
        out += fields[i];
    }
    return out;
}

}  // namespace

// Cuts `count` blank-separated fields off the front and keeps the rest with its inner spacing: "0
// 5 * * * run  a" with 5 leaves "run  a". Too few fields give nullopt, but an empty rest does not,
// so callers check it themselves.
std::optional<CronPrefix> splitCronPrefix(std::string_view line, size_t count) {
    CronPrefix out;
    size_t i = 0;
    while (out.fields.size() < count) {
        i = skipBlanks(line, i);
        if (i >= line.size()) return std::nullopt;
        size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        out.fields.emplace_back(line.substr(start, i - start));
    }
    out.rest = trim(line.substr(skipBlanks(line, i)));
    return out;
}

std::optional<CronLineParts> splitUserCronLine(std::string_view line) {
    auto first = splitCronPrefix(line, 1);
    if (!first) return std::nullopt;
    // A macro takes the place of all five time fields: "@daily /opt/a" gives the schedule "@daily"
    // and the command "/opt/a".
    if (startsWith(first->fields[0], "@")) {
        if (first->rest.empty()) return std::nullopt;
        return CronLineParts{first->fields[0], "", first->rest};
    }
    auto five = splitCronPrefix(line, 5);
    if (!five || five->rest.empty()) return std::nullopt;
    return CronLineParts{joinFields(five->fields, 0, 5), "", five->rest};
}

std::optional<CronLineParts> splitSystemCronLine(std::string_view line) {
    // Two fields are enough for a macro and its user. Otherwise the line is split again into six:
    // "0 5 * * 1 root /opt/b -x" gives "0 5 * * 1", "root" and "/opt/b -x".
    auto two = splitCronPrefix(line, 2);
    if (!two) return std::nullopt;
    if (startsWith(two->fields[0], "@")) {
        if (two->rest.empty()) return std::nullopt;
        return CronLineParts{two->fields[0], two->fields[1], two->rest};
    }
    auto six = splitCronPrefix(line, 6);
    if (!six || six->rest.empty()) return std::nullopt;
    return CronLineParts{joinFields(six->fields, 0, 5), six->fields[5], six->rest};
}

bool looksLikeCronEnvAssignment(std::string_view line) {
    if (startsWith(line, "@")) return false;
    if (line.find_first_of(" \t") != std::string_view::npos) return false;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    return line.substr(0, eq).find_first_of("*/,-") == std::string_view::npos;
}

std::optional<CronEntry> parseCronLine(const CronSource& source, int lineNumber, std::string_view rawLine) {
    while (!rawLine.empty() && rawLine.back() == '\r') rawLine.remove_suffix(1);
    if (trim(rawLine).empty()) return std::nullopt;

    std::string_view lead = rawLine.substr(skipBlanks(rawLine, 0));
    bool disabled = startsWith(lead, "#");
    // "#0 5 * * * /opt/a" is examined as "0 5 * * * /opt/a" and becomes a disabled job; with "##"
    // a second "#" is left and the line counts as a comment.
    std::string active = disabled ? trim(lead.substr(1)) : std::string(rawLine);
    if (active.empty() || startsWith(active, "#")) return std::nullopt;  // a comment
    if (looksLikeCronEnvAssignment(active)) return std::nullopt;

    auto parts = source.system ? splitSystemCronLine(active) : splitUserCronLine(active);
    if (!parts) return std::nullopt;
    // Prose after a "#" often has job shape ("# |  |  .---- day of month
    // (1 - 31)"): only a job cron itself would run counts as disabled.
    if (disabled && !isValidCronSchedule(parts->schedule)) return std::nullopt;
    // Enabled lines skip this check and the one on the schedule, so an active job with an invalid
    // schedule still yields an entry.
    if (disabled && source.system && !looksLikeCronUser(parts->user)) return std::nullopt;
    return CronEntry{source.key,       source.label, lineNumber,     !disabled,
                     source.system,    parts->schedule, parts->user, parts->command,
                     std::string(rawLine)};
}

// Line numbers start at 1 and count blank lines, comments and assignments too, so they are
// positions in the source, not among the jobs.
std::vector<CronEntry> parseCronSourceEntries(const CronSource& source, const std::vector<std::string>& lines) {
    std::vector<CronEntry> out;
    for (size_t i = 0; i < lines.size(); ++i)
        if (auto e = parseCronLine(source, static_cast<int>(i + 1), lines[i])) out.push_back(std::move(*e));
    return out;
}

CronParseResult parseCronLoadOutput(std::string_view output) {
    CronParseResult result;
    std::optional<CronSource> current;
    std::vector<std::string> buffer;
    // Stores the open source, if there is one, with the entries of its buffered lines. Calling it
    // with none open does no harm, so each marker can call it first.
    auto close = [&] {
        if (current) {
            result.sources.push_back(*current);
            for (auto& e : parseCronSourceEntries(*current, buffer)) result.entries.push_back(std::move(e));
        }
        current.reset();
        buffer.clear();
    };
    for (auto& line : splitLines(output)) {
        if (startsWith(line, kCronSourceMarker)) {
            close();
            std::string_view rest = std::string_view(line).substr(kCronSourceMarker.size());
            size_t bar = rest.find('|');
            // A source line without a bar opens no source, and the lines after it are dropped
            // until the next valid one.
            if (bar != std::string_view::npos) {
                CronSource s;
                s.key = trim(rest.substr(0, bar));
                s.label = trim(rest.substr(bar + 1));
                s.system = startsWith(s.key, "file:");
                current = std::move(s);
            }
        } else if (startsWith(line, kCronAccountsMarker)) {
            close();
            // The probe turns each newline into a space, so "root bin " ends in an empty piece,
            // which is skipped. `accounts` is set only if the marker occurs, which tells a missing
            // list from an empty one.
            std::vector<std::string> names;
            for (auto& name : splitOn(std::string_view(line).substr(kCronAccountsMarker.size()), ' '))
                if (!name.empty()) names.push_back(std::move(name));
            result.accounts = std::move(names);
        } else if (line == kCronEndMarker) {
            close();
        } else if (current) {
            buffer.push_back(std::move(line));
        }
    }
    // Keeps the last source when the output stops before its end marker.
    close();
    return result;
}

}  // namespace vx
