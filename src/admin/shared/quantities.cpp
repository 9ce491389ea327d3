/*
 * Converts between the plain numbers that probes print and the sizes and durations that people
 * read.
 */
#include "admin/shared/quantities.h"

#include <charconv>

#include "common/text.h"

namespace vx {

uint64_t parseUint64(std::string_view text) {
    std::string t = trim(text);
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole text must be consumed, so "12kB", "-1", an empty text and a number too large for
    // 64 bits all give 0.
    return ec == std::errc() && end == t.data() + t.size() && !t.empty() ? value : 0;
}

std::string formatBytes(uint64_t bytes) {
    if (bytes < 1024) return strprintf("%llu B", static_cast<unsigned long long>(bytes));
    int exp = 0;
    uint64_t unit = 1024;
    // 1048576 starts at n = 1024, so one pass gives the unit 1 MiB and the letter M. The largest
    // 64-bit value stops at exp 5, the last letter.
    for (uint64_t n = bytes / 1024; n >= 1024; n /= 1024) {
        unit *= 1024;
        ++exp;
    }
    return strprintf("%.1f %ciB", static_cast<double>(bytes) / static_cast<double>(unit), "KMGTPE"[exp]);
}

std::string uptimeText(uint64_t seconds) {
    // Spelled out: "4:05" reads as minutes and seconds as easily as hours.
    const auto days = static_cast<unsigned long long>(seconds / 86400);
    const auto hours = static_cast<unsigned long long>(seconds % 86400 / 3600);
    const auto minutes = static_cast<unsigned long long>(seconds % 3600 / 60);
    // Seconds are dropped, so 59 gives "0 min"; 90061 gives "1 day, 1 h 1 min".
    if (days == 0 && hours == 0) return strprintf("%llu min", minutes);
    const std::string clock = strprintf("%llu h %llu min", hours, minutes);
    if (days == 0) return clock;
    return strprintf("%llu day%s, %s", days, days == 1 ? "" : "s", clock.c_str());
}

}  // namespace vx
