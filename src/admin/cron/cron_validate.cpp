/*
 * Checks the parts of a cron entry and turns an entry into text. validateCronEntry trims the parts
 * and reports the first rule that is broken; buildCronLine trims in the same way but checks
 * nothing, and buildCronMetaLine uses the fields as they stand.
 */
#include "admin/cron/cron_validate.h"

#include "common/text.h"

namespace vx {
namespace {

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Counts the places where a word begins, so runs of blanks do not matter. Line breaks separate
// words too: five fields spread over two lines pass the count and are stopped by the later line
// break check.
size_t wordCount(const std::string& s) {
    size_t n = 0;
    bool inWord = false;
    for (unsigned char c : s) {
        bool space = c == ' ' || (c >= '\t' && c <= '\r');
        if (!space && !inWord) ++n;
        inWord = !space;
    }
    return n;
}

}  // namespace

Status validateCronEntry(const CronEntry& entry) {
    std::string schedule = trim(entry.schedule);
    std::string user = trim(entry.user);
    std::string command = trim(entry.command);
    if (schedule.empty()) return fail(ErrorCode::Validation, "schedule is required");
    if (command.empty()) return fail(ErrorCode::Validation, "command is required");
    size_t words = wordCount(schedule);
    if (startsWith(schedule, "@") && words != 1)
        return fail(ErrorCode::Validation, "macro schedules must use a single @value");
    if (!startsWith(schedule, "@") && words != 5)
        return fail(ErrorCode::Validation, "schedule must contain five cron fields or a single @value");
    if (entry.system && user.empty()) return fail(ErrorCode::Validation, "user is required for system cron files");
    if (hasLineBreak(schedule)) return fail(ErrorCode::Validation, "schedule must not contain line breaks");
    if (hasLineBreak(command))
        return fail(ErrorCode::Validation, "command must not contain line breaks: cron runs every line as a job of its own");
    // A line break between two words counts as a separator, so it is refused here as well.
    if (entry.system && wordCount(user) != 1) return fail(ErrorCode::Validation, "user must be a single word");
    return {};
}

std::string buildCronLine(const CronEntry& entry) {
    // A disabled system entry with "@daily", "root" and "/bin/job" becomes "# @daily root
    // /bin/job".
    std::string line = trim(entry.schedule) + " ";
    if (entry.system) line += trim(entry.user) + " ";
    line += trim(entry.command);
    if (!entry.enabled) line = "# " + line;
    return trim(line);
}

std::string buildCronMetaLine(const CronEntry& entry) {
    std::string out = entry.schedule + "   " + entry.sourceLabel;
    if (!entry.user.empty()) out += "   user " + entry.user;
    return out;
}

}  // namespace vx
