#include "admin/fleet/fleet_report.h"

#include "common/text.h"
#include "remote/channel.h"
#include "remote/connection.h"
#include "remote/pool.h"
#include "remote/runners.h"
#include "remote/server_status.h"

namespace vx {
namespace {

std::optional<int> pingMillis(const std::string& ping) {
    if (ping.size() < 3 || !ping.ends_with("ms")) return std::nullopt;
    try {
        return std::stoi(ping.substr(0, ping.size() - 2));
    } catch (...) {
        return std::nullopt;
    }
}

// Why a probe had no connection. The TCP connect time is measured only
// here, for a server without one: a connect makes the server's sshd start
// a process of its own, far more work than the probe's answer, and a
// board of many servers would cost every one of them that at each refresh.
FleetReport unreachableReport(const Server& server, const Error& dialError) {
    FleetReport report;
    report.reach = FleetReach::Unreachable;
    report.pingMs = pingMillis(measureServerPing(server));
    report.error = report.pingMs ? dialError.what() : strprintf("no TCP connection to %s", server.networkAddress().c_str());
    return report;
}

struct ProbeRun {
    std::chrono::milliseconds ping;
    std::string output;
};

// The probe on a new channel of `conn`. Opening the channel is one round
// trip that the server's sshd answers itself: its time is the ping.
Result<ProbeRun> runProbeOn(SshConnection& conn, bool& opened) {
    const auto start = std::chrono::steady_clock::now();
    auto channel = VX_TRY(conn.openChannel());
    opened = true;
    ProbeRun run{std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start), ""};
    VX_TRY_VOID(channel->exec("sh"));
    const int rc = VX_TRY(channel->communicate(fleetProbeScript(), [&](std::string_view chunk, bool isErr) {
        if (!isErr) run.output.append(chunk);
    }));
    // The script always exits 0: anything else is the server's trouble.
    if (rc != 0) return fail(ErrorCode::Remote, strprintf("remote command failed: process exited with status %d", rc));
    return run;
}

FleetReport answeredReport(ProbeRun run) {
    FleetReport report;
    report.pingMs = static_cast<int>(run.ping.count());
    auto facts = parseFleetFacts(run.output);
    if (!facts) {
        report.reach = FleetReach::Failed;
        report.error = facts.error().what();
        return report;
    }
    report.reach = FleetReach::Answered;
    report.facts = std::move(*facts);
    report.answeredAt = std::chrono::system_clock::now();
    return report;
}

}  // namespace

FleetReport probeFleetServer(const Server& server) {
    FleetReport report;
    auto& pool = sharedBackgroundSSH();
    std::optional<Error> lost;
    // One retry on a fresh connection when the pooled one broke (its peer
    // restarted, or it opens no channel), as the shared runners do.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto conn = pool.get(server);
        if (!conn) return unreachableReport(server, conn.error());
        bool opened = false;
        auto run = runProbeOn(**conn, opened);
        if (run) return answeredReport(std::move(*run));
        if (opened && !isRetryableSSHError(run.error())) {
            report.reach = FleetReach::Failed;
            report.error = run.error().what();
            return report;
        }
        pool.invalidate(server, *conn);
        lost = run.error();
    }
    return unreachableReport(server, *lost);
}

FleetReport fleetTimeoutReport(std::chrono::milliseconds timeout) {
    FleetReport report;
    report.reach = FleetReach::Unreachable;
    report.error = strprintf("no answer within %lld s", static_cast<long long>((timeout.count() + 999) / 1000));
    return report;
}

}  // namespace vx
