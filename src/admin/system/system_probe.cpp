/*
 * Composes the probe script and reads its answer back into a SystemSnapshot. Each output line is a
 * key and its values separated by bars, and the key decides which field is filled. Lines may be
 * missing, and unknown keys are skipped, leaving the defaults in place. Order matters in two
 * places: the memory and swap totals must come before the lines that used amounts are derived
 * from.
 */
#include "admin/system/system_probe.h"

#include <charconv>

#include "admin/shared/host_facts_script.h"
#include "common/text.h"

namespace vx {
namespace {

// What only the system page shows, after the facts every probe asks for.
constexpr const char* kSystemOnlyScript = R"SH(
uname -m 2>/dev/null | awk '{ gsub(/\|/, "/"); print "ARCH|" $0 }'
exit 0
)SH";

// Anything but a whole number that fits an int gives 0; empty text fails in from_chars and ends
// there too.
int parseCount(std::string_view text) {
    std::string t = trim(text);
    int value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size() ? value : 0;
}

}  // namespace

// The system part has to come last, because its "exit 0" ends the shell and nothing after it would
// run.
std::string systemProbeScript() { return std::string(kHostFactsScript) + kSystemOnlyScript; }

Result<SystemSnapshot> parseSystemSnapshot(std::string_view output) {
    SystemSnapshot s;
    for (const auto& raw : splitLines(output)) {
        std::string line = trim(raw);
        if (line.empty()) continue;
        auto parts = splitOn(line, '|');
        // A line without a bar, such as a stray message, carries no value and is skipped.
        if (parts.size() < 2) continue;
        const std::string& key = parts[0];
        if (key == "HOST") s.hostname = trim(parts[1]);
        else if (key == "OS") s.osName = trim(parts[1]);
        else if (key == "KERNEL") s.kernel = trim(parts[1]);
        else if (key == "ARCH") s.architecture = trim(parts[1]);
        else if (key == "CPU") s.cpuModel = trim(parts[1]);
        else if (key == "CPUCOUNT") s.cpuCount = parseCount(parts[1]);
        else if (key == "MEMTOTAL") s.memoryTotal = parseUint64(parts[1]);
        else if (key == "MEMAVAILABLE") {
            uint64_t available = parseUint64(parts[1]);
            // With a total of 1000 and 400 available, 600 are used. The test prevents an unsigned
            // wrap-around when available is larger; used then stays 0.
            if (s.memoryTotal >= available) s.memoryUsed = s.memoryTotal - available;
        } else if (key == "UPTIME") {
            // Only the part before the point is kept, since parseUint64 would turn "12345.67" into
            // 0.
            s.uptimeSeconds = parseUint64(splitOn(trim(parts[1]), '.').front());
        } else if (key == "LOAD") {
            s.loadAverage = trim(parts[1]);
        } else if (key == "SWAPTOTAL") {
            s.swapTotal = parseUint64(parts[1]);
        } else if (key == "SWAPFREE") {
            uint64_t free = parseUint64(parts[1]);
            if (s.swapTotal >= free) s.swapUsed = s.swapTotal - free;
        } else if (key == "DISK" && parts.size() >= 6) {
            // Six parts are the key, source, three sizes and mount; the type is an optional
            // seventh. A shorter DISK line is dropped whole.
            s.disks.push_back({trim(parts[1]), parseUint64(parts[2]), parseUint64(parts[3]), parseUint64(parts[4]),
                               trim(parts[5]), parts.size() >= 7 ? trim(parts[6]) : std::string()});
        }
    }
    // Any one of these four facts is enough for success; a kernel or CPU line alone is not.
    if (s.osName.empty() && s.hostname.empty() && s.memoryTotal == 0 && s.disks.empty())
        return fail(ErrorCode::Remote, "no system data returned");
    return s;
}

}  // namespace vx
