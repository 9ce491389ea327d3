// services_probe_bench: the services probe (two systemctl calls for the
// whole inventory) against the probe it replaced (one "systemctl show" per
// property and unit), both over SSH to one throw-away sshd on loopback
// whose systemctl costs a few milliseconds per call, as on a busy server.
// Run as root: bench/admin/services/run.sh [BUILD_DIR] [UNITS] [CALL_DELAY]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "admin/services/services.h"
#include "admin/shared/ssh_runner.h"
#include "admin/support/local_shell.h"
#include "remote/pool.h"
#include "support/ssh_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// The per-property probe as it was, the reference of this benchmark.
const char* kPerPropertyProbe = R"SH(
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

// Each line holds id, active state, sub state, file state, path and description, in the order of
// the fields kPerPropertyProbe prints. Units 0, 3, 6 and so on are inactive and disabled, the
// others running and enabled, so both kinds occur in the parsed output.
void writeInventory(const std::string& path, int units) {
    std::string text;
    for (int i = 0; i < units; ++i) {
        std::string id = "bench-unit-" + std::to_string(i) + ".service";
        text += id + (i % 3 ? "|active|running|enabled|" : "|inactive|dead|disabled|") + "/lib/systemd/system/" + id +
                "|Benchmark unit number " + std::to_string(i) + "\n";
    }
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    chmod(path.c_str(), 0644);
}

struct Timed {
    double seconds = 0;
    size_t services = 0;
};

// The script goes to the remote sh on its standard input. The clock stops before the output is
// parsed, so the figure covers the remote run and the transfer alone.
Timed timeProbe(vx::RemoteRunner& runner, const std::string& script) {
    auto t0 = Clock::now();
    auto out = runner.runCommandWithInput("sh", script);
    Timed t{std::chrono::duration<double>(Clock::now() - t0).count(), 0};
    // Without output there is no time to compare, so a failed probe ends the whole benchmark with
    // status 1.
    if (!out) {
        std::fprintf(stderr, "probe failed: %s\n", out.error().message.c_str());
        std::exit(1);
    }
    auto parsed = vx::parseServicesOutput(*out);
    // Output that does not parse counts as 0 services.
    t.services = parsed ? parsed->size() : 0;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int units = argc > 1 ? std::atoi(argv[1]) : 300;
    // Kept as text: it is only handed on through the environment and printed.
    const std::string delay = argc > 2 ? argv[2] : "0.003";
    vx::test::TempHome home;
    vx::test::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    std::filesystem::create_directories(dir.file("bin"));
    // The link's directory comes first in the PATH set below, so the plain "systemctl" in both
    // scripts finds the slow one, while sh, tr and sort still come from the system directories.
    std::filesystem::create_symlink(VX_SLOW_SYSTEMCTL, dir.file("bin/systemctl"));
    writeInventory(dir.file("units"), units);
    auto server = vx::test::SshTestServer::start(
        {.extraConfig = {"SetEnv PATH=" + dir.file("bin") + ":/usr/bin:/bin VX_BENCH_UNITS=" + dir.file("units") +
                         " VX_BENCH_CALL_DELAY=" + delay}});
    if (!server) {
        std::fprintf(stderr, "sshd: %s\n", server.error().message.c_str());
        return 1;
    }
    vx::SshRunner runner((*server)->rootServer(1));
    (void)runner.runCommand("true");  // dial once, outside the timings

    // The reference runs between two runs of the two-call probe, and the faster of those two is
    // reported. The reference makes one listing call and then six calls per unit, one after
    // another: 300 units give 1801 calls, about 5.4 s of delay at 0.003 s each.
    Timed current = timeProbe(runner, vx::servicesProbeScript());
    Timed reference = timeProbe(runner, kPerPropertyProbe);
    Timed again = timeProbe(runner, vx::servicesProbeScript());
    const double best = std::min(current.seconds, again.seconds);
    std::printf("services probe, %d units, %s s per systemctl call, over SSH on loopback\n", units, delay.c_str());
    std::printf("  per-property probe (reference): %8.3f s  %zu services\n", reference.seconds, reference.services);
    std::printf("  two-call probe:                 %8.3f s  %zu services\n", best, current.services);
    std::printf("  ratio reference / two-call:     %8.1fx\n", reference.seconds / best);
    // Done while the sshd is still up, as `server` is destroyed only when main returns.
    vx::sharedBackgroundSSH().closeAll();
    // The status tells whether both probes found equally many services; the speed does not affect
    // it.
    return current.services == reference.services ? 0 : 1;
}
