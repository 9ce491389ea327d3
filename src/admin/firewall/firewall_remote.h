// The firewall of one server over SSH: the probe and the rule changes.
// Blocking; free of shared state, so several servers may be handled at
// once on separate threads.
#pragma once

#include <vector>

#include "admin/firewall/firewall_probe.h"
#include "admin/firewall/firewall_rows.h"
#include "admin/firewall/firewall_rules.h"
#include "common/error.h"
#include "store/server.h"

namespace vx {

// Runs the probe as the login user (takes a little over one second). The
// error is only the runner's; an error the script reports itself (such as
// "ss command not found") arrives as the snapshot's message.
Result<FirewallSnapshot> loadFirewallSnapshot(const Server& server);

// The server's firewall manager; the runner's error when it cannot ask.
Result<FirewallBackend> detectFirewallBackend(const Server& server);

// Validate, detect the manager, then run the rule script with root rights.
// Errors: the validation messages, the runner's, or "no supported firewall
// manager found on USER@HOST".
Status addFirewallRule(const Server& server, const FirewallRuleSpec& rule);
Status removeFirewallRule(const Server& server, const FirewallRuleSpec& rule);

// The change on every server, one after the other; a failure on one does
// not stop the others.
std::vector<FirewallRuleChange> changeFirewallRuleOnServers(const std::vector<Server>& servers,
                                                            const FirewallRuleSpec& rule, bool add);

}  // namespace vx
