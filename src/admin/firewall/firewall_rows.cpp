/*
 * Turns probe results and rule changes into the rows and texts of the firewall page, without
 * contacting a server. Probe results are merged into one sorted row list plus a details and a
 * status line. The remaining functions word the cells, the confirmation questions and the failure
 * report, sharing one "22/TCP" style for rules.
 */
#include "admin/firewall/firewall_rows.h"

#include <algorithm>

#include "common/text.h"

namespace vx {

const char* const kFirewallInitialDetails = "Open ports, current connections, and sampled KB/s for the selected servers.";

namespace {

// Changes ASCII letters only, independent of the locale; other bytes pass through.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string firewallSelectionSummary(const std::vector<Server>& servers) {
    if (servers.empty()) return "No servers selected";
    if (servers.size() == 1) return servers[0].userLabel();
    std::vector<std::string> labels;
    for (const auto& s : servers) labels.push_back(s.userLabel());
    return strprintf("%zu servers selected: %s", servers.size(), join(labels, ", ").c_str());
}

// The spec wins over the number because it can hold a range such as "6000-6010", where the number
// is only the first port. An empty result means the row names no rule.
std::string firewallRowSpec(const FirewallPortActivity& activity) {
    if (!activity.portSpec.empty()) return activity.portSpec;
    if (activity.port > 0) return std::to_string(activity.port);
    return "";
}

// Unlike firewallRowSpec this always yields something to show: no spec and port 0 become "0/" and
// the protocol.
std::string firewallRowPortText(const FirewallPortActivity& activity) {
    std::string spec = activity.portSpec.empty() ? std::to_string(activity.port) : activity.portSpec;
    return spec + "/" + upper(activity.protocol);
}

std::string firewallRowConnectionsText(const FirewallPortActivity& activity) {
    return strprintf("%d conn", activity.connections);
}

std::string firewallRowRateText(const FirewallPortActivity& activity) {
    return strprintf("%.1f KB/s", activity.kbPerSecond);
}

// Ports compare as numbers, so 80 comes before 443, and a range sorts by its first port.
void sortFirewallRows(std::vector<FirewallPortRow>& rows) {
    std::sort(rows.begin(), rows.end(), [](const FirewallPortRow& a, const FirewallPortRow& b) {
        if (a.serverLabel != b.serverLabel) return a.serverLabel < b.serverLabel;
        if (a.activity.port != b.activity.port) return a.activity.port < b.activity.port;
        return a.activity.protocol < b.activity.protocol;
    });
}

// A failed server adds an error and no rows; the others add their message and ports. serverCount
// is used for the status text only, so it may differ from the number of results.
FirewallPageResult mergeFirewallResults(const std::vector<FirewallProbeResult>& results, size_t serverCount) {
    FirewallPageResult out;
    for (const auto& r : results) {
        std::string label = r.server.userLabel();
        if (!r.snapshot) {
            out.errors.push_back(label + ": " + r.snapshot.error().what());
            continue;
        }
        // Blank messages are skipped, so the details never show a label with nothing after it.
        if (std::string message = trim(r.snapshot->message); !message.empty())
            out.messages.push_back(label + ": " + message);
        for (const auto& port : r.snapshot->ports) out.rows.push_back({r.server.id, label, port});
    }
    sortFirewallRows(out.rows);
    // The default text stands in when no server sent a message, even if errors follow. With one
    // message and one failure the line reads "a: text  Errors: b: reason".
    std::string details = out.messages.empty() ? kFirewallInitialDetails : join(out.messages, "  ");
    if (!out.errors.empty()) details += "  Errors: " + join(out.errors, " | ");
    out.details = trim(details);
    // The empty list leaves out the "waiting for" part.
    out.status = firewallLoadStatus(out.rows.size(), serverCount, {});
    return out;
}

// For 12 rows, 2 servers and b still waiting: "12 open port row(s) across 2 server(s) (waiting for
// b)".
std::string firewallLoadStatus(size_t rowCount, size_t serverCount, const std::vector<std::string>& waitingLabels) {
    std::string status = strprintf("%zu open port row(s) across %zu server(s)", rowCount, serverCount);
    if (!waitingLabels.empty()) status += " (waiting for " + join(waitingLabels, ", ") + ")";
    return status;
}

std::string firewallRuleText(const std::string& spec, const std::string& protocol) {
    return trim(spec) + "/" + upper(trim(protocol));
}

std::string firewallAddConfirmText(const FirewallRuleSpec& rule, size_t serverCount) {
    return strprintf("Add firewall rule %s to all %zu selected servers?",
                     firewallRuleText(rule.portSpec, rule.protocol).c_str(), serverCount);
}

// With fewer than two servers the question names the row's own server; from two on it gives the
// count, and the row's label is not used.
std::string firewallDeleteConfirmText(const FirewallRuleSpec& rule, const std::string& rowServerLabel,
                                      size_t serverCount) {
    std::string text = firewallRuleText(rule.portSpec, rule.protocol);
    if (serverCount < 2) return strprintf("Remove firewall rule for %s on %s?", text.c_str(), rowServerLabel.c_str());
    return strprintf("Remove firewall rule for %s on all %zu selected servers?", text.c_str(), serverCount);
}

// Checks each server's own address against the rule and lists only those where the removal may cut
// the connection. No value means no server is at risk and there is nothing extra to ask. An SSH
// port that cannot be determined is worded as unknown.
std::optional<std::string> firewallConnectionRiskText(const std::vector<Server>& servers,
                                                      const FirewallRuleSpec& rule) {
    std::vector<std::string> atRisk;
    for (const auto& s : servers) {
        const std::string address = s.networkAddress();
        if (!removingRuleMayCutConnection(address, rule)) continue;
        auto port = sshPortOfAddress(address);
        atRisk.push_back(s.userLabel() + (port ? strprintf(" (SSH port %d)", *port) : " (SSH port unknown)"));
    }
    if (atRisk.empty()) return std::nullopt;
    return strprintf("The rule for %s may be what lets this app reach %s over SSH. Removing it can cut the "
                     "connection and lock out every SSH client, leaving only the server's console to undo it.\n\n"
                     "Remove it anyway?",
                     firewallRuleText(rule.portSpec, rule.protocol).c_str(), join(atRisk, ", ").c_str());
}

// Empty when nothing failed, also for an empty list. Otherwise each failure gets its own line, and
// the servers already updated follow, so that a partly applied change is visible.
std::string firewallChangeFailureText(const std::vector<FirewallRuleChange>& changes) {
    std::vector<std::string> failed, done;
    for (const auto& c : changes) {
        if (c.status) done.push_back(c.serverLabel);
        else failed.push_back(c.serverLabel + ": " + c.status.error().what());
    }
    if (failed.empty()) return "";
    std::string text = join(failed, "\n");
    if (!done.empty()) text += "\nUpdated on: " + join(done, ", ");
    return text;
}

}  // namespace vx
