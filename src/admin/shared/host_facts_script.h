// The facts the system page and the fleet board both ask every server for,
// as "KEY|value" lines: host, OS, kernel, CPU count, memory, uptime, load,
// and every mounted file system (DISK|source|size|used|avail|mount, then
// the type where df can print it: GNU can, others cannot). os-release is
// read in a subshell so its variables cannot touch ours; df's output has
// no "|" of its own, so it is sanitised as a whole.
#pragma once

namespace vx {

inline constexpr const char* kHostFactsScript = R"SH(
sanitize() { tr '|' '/'; }
os=$( if [ -f /etc/os-release ]; then . /etc/os-release 2>/dev/null; fi; printf '%s' "${PRETTY_NAME:-${NAME:-unknown}}" )
printf 'HOST|%s\n' "$( (hostname 2>/dev/null || cat /proc/sys/kernel/hostname 2>/dev/null) | sanitize)"
printf 'OS|%s\n' "$(printf '%s' "$os" | sanitize)"
printf 'KERNEL|%s\n' "$(uname -r 2>/dev/null | sanitize)"
printf 'CPUCOUNT|%s\n' "$(grep -c '^processor' /proc/cpuinfo 2>/dev/null)"
printf 'MEMTOTAL|%s\n' "$(awk '/^MemTotal:/ { printf "%.0f", $2 * 1024; exit }' /proc/meminfo 2>/dev/null)"
printf 'MEMAVAILABLE|%s\n' "$(awk '/^MemAvailable:/ { printf "%.0f", $2 * 1024; exit }' /proc/meminfo 2>/dev/null)"
printf 'UPTIME|%s\n' "$(cut -d' ' -f1 /proc/uptime 2>/dev/null)"
printf 'LOAD|%s\n' "$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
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
)SH";

}  // namespace vx
