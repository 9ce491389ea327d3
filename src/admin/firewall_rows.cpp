/*
 * Turns per-server firewall probe results into display data: sorted port rows, a status line and a
 * details line. mergeFirewallResults combines the results and ends by calling sortFirewallRows,
 * while the small row functions each format one value of a single port. No function keeps state
 * between calls.
 */
#include "admin/firewall_rows.h"

#include <algorithm>

#include "common/text.h"

namespace vx {

const char* const kFirewallInitialDetails = "Open ports, current connections, and sampled KB/s for the selected servers.";

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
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

// With neither a spec nor a positive port this is empty, whereas firewallRowPortText still prints
// the number: port 0 with protocol "tcp" gives "0/TCP".
std::string firewallRowSpec(const FirewallPortActivity& activity) {
    if (!activity.portSpec.empty()) return activity.portSpec;
    if (activity.port > 0) return std::to_string(activity.port);
    return "";
}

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

// std::sort is not stable, so rows equal in label, port and protocol may end up in any order.
void sortFirewallRows(std::vector<FirewallPortRow>& rows) {
    std::sort(rows.begin(), rows.end(), [](const FirewallPortRow& a, const FirewallPortRow& b) {
        if (a.serverLabel != b.serverLabel) return a.serverLabel < b.serverLabel;
        if (a.activity.port != b.activity.port) return a.activity.port < b.activity.port;
        return a.activity.protocol < b.activity.protocol;
    });
}

FirewallPageResult mergeFirewallResults(const std::vector<FirewallProbeResult>& results, size_t serverCount) {
    FirewallPageResult out;
    for (const auto& r : results) {
        std::string label = r.server.userLabel();
        if (!r.snapshot) {
            // A failed server adds an error line and no rows; the loop goes on, so the other
            // servers still show.
            out.errors.push_back(label + ": " + r.snapshot.error().what());
            continue;
        }
        if (std::string message = trim(r.snapshot->message); !message.empty())
            out.messages.push_back(label + ": " + message);
        for (const auto& port : r.snapshot->ports) out.rows.push_back({r.server.id, label, port});
    }
    sortFirewallRows(out.rows);
    // The initial text appears only when no server sent a message; errors are appended to either.
    std::string details = out.messages.empty() ? kFirewallInitialDetails : join(out.messages, "  ");
    if (!out.errors.empty()) details += "  Errors: " + join(out.errors, " | ");
    out.details = trim(details);
    // The server total comes from the caller and is not checked against the number of results.
    out.status = strprintf("%zu open port row(s) across %zu server(s)", out.rows.size(), serverCount);
    return out;
}

}  // namespace vx
