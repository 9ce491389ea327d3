#include "admin/fleet/fleet_probe.h"

#include <charconv>
#include <cmath>

#include "admin/shared/file_system_type.h"
#include "admin/shared/host_facts_script.h"
#include "admin/shared/probe_lines.h"
#include "admin/shared/quantities.h"
#include "common/text.h"

namespace vx {
namespace {

// Pending updates: `apt-get -s upgrade` reads every package list and costs
// seconds of CPU (10 s on a loaded 2-core machine), far too slow for a
// probe that runs every minute on every server at once. So the probe
// prints the last count, kept in the login user's cache folder, and when
// dpkg's status, the apt lists or apt's cache changed after that count
// began (the shell's own -nt, no program started) it starts a niced
// recount in the background, detached from the SSH session (all of its
// streams go to /dev/null, so the session ends with the probe). A lock
// folder keeps to one recount at a time; one left behind by a killed
// recount expires. Made as the count begins, the lock folder also lends
// the count file its time. The count line still begins with the three
// times, which earlier versions compare.
constexpr const char* kFleetOnlyScript = R"SH(
if command -v apt-get >/dev/null 2>&1; then
  dir="${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/vexarin"
  cached=
  if [ -r "$dir/updates" ]; then IFS= read -r cached < "$dir/updates" || :; fi
  counts=${cached#*|}
  fresh=$cached
  for stamp in /var/lib/dpkg/status /var/lib/apt/lists /var/cache/apt/pkgcache.bin; do
    if [ "$stamp" -nt "$dir/updates" ]; then fresh=; fi
  done
  if [ -n "$fresh" ]; then
    printf 'UPDATES|%s|fresh\n' "$counts"
  elif ! mkdir -p "$dir" 2>/dev/null; then
    printf 'UPDATES|||unavailable\n'
  else
    if [ -n "$cached" ]; then printf 'UPDATES|%s|stale\n' "$counts"; else printf 'UPDATES|||counting\n'; fi
    find "$dir" -maxdepth 1 -name updates.lock -mmin +15 -exec rmdir {} \; 2>/dev/null
    if mkdir "$dir/updates.lock" 2>/dev/null; then
      VX_DIR=$dir nohup nice -n 10 sh -c '
        key=
        for stamp in $(stat -c %Y /var/lib/dpkg/status /var/lib/apt/lists /var/cache/apt/pkgcache.bin 2>/dev/null); do key="$key$stamp."; done
        if out=$(LC_ALL=C apt-get -s -o Debug::NoLocking=1 upgrade 2>/dev/null); then
          total=$(printf "%s\n" "$out" | grep -c "^Inst ")
          security=$(printf "%s\n" "$out" | grep "^Inst " | grep -c -e "-security")
        else
          total=-; security=-
        fi
        if printf "%s|%s|%s\n" "$key" "$total" "$security" > "$VX_DIR/updates.$$"; then
          touch -r "$VX_DIR/updates.lock" "$VX_DIR/updates.$$" 2>/dev/null
          mv -f "$VX_DIR/updates.$$" "$VX_DIR/updates"
        fi
        rmdir "$VX_DIR/updates.lock"
      ' >/dev/null 2>&1 </dev/null &
    fi
  fi
fi
if [ -f /var/run/reboot-required ]; then
  printf 'REBOOT|1\n'
  awk 'NR > 20 { exit } { gsub(/\|/, "/"); sub(/^[ \t]+/, ""); sub(/[ \t]+$/, ""); print "REBOOTPKG|" $0 }' /var/run/reboot-required.pkgs 2>/dev/null
else
  printf 'REBOOT|0\n'
fi
# systemd as init is told by /run/systemd/system (sd_booted); a systemctl
# that cannot reach it says nothing about failed units.
if [ -d /run/systemd/system ] && failed=$(systemctl list-units --state=failed --no-legend --plain --no-pager 2>/dev/null); then
  printf 'SYSTEMD|1\n'
  printf '%s\n' "$failed" | awk '{ gsub(/\|/, "/") } NF { n = $1; if (n == "\342\227\217") n = $2; print "FAILED|" n }'
else
  printf 'SYSTEMD|0\n'
fi
exit 0
)SH";

std::optional<int> parseInt(std::string_view text) {
    std::string t = trim(text);
    int value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value < 0) return std::nullopt;
    return value;
}

// df's Use%: used / (used + available), rounded up.
int dfPercent(uint64_t used, uint64_t avail) {
    const uint64_t base = used + avail;
    if (base == 0) return 0;
    return static_cast<int>((used * 100 + base - 1) / base);
}

void takeDisk(FleetFacts& f, const std::vector<std::string>& p) {
    // DISK|source|size|used|avail|mount|type
    const std::string& mount = p[5];
    const std::string type = p.size() > 6 ? p[6] : "";
    const uint64_t size = parseUint64(p[2]), used = parseUint64(p[3]), avail = parseUint64(p[4]);
    if (mount.empty() || !isDataFileSystem(type, p[1], size)) return;
    const int percent = dfPercent(used, avail);
    if (f.fullestDisk && f.fullestDisk->percent >= percent) return;
    f.fullestDisk = FleetDisk{mount, type, size, used, percent};
}

FleetUpdates parseUpdates(const std::vector<std::string>& p) {
    using S = FleetUpdates::State;
    FleetUpdates u;
    const std::string state = p.size() > 3 ? p[3] : "";
    u.state = state == "fresh" ? S::Fresh : state == "stale" ? S::Stale : state == "counting" ? S::Counting : S::Unavailable;
    if (u.state == S::Fresh || u.state == S::Stale) {
        u.total = parseInt(p[1]);
        u.security = p.size() > 2 ? parseInt(p[2]) : std::nullopt;
        // A count that failed ("-") is no count.
        if (!u.total) u.state = S::Unavailable;
    }
    return u;
}

}  // namespace

std::string fleetProbeScript() { return std::string(kHostFactsScript) + kFleetOnlyScript; }

Result<FleetFacts> parseFleetFacts(std::string_view output) {
    FleetFacts f;
    uint64_t memAvailable = 0;
    bool haveAvailable = false;
    for (const auto& line : probeLines(output)) {
        auto p = splitProbeFields(line, 7);
        if (p.size() < 2) continue;
        const std::string& key = p[0];
        if (key == "HOST") f.hostname = p[1];
        else if (key == "OS") f.osName = p[1];
        else if (key == "KERNEL") f.kernel = p[1];
        else if (key == "UPTIME") f.uptimeSeconds = parseUint64(splitOn(p[1], '.').front());
        else if (key == "LOAD") f.loadAverage = p[1];
        else if (key == "CPUCOUNT") f.cpuCount = parseInt(p[1]).value_or(0);
        else if (key == "MEMTOTAL") f.memoryTotal = parseUint64(p[1]);
        else if (key == "MEMAVAILABLE") {
            memAvailable = parseUint64(p[1]);
            haveAvailable = !trim(p[1]).empty();
        } else if (key == "DISK" && p.size() >= 6) takeDisk(f, p);
        else if (key == "UPDATES") f.updates = parseUpdates(p);
        else if (key == "REBOOT") f.rebootRequired = p[1] == "1";
        else if (key == "REBOOTPKG" && !p[1].empty()) f.rebootPackages.push_back(p[1]);
        else if (key == "SYSTEMD") f.hasSystemd = p[1] == "1";
        else if (key == "FAILED" && !p[1].empty()) f.failedUnits.push_back(p[1]);
    }
    // The order of the lines does not matter: the total may come later.
    if (haveAvailable && f.memoryTotal >= memAvailable) f.memoryUsed = f.memoryTotal - memAvailable;
    if (f.hostname.empty() && f.osName.empty() && f.memoryTotal == 0)
        return fail(ErrorCode::Remote, "no fleet data returned");
    return f;
}

std::optional<double> loadOneMinute(const FleetFacts& facts) {
    const std::string first = splitOn(trim(facts.loadAverage), ' ').front();
    if (first.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), value);
    if (ec != std::errc() || end != first.data() + first.size()) return std::nullopt;
    return value;
}

std::optional<int> memoryPercent(const FleetFacts& facts) {
    if (facts.memoryTotal == 0) return std::nullopt;
    return static_cast<int>(std::lround(100.0 * static_cast<double>(facts.memoryUsed) / static_cast<double>(facts.memoryTotal)));
}

}  // namespace vx
