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

const std::string& servicesProbeScript() {
    // One "systemctl show" per property keeps the output free of the
    // KEY=value framing, whose values could themselves hold "=" or newlines.
    static const std::string script = R"SH(
if ! command -v systemctl >/dev/null 2>&1; then
	echo 'ERROR:systemctl not found'
	exit 0
fi
sanitize() { tr '|' '/'; }
systemctl list-unit-files --type=service --no-legend --no-pager 2>/dev/null | while read -r unit _; do
	[ -n "$unit" ] || continue
	id=$(systemctl show "$unit" --value -p Id 2>/dev/null | sanitize)
	[ -n "$id" ] || continue
	active=$(systemctl show "$unit" --value -p ActiveState 2>/dev/null | sanitize)
	sub=$(systemctl show "$unit" --value -p SubState 2>/dev/null | sanitize)
	state=$(systemctl show "$unit" --value -p UnitFileState 2>/dev/null | sanitize)
	path=$(systemctl show "$unit" --value -p FragmentPath 2>/dev/null | sanitize)
	desc=$(systemctl show "$unit" --value -p Description 2>/dev/null | sanitize)
	printf 'SERVICE|%s|%s|%s|%s|%s|%s\n' "$id" "$active" "$sub" "$state" "$path" "$desc"
done | sort -u
)SH";
    return script;
}

Result<std::vector<ServiceInfo>> parseServicesOutput(std::string_view output) {
    std::vector<ServiceInfo> services;
    for (const auto& line : probeLines(output)) {
        if (auto err = probeErrorText(line)) return fail(ErrorCode::Remote, *err);
        if (!startsWith(line, "SERVICE|")) continue;
        auto f = splitProbeFields(line, 7);
        if (f.size() != 7) continue;
        services.push_back({f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    std::vector<std::pair<std::string, ServiceInfo>> keyed;
    keyed.reserve(services.size());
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
