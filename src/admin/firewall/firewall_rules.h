// Firewall "allow" rules for one port or a port range: validation of what
// the user typed, the rule keys the page groups by, and the ufw/firewalld
// scripts that add or remove a rule. Pure functions; the remote calls are
// in firewall_remote.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vx {

// Which firewall manager a server runs.
enum class FirewallBackend { Unknown, Ufw, Firewalld };

// "ufw", "firewalld" or "unknown".
const char* firewallBackendName(FirewallBackend backend);
// The backend named by a detection output ("ufw", "firewalld"); anything
// else, "none" included, is Unknown. Surrounding blanks are ignored.
FirewallBackend firewallBackendFromText(std::string_view text);

// A rule as the user gives it.
struct FirewallRuleSpec {
    std::string portSpec;  // "22" or "8000-8100"
    std::string protocol;  // "tcp" or "udp"
};

// A validated rule: `portSpec` is "N" or "A-B" in plain decimal
// (1 <= A <= B <= 65535), `protocol` is "tcp" or "udp".
struct NormalizedFirewallRule {
    std::string portSpec;
    std::string protocol;
    int firstPort = 0;
    int lastPort = 0;
};

// Validates a typed rule. Errors (ErrorCode::Validation): "port or port
// range is required", "protocol must be tcp or udp", "invalid port",
// "invalid port range". "022" becomes "22", " 10 - 20 " becomes "10-20".
Result<NormalizedFirewallRule> normalizeFirewallRuleSpec(const FirewallRuleSpec& rule);

// Reads a listed rule such as "8000-8100/tcp": the port spec and the protocol,
// or nothing when there is no "/tcp" or "/udp" part (bare ports and
// application profiles are not shown).
std::optional<FirewallRuleSpec> parseFirewallRulePort(std::string_view text);

// "tcp/22": protocol and spec, each trimmed and lower-cased.
std::string firewallRuleKey(std::string_view protocol, std::string_view spec);

// The number a spec sorts by: the port, or the first port of a range;
// 0 when it cannot be read.
int firewallPortSortValue(std::string_view spec);

// The elevated scripts that add or remove an allow rule. ufw writes ranges
// with a colon ("8000:8100/tcp"), firewalld with a dash. Each fails when
// the change itself fails; a removal also fails, saying so, when the rule
// is still listed afterwards. Removing a rule that does not exist
// succeeds. They print the resulting rule state.
std::string firewallAddRuleScript(FirewallBackend backend, const NormalizedFirewallRule& rule);
std::string firewallRemoveRuleScript(FirewallBackend backend, const NormalizedFirewallRule& rule);

// Every script here adds /usr/sbin and /sbin to PATH first: Debian's sshd
// leaves them out for logins other than root, where the tools live.
// The script whose output names the backend ("ufw", "firewalld" or
// "unknown"); see firewallBackendFromText.
std::string firewallDetectScript();

// The TCP port of a dial address such as "host:2222", "[::1]:22" or
// "host" (22); nothing when the port part is not a number.
std::optional<int> sshPortOfAddress(std::string_view networkAddress);

// Whether removing `rule` could cut the SSH connection that reaches the
// server through `networkAddress` (Server::networkAddress): a TCP rule
// whose port or range covers the SSH port. An address without a readable
// port counts as at risk for every TCP rule; an invalid rule is never sent
// and so never at risk.
bool removingRuleMayCutConnection(std::string_view networkAddress, const FirewallRuleSpec& rule);

}  // namespace vx
