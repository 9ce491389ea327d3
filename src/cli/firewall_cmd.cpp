// vexarinctl firewall SERVER... [--json] [--add|--remove PORT[/PROTO]]
// Probes every server at once (about one second), or changes an allow rule
// on each of them in turn.
#include <cstdio>
#include <mutex>
#include <thread>

#include "admin/firewall/firewall_remote.h"
#include "admin/firewall/firewall_rows.h"
#include "cli/commands.h"
#include "cli/server_argument.h"
#include "common/text.h"

namespace vx::cli {
namespace {

constexpr const char* kUsage = "usage: vexarinctl firewall SERVER... [--json] [--add|--remove PORT[/tcp|/udp]]\n";

// An empty change means a probe; rule has meaning only when change is set.
struct Options {
    std::vector<std::string> servers;
    bool json = false;
    std::string change;  // "add" or "remove"
    FirewallRuleSpec rule;
};

// Checks only the shape of the command line: the port and protocol texts pass through as typed,
// and each failure becomes the message shown above the usage line.
Result<Options> parseOptions(const Args& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            o.json = true;
        } else if (args[i] == "--add" || args[i] == "--remove") {
            // Options holds a single rule, so a second --add or --remove is refused, as is one
            // that stands last with no rule after it.
            if (!o.change.empty() || i + 1 >= args.size()) return fail(ErrorCode::Validation, "one --add or --remove with a rule");
            // Dropping the two dashes leaves "add" or "remove", the words changeRule tells apart.
            o.change = args[i].substr(2);
            // Advancing i here keeps the loop from taking the rule for a server name.
            std::string text = args[++i];
            // The last slash divides the rule: "53/udp" gives port "53" and protocol "udp", while
            // "443" has no slash and gets "tcp".
            size_t slash = text.rfind('/');
            o.rule = slash == std::string::npos ? FirewallRuleSpec{text, "tcp"}
                                                : FirewallRuleSpec{text.substr(0, slash), text.substr(slash + 1)};
        } else if (startsWith(args[i], "--")) {
            return fail(ErrorCode::Validation, "unknown option " + args[i]);
        } else {
            o.servers.push_back(args[i]);
        }
    }
    if (o.servers.empty()) return fail(ErrorCode::Validation, "at least one server is required");
    return o;
}

// A failure on one server is reported and counted while the loop goes on, so the exit status is 1
// if at least one change failed, even when others succeeded.
int changeRule(const std::vector<Server>& servers, const Options& o) {
    const bool add = o.change == "add";
    int failures = 0;
    for (const auto& c : changeFirewallRuleOnServers(servers, o.rule, add)) {
        if (c.status) {
            // Shows the rule trimmed and with the protocol in lower case, so "53/UDP" is reported
            // as "53/udp".
            std::printf("%s: rule %s %s\n", c.serverLabel.c_str(),
                        (trim(o.rule.portSpec) + "/" + toLower(trim(o.rule.protocol))).c_str(), add ? "added" : "removed");
        } else {
            std::fprintf(stderr, "%s: %s\n", c.serverLabel.c_str(), c.status.error().what().c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

// Rows come from the merged result, but the servers array is built from the raw probes, so a
// server whose probe failed still has an entry, with "error" in place of "backend" and "message".
void printJson(const FirewallPageResult& r, const std::vector<FirewallProbeResult>& results) {
    std::printf("{\"rows\":[");
    for (size_t i = 0; i < r.rows.size(); ++i) {
        const auto& row = r.rows[i];
        const auto& a = row.activity;
        std::printf("%s{\"server\":%s,\"serverId\":%lld,\"port\":%d,\"portSpec\":%s,\"protocol\":%s,\"process\":%s,"
                    "\"connections\":%d,\"kbPerSecond\":%.3f}",
                    i ? "," : "", jsonQuoted(row.serverLabel).c_str(), static_cast<long long>(row.serverId), a.port,
                    jsonQuoted(a.portSpec).c_str(), jsonQuoted(a.protocol).c_str(), jsonQuoted(a.process).c_str(),
                    a.connections, a.kbPerSecond);
    }
    std::printf("],\"servers\":[");
    for (size_t i = 0; i < results.size(); ++i) {
        const auto& res = results[i];
        // Leaves the object open; whichever branch follows writes the closing brace.
        std::printf("%s{\"server\":%s,", i ? "," : "", jsonQuoted(res.server.userLabel()).c_str());
        if (res.snapshot)
            std::printf("\"backend\":%s,\"message\":%s}", jsonQuoted(firewallBackendName(res.snapshot->backend)).c_str(),
                        jsonQuoted(res.snapshot->message).c_str());
        else
            std::printf("\"error\":%s}", jsonQuoted(res.snapshot.error().what()).c_str());
    }
    std::printf("],\"status\":%s}\n", jsonQuoted(r.status).c_str());
}

void printText(const FirewallPageResult& r) {
    std::printf("%-28s %-14s %-18s %-9s %s\n", "SERVER", "PORT", "PROCESS", "CONN", "RATE");
    for (const auto& row : r.rows)
        std::printf("%-28s %-14s %-18s %-9s %s\n", row.serverLabel.c_str(), firewallRowPortText(row.activity).c_str(),
                    row.activity.process.c_str(), firewallRowConnectionsText(row.activity).c_str(),
                    firewallRowRateText(row.activity).c_str());
    std::printf("%s\n%s\n", r.details.c_str(), r.status.c_str());
}

}  // namespace

int firewallCommand(const Args& args) {
    auto opts = parseOptions(args);
    if (!opts) {
        std::fprintf(stderr, "vexarinctl firewall: %s\n%s", opts.error().what().c_str(), kUsage);
        return 2;
    }
    auto servers = resolveServerArguments(opts->servers);
    if (!servers) return reportError("firewall", servers.error());
    if (!opts->change.empty()) return changeRule(*servers, *opts);

    // One probe per server, all at once; results in arrival order.
    std::vector<FirewallProbeResult> results;
    // Guards results while the probes run. Both live in this function and the threads hold
    // references to them, so every thread must be joined before it returns.
    std::mutex mu;
    std::vector<std::thread> probes;
    // Each thread gets its own copy of s, while results and mu are shared by reference.
    for (const auto& s : *servers)
        probes.emplace_back([&, s] {
            // The slow probe runs before the lock is taken; holding mu around it would make the
            // servers wait for one another.
            auto snap = loadFirewallSnapshot(s);
            std::lock_guard lock(mu);
            results.push_back({s, std::move(snap)});
        });
    // After the joins no thread can touch results, so the code below reads it without the lock.
    for (auto& t : probes) t.join();
    auto merged = mergeFirewallResults(results, servers->size());
    if (opts->json) printJson(merged, results);
    else printText(merged);
    // Errors go to standard error, which keeps the JSON on standard output parseable.
    for (const auto& e : merged.errors) std::fprintf(stderr, "%s\n", e.c_str());
    return merged.errors.empty() ? 0 : 1;
}

}  // namespace vx::cli
