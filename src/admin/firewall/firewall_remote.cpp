/*
 * Runs the firewall scripts on a server and turns their output or failure into results. Reading
 * takes one plain run and a parse, while a rule change first detects the manager and then runs a
 * script with elevated rights.
 */
#include "admin/firewall/firewall_remote.h"

#include "remote/runners.h"

namespace vx {
namespace {

// The rule is normalized first, so an invalid one returns its error before the server is
// contacted. Each VX_TRY leaves the function with the error of its step, and an unknown manager
// stops here, before the elevated run.
Status changeRule(const Server& server, const FirewallRuleSpec& spec, bool add) {
    auto rule = VX_TRY(normalizeFirewallRuleSpec(spec));
    auto backend = VX_TRY(detectFirewallBackend(server));
    if (backend == FirewallBackend::Unknown)
        return fail(ErrorCode::Remote, "no supported firewall manager found on " + server.userLabel());
    auto script = add ? firewallAddRuleScript(backend, rule) : firewallRemoveRuleScript(backend, rule);
    return runRemoteElevatedScript(server, script).status;
}

}  // namespace

Result<FirewallSnapshot> loadFirewallSnapshot(const Server& server) {
    auto run = runRemoteScript(server, firewallProbeScript());
    if (!run.ok()) return std::unexpected(run.error());
    return parseFirewallSnapshot(run.stdoutText);
}

Result<FirewallBackend> detectFirewallBackend(const Server& server) {
    auto run = runRemoteScript(server, firewallDetectScript());
    if (!run.ok()) return std::unexpected(run.error());
    return firewallBackendFromText(run.stdoutText);
}

Status addFirewallRule(const Server& server, const FirewallRuleSpec& rule) { return changeRule(server, rule, true); }

Status removeFirewallRule(const Server& server, const FirewallRuleSpec& rule) { return changeRule(server, rule, false); }

// Gives one entry per server in input order, failures included.
std::vector<FirewallRuleChange> changeFirewallRuleOnServers(const std::vector<Server>& servers,
                                                            const FirewallRuleSpec& rule, bool add) {
    std::vector<FirewallRuleChange> changes;
    for (const auto& s : servers) changes.push_back({s.userLabel(), changeRule(s, rule, add)});
    return changes;
}

}  // namespace vx
