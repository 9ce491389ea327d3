/*
 * Builds the shell script that lists processes through ps and turns its output into sorted
 * ProcessInfo records. loadProcesses sends the script through a RemoteRunner and hands the text to
 * parseProcessesOutput, which goes line by line: an error line ends the parse with a failure, a
 * line of either process layout becomes a record, and other lines are skipped. Nothing is kept
 * between calls except the script text, which is formatted once.
 */
#include "admin/processes/processes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <type_traits>

#include "admin/shared/probe_lines.h"
#include "common/text.h"

namespace vx {
namespace {

template <class T>
T parseNumber(const std::string& s) {
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole string has to be a number: "12x" stops at the x and gives 0, as do an empty string
    // and a value out of range.
    if (ec != std::errc() || end != s.data() + s.size()) return T{};
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) return T{};  // "nan" and "inf" would poison sorting
    return value;
}

// "PROCU|pid|user|..." carries the owner after the PID; the older
// "PROC|pid|cpu|..." has none. A distinct tag keeps the two apart even for
// an owner that ps shows as a number.
std::optional<ProcessInfo> parseProcessLine(const std::string& line) {
    const bool withUser = startsWith(line, "PROCU|");
    if (!withUser && !startsWith(line, "PROC|")) return std::nullopt;
    const size_t count = withUser ? 9 : 8;
    auto f = splitProbeFields(line, count);
    if (f.size() != count) return std::nullopt;
    std::string user;
    if (withUser) {
        user = std::move(f[2]);
        // Without the owner both layouts line up: in "PROCU|7|root|1.5|..." the CPU value moves
        // from f[3] to f[2], where a "PROC" line has it.
        f.erase(f.begin() + 2);
    }
    return ProcessInfo{parseNumber<int>(f[1]), parseNumber<double>(f[2]), parseNumber<double>(f[3]), f[4], f[5], f[6],
                       f[7], std::move(user)};
}

}  // namespace

const std::string& processesProbeScript() {
    // The script is a strprintf format, so a percent sign meant for the shell is doubled; the
    // single %d takes kProcessProbeLimit.
    static const std::string script = strprintf(R"SH(
if ! command -v ps >/dev/null 2>&1; then
	echo 'ERROR:ps not found'
	exit 0
fi
sanitize() { tr '|' '/'; }
# A bare "user" column is 8 wide and procps cuts longer names to 7
# characters and "+"; 32 holds any login name.
columns='pid=,user:32=,%%cpu=,%%mem=,etime=,time=,comm=,args='
# A ps without these options (busybox) or one that fails otherwise is an
# error with its own words, never an empty list.
listing=$(ps -eo "$columns" --sort=-%%cpu 2>/dev/null) || {
	rc=$?
	msg=$(ps -eo "$columns" --sort=-%%cpu 2>&1 >/dev/null | tr '\n' ' ' | sed 's/ *$//')
	printf 'ERROR:ps failed: %%s\n' "${msg:-exit status $rc}"
	exit 0
}
# Only the name and the command line can hold "|", so the whole listing is
# sanitised in one pass: one tr per probe, not two per process.
printf '%%s\n' "$listing" | head -n %d | sanitize | while read -r pid user cpu mem etime cputime comm args; do
	[ -n "$pid" ] || continue
	printf 'PROCU|%%s|%%s|%%s|%%s|%%s|%%s|%%s|%%s\n' "$pid" "$user" "$cpu" "$mem" "$etime" "$cputime" "$comm" "$args"
done
)SH",
                                                kProcessProbeLimit);
    return script;
}

Result<std::vector<ProcessInfo>> parseProcessesOutput(std::string_view output) {
    std::vector<ProcessInfo> out;
    for (const auto& line : probeLines(output)) {
        if (auto err = probeErrorText(line)) return fail(ErrorCode::Remote, *err);
        if (auto p = parseProcessLine(line)) out.push_back(std::move(*p));
    }
    std::ranges::sort(out, [](const ProcessInfo& a, const ProcessInfo& b) {
        if (a.cpu != b.cpu) return a.cpu > b.cpu;
        // The sort is not stable, so the PID settles equal CPU values and keeps the order
        // repeatable.
        return a.pid < b.pid;
    });
    return out;
}

Result<std::vector<ProcessInfo>> loadProcesses(RemoteRunner& runner) {
    auto out = runner.readScript(processesProbeScript());
    if (!out) return std::unexpected(out.error());
    return parseProcessesOutput(*out);
}

}  // namespace vx
