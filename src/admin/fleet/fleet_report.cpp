#include "admin/fleet/fleet_report.h"

#include "common/text.h"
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

}  // namespace

FleetReport probeFleetServer(const Server& server) {
    FleetReport report;
    report.pingMs = pingMillis(measureServerPing(server));
    if (!report.pingMs) {
        report.reach = FleetReach::Unreachable;
        report.error = strprintf("no TCP connection to %s", server.networkAddress().c_str());
        return report;
    }
    RemoteOutput run = runRemoteCommandWithInput(server, "sh", fleetProbeScript());
    if (!run.ok()) {
        // A login that worked and a command that failed is the server's
        // trouble, not the network's.
        report.reach = remoteExitStatus(run.error()) ? FleetReach::Failed : FleetReach::Unreachable;
        report.error = run.error().what();
        return report;
    }
    auto facts = parseFleetFacts(run.stdoutText);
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

FleetReport fleetTimeoutReport(std::chrono::milliseconds timeout) {
    FleetReport report;
    report.reach = FleetReach::Unreachable;
    report.error = strprintf("no answer within %lld s", static_cast<long long>((timeout.count() + 999) / 1000));
    return report;
}

}  // namespace vx
