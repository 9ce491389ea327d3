// What the multi-server firewall page shows: rows tagged with their
// server, the texts of one row, and the merge of every server's probe
// result into rows, details and status. Pure functions over core types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/firewall/firewall_probe.h"
#include "common/error.h"
#include "store/server.h"

namespace vx {

struct FirewallPortRow {
    int64_t serverId = 0;
    std::string serverLabel;  // the server's userLabel()
    FirewallPortActivity activity;
};

// One server's probe outcome, as collected by the page.
struct FirewallProbeResult {
    Server server;
    Result<FirewallSnapshot> snapshot;
};

// Everything the page applies after a probe of all its servers.
struct FirewallPageResult {
    std::vector<FirewallPortRow> rows;  // sorted, see sortFirewallRows
    std::vector<std::string> messages;  // "user@host: <message>"
    std::vector<std::string> errors;    // "user@host: <error>"
    std::string details;                // the details label text
    std::string status;                 // "%d open port row(s) across %d server(s)"
};

extern const char* const kFirewallInitialDetails;

// "No servers selected", the one server's label, or
// "%d servers selected: a@h1, b@h2".
std::string firewallSelectionSummary(const std::vector<Server>& servers);

// The port spec a row stands for: its portSpec, or the decimal port when the
// spec is empty and the port positive; empty when it has neither.
std::string firewallRowSpec(const FirewallPortActivity& activity);
// "22/TCP" (or "%d/TCP" from the port when the port spec is empty).
std::string firewallRowPortText(const FirewallPortActivity& activity);
std::string firewallRowConnectionsText(const FirewallPortActivity& activity);  // "3 conn"
std::string firewallRowRateText(const FirewallPortActivity& activity);         // "1.5 KB/s"

// "%d open port row(s) across %d server(s)", and while some servers'
// probes still run, " (waiting for a@h1, b@h2)".
std::string firewallLoadStatus(size_t rowCount, size_t serverCount, const std::vector<std::string>& waitingLabels);

// A rule as dialogs name it: "22/TCP" (trimmed spec, upper-cased protocol).
std::string firewallRuleText(const std::string& spec, const std::string& protocol);
// "Add firewall rule 22/TCP to all 3 selected servers?"
std::string firewallAddConfirmText(const FirewallRuleSpec& rule, size_t serverCount);
// "Remove firewall rule for 22/TCP on a@h?" for one server,
// "... on all 3 selected servers?" for more.
std::string firewallDeleteConfirmText(const FirewallRuleSpec& rule, const std::string& rowServerLabel,
                                      size_t serverCount);
// The warning asked for before removing a rule that may cover the SSH port
// of one of `servers` (removingRuleMayCutConnection); nothing when none.
std::optional<std::string> firewallConnectionRiskText(const std::vector<Server>& servers,
                                                      const FirewallRuleSpec& rule);

// One server's outcome of a rule change.
struct FirewallRuleChange {
    std::string serverLabel;
    Status status;
};
// The failures, one "label: error" line each, then the servers where the
// change went through ("Updated on: a@h1, b@h2"); empty without failures.
std::string firewallChangeFailureText(const std::vector<FirewallRuleChange>& changes);

// Rows of one server by port then protocol; servers by label.
void sortFirewallRows(std::vector<FirewallPortRow>& rows);

// Merges the results in the given (arrival) order into rows and texts.
FirewallPageResult mergeFirewallResults(const std::vector<FirewallProbeResult>& results, size_t serverCount);

}  // namespace vx
