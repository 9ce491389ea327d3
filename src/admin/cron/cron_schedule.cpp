/*
 * Checks schedules and account words by their text alone, with nothing kept between calls. A
 * schedule is one of the fixed @ words or five fields; each field is cut at commas into items, and
 * each item is tested as star, value or range, with an optional step, against the limits of its
 * position.
 */
#include "admin/cron/cron_schedule.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "common/text.h"

namespace vx {
namespace {

struct FieldRange {
    int low;
    int high;
    std::array<std::string_view, 12> names;  // value low + i; empty where none
};

// The order is that of the fields in a schedule, since isValidCronSchedule pairs the two by index.
// The last field takes both 0 and 7 for Sunday, hence "sun" at both ends.
constexpr std::array<FieldRange, 5> kFields{{
    {0, 59, {}},
    {0, 23, {}},
    {1, 31, {}},
    {1, 12, {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"}},
    {0, 7, {"sun", "mon", "tue", "wed", "thu", "fri", "sat", "sun"}},
}};

constexpr std::array<std::string_view, 8> kKeywords{"@reboot", "@yearly", "@annually", "@monthly",
                                                    "@weekly", "@daily",  "@midnight", "@hourly"};

// Three characters at most, so the value cannot overflow, and the whole text must be used up: "5x"
// is no number.
bool isNumber(std::string_view s, int& value) {
    if (s.empty() || s.size() > 3) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

bool isValue(std::string_view s, const FieldRange& f) {
    int v = 0;
    if (isNumber(s, v)) return v >= f.low && v <= f.high;
    const std::string lower = toLower(s);
    // Unused slots are empty; skipping them keeps the missing end of "1-" from matching one.
    for (auto name : f.names)
        if (!name.empty() && lower == name) return true;
    return false;
}

// "*", "V", "V-V", each optionally followed by "/STEP".
bool isItem(std::string_view item, const FieldRange& f) {
    // The step comes off first: "10-40/5" leaves "10-40", whose ends are then checked on their
    // own.
    if (size_t slash = item.find('/'); slash != std::string_view::npos) {
        int step = 0;
        if (!isNumber(item.substr(slash + 1), step) || step < 1) return false;
        item = item.substr(0, slash);
    }
    if (item == "*") return true;
    if (size_t dash = item.find('-'); dash != std::string_view::npos)
        return isValue(item.substr(0, dash), f) && isValue(item.substr(dash + 1), f);
    return isValue(item, f);
}

bool isField(std::string_view field, const FieldRange& f) {
    if (field.empty()) return false;
    for (const auto& item : splitOn(std::string(field), ','))
        if (!isItem(item, f)) return false;
    return true;
}

}  // namespace

bool isValidCronSchedule(std::string_view schedule) {
    const std::string s = trim(schedule);
    for (auto k : kKeywords)
        if (toLower(s) == k) return true;
    std::vector<std::string> fields;
    for (auto& f : splitOn(s, ' '))
        if (!f.empty()) fields.push_back(f);
    if (fields.size() != kFields.size()) return false;
    for (size_t i = 0; i < fields.size(); ++i)
        if (!isField(fields[i], kFields[i])) return false;
    return true;
}

bool looksLikeCronUser(std::string_view user) {
    if (user.empty() || user.size() > 32) return false;
    const char first = user.front();
    if (!(std::isalpha(static_cast<unsigned char>(first)) || first == '_')) return false;
    for (size_t i = 0; i < user.size(); ++i) {
        const char c = user[i];
        // A "$" passes only as the last character: "web$" does, "we$b" does not.
        const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
                        (c == '$' && i + 1 == user.size());
        if (!ok) return false;
    }
    return true;
}

}  // namespace vx
