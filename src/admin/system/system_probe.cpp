#include "admin/system/system_probe.h"

#include <charconv>

#include "common/text.h"

namespace vx {
namespace {

// os-release is read in a subshell so its variables cannot touch ours.
// df's output has no "|" of its own, so it is sanitised as a whole.
constexpr const char* kProbeScript = R"SH(
sanitize() { tr '|' '/'; }
os=$( if [ -f /etc/os-release ]; then . /etc/os-release 2>/dev/null; fi; printf '%s' "${PRETTY_NAME:-${NAME:-unknown}}" )
printf 'HOST|%s\n' "$( (hostname 2>/dev/null || cat /proc/sys/kernel/hostname 2>/dev/null) | sanitize)"
printf 'OS|%s\n' "$(printf '%s' "$os" | sanitize)"
printf 'KERNEL|%s\n' "$(uname -r 2>/dev/null | sanitize)"
printf 'ARCH|%s\n' "$(uname -m 2>/dev/null | sanitize)"
printf 'CPU|%s\n' "$(awk '/^model name/ { i = index($0, ":"); v = substr($0, i + 1); sub(/^[ \t]+/, "", v); print v; exit }' /proc/cpuinfo 2>/dev/null | sanitize)"
printf 'CPUCOUNT|%s\n' "$(grep -c '^processor' /proc/cpuinfo 2>/dev/null)"
printf 'MEMTOTAL|%s\n' "$(awk '/^MemTotal:/ { printf "%.0f", $2 * 1024; exit }' /proc/meminfo 2>/dev/null)"
printf 'MEMAVAILABLE|%s\n' "$(awk '/^MemAvailable:/ { printf "%.0f", $2 * 1024; exit }' /proc/meminfo 2>/dev/null)"
printf 'UPTIME|%s\n' "$(cut -d' ' -f1 /proc/uptime 2>/dev/null)"
printf 'LOAD|%s\n' "$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
printf 'SWAPTOTAL|%s\n' "$(awk '/^SwapTotal:/ { printf "%.0f", $2 * 1024; exit }' /proc/meminfo 2>/dev/null)"
printf 'SWAPFREE|%s\n' "$(awk '/^SwapFree:/ { printf "%.0f", $2 * 1024; exit }' /proc/meminfo 2>/dev/null)"
# With the file system type where df can print it (GNU), without elsewhere.
if df -B1 -P -T / >/dev/null 2>&1; then
  df -B1 -P -T 2>/dev/null | sanitize | {
    read -r _header
    while read -r source type size used avail _percent mount; do
      [ -n "$mount" ] || continue
      printf 'DISK|%s|%s|%s|%s|%s|%s\n' "$source" "$size" "$used" "$avail" "$mount" "$type"
    done
  }
else
  df -B1 -P 2>/dev/null | sanitize | {
    read -r _header
    while read -r source size used avail _percent mount; do
      [ -n "$mount" ] || continue
      printf 'DISK|%s|%s|%s|%s|%s\n' "$source" "$size" "$used" "$avail" "$mount"
    done
  }
fi
exit 0
)SH";

int parseCount(std::string_view text) {
    std::string t = trim(text);
    int value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size() ? value : 0;
}

}  // namespace

std::string systemProbeScript() { return kProbeScript; }

Result<SystemSnapshot> parseSystemSnapshot(std::string_view output) {
    SystemSnapshot s;
    for (const auto& raw : splitLines(output)) {
        std::string line = trim(raw);
        if (line.empty()) continue;
        auto parts = splitOn(line, '|');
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
            if (s.memoryTotal >= available) s.memoryUsed = s.memoryTotal - available;
        } else if (key == "UPTIME") {
            s.uptimeSeconds = parseUint64(splitOn(trim(parts[1]), '.').front());
        } else if (key == "LOAD") {
            s.loadAverage = trim(parts[1]);
        } else if (key == "SWAPTOTAL") {
            s.swapTotal = parseUint64(parts[1]);
        } else if (key == "SWAPFREE") {
            uint64_t free = parseUint64(parts[1]);
            if (s.swapTotal >= free) s.swapUsed = s.swapTotal - free;
        } else if (key == "DISK" && parts.size() >= 6) {
            s.disks.push_back({trim(parts[1]), parseUint64(parts[2]), parseUint64(parts[3]), parseUint64(parts[4]),
                               trim(parts[5]), parts.size() >= 7 ? trim(parts[6]) : std::string()});
        }
    }
    if (s.osName.empty() && s.hostname.empty() && s.memoryTotal == 0 && s.disks.empty())
        return fail(ErrorCode::Remote, "no system data returned");
    return s;
}

}  // namespace vx
