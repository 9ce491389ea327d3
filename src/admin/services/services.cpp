/*
 * Reads the service inventory of a server and answers questions about the states in it.
 * loadServices sends the probe script through the runner and gives its output to
 * parseServicesOutput, which builds the sorted list. The predicates then compare the state
 * strings, trimmed and in any case, with fixed word lists.
 */
#include "admin/services/services.h"

#include <algorithm>
#include <initializer_list>

#include "admin/shared/probe_lines.h"
#include "common/text.h"

namespace vx {
namespace {

bool equalsAnyFolded(std::string_view value, std::initializer_list<std::string_view> words) {
    std::string v = toLower(trim(value));
    return std::ranges::any_of(words, [&](std::string_view w) { return v == w; });
}

}  // namespace

// Handled failures print an ERROR line and exit 0, so the reason arrives as ordinary output for
// the parser. The report helper runs the failed command a second time, only to catch its message.
// Names are split on newlines with globbing off, and "sort -u" folds identical lines, as when an
// alias and its target show the same Id.
const std::string& servicesProbeScript() {
    // Two systemctl calls for the whole inventory: one process start per
    // property and unit made a 300-unit server take seconds. A failing
    // systemctl (no systemd as PID 1, no bus) is reported with its own
    // words, never as an empty inventory. Template units ("name@.service")
    // have no properties to show and are left out.
    static const std::string script = R"SH(
if ! command -v systemctl >/dev/null 2>&1; then
	echo 'ERROR:systemctl not found'
	exit 0
fi
oneline() { tr '\n' ' ' | sed 's/  */ /g; s/^ //; s/ $//'; }
report() { # report STATUS WORDS...: systemctl's own message as the error
	rc=$1
	shift
	msg=$("$@" 2>&1 >/dev/null | oneline)
	printf 'ERROR:systemctl failed: %s\n' "${msg:-exit status $rc}"
}
listing=$(systemctl list-unit-files --type=service --no-legend --no-pager 2>/dev/null) || {
	report $? systemctl list-unit-files --type=service --no-legend --no-pager
	exit 0
}
names=$(printf '%s\n' "$listing" | awk '$1 != "" && $1 !~ /@\.service$/ { print $1 }')
set -f
IFS='
'
set -- $names
unset IFS
[ $# -gt 0 ] || exit 0
props='Id,ActiveState,SubState,UnitFileState,FragmentPath,Description'
shown=$(systemctl show --no-pager -p "$props" -- "$@" 2>/dev/null)
rc=$?
# A unit systemctl refuses fails the call but leaves the others listed.
if [ $rc -ne 0 ] && ! printf '%s\n' "$shown" | grep -q '^Id=.'; then
	report $rc systemctl show --no-pager -p "$props" -- "$@"
	exit 0
fi
printf '%s\n' "$shown" | awk '
function flush() {
	if (id != "") printf "SERVICE|%s|%s|%s|%s|%s|%s\n", id, v["ActiveState"], v["SubState"], v["UnitFileState"], v["FragmentPath"], v["Description"]
	id = ""
	split("", v)
}
/^$/ { flush(); next }
{
	eq = index($0, "=")
	if (eq == 0) next
	key = substr($0, 1, eq - 1)
	val = substr($0, eq + 1)
	gsub(/\|/, "/", val)
	if (key == "Id") id = val
	else v[key] = val
}
END { flush() }' | sort -u
)SH";
    return script;
}

// An error line anywhere discards the services already read, so a caller gets a whole list or
// none.
Result<std::vector<ServiceInfo>> parseServicesOutput(std::string_view output) {
    std::vector<ServiceInfo> services;
    for (const auto& line : probeLines(output)) {
        if (auto err = probeErrorText(line)) return fail(ErrorCode::Remote, *err);
        if (!startsWith(line, "SERVICE|")) continue;
        auto f = splitProbeFields(line, 7);
        // Field 0 is the SERVICE tag and 1 to 6 follow the member order of ServiceInfo; a line
        // with fewer fields is dropped.
        if (f.size() != 7) continue;
        services.push_back({f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    // Each name is lower-cased once here instead of in every comparison. Names that differ only in
    // case have no guaranteed order.
    std::vector<std::pair<std::string, ServiceInfo>> keyed;
    keyed.reserve(services.size());
    // The move is only a cast at this point: toLower reads the name before the pair takes the
    // service over.
    for (auto& s : services) keyed.emplace_back(toLower(s.name), std::move(s));
    std::ranges::sort(keyed, {}, &std::pair<std::string, ServiceInfo>::first);
    services.clear();
    for (auto& k : keyed) services.push_back(std::move(k.second));
    return services;
}

bool isServiceActive(const ServiceInfo& s) { return equalsAnyFolded(s.activeState, {"active"}); }

bool isServiceStopped(const ServiceInfo& s) {
    return equalsAnyFolded(s.activeState, {"inactive", "failed", "dead"});
}

// "static" and "alias" count as enabled, so the toggle asks for "disable" on such units.
bool isServiceEnabled(const ServiceInfo& s) {
    return equalsAnyFolded(s.unitFileState, {"enabled", "enabled-runtime", "alias", "static"});
}

std::string serviceActionLabel(std::string_view action) {
    std::string a = toLower(trim(action));
    if (a == "start") return "Starting";
    if (a == "stop") return "Stopping";
    if (a == "restart") return "Restarting";
    return "Updating";
}

Result<std::vector<ServiceInfo>> loadServices(RemoteRunner& runner) {
    auto out = runner.readScript(servicesProbeScript());
    if (!out) return std::unexpected(out.error());
    return parseServicesOutput(*out);
}

}  // namespace vx
