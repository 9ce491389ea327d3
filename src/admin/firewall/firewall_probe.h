// The firewall probe: one script that names the firewall manager, lists
// its allow rules and samples the listening sockets, established
// connections and per-port byte counters twice, one second apart; and the
// parser that merges the two samples and the rules into port activities.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/firewall/firewall_rules.h"

namespace vx {

// One row of the probe result.
struct FirewallPortActivity {
    int port = 0;          // sort number: the port or a range's first port; 0 if unreadable
    std::string portSpec;  // "22" or "6000-6010"
    std::string protocol;  // "tcp" or "udp"
    std::string process;   // listening process, "-" when none was reported
    int connections = 0;   // established connections in the second sample
    double kbPerSecond = 0;  // KiB per second between the two samples

    bool operator==(const FirewallPortActivity&) const = default;
};

struct FirewallSnapshot {
    FirewallBackend backend = FirewallBackend::Unknown;
    std::vector<FirewallPortActivity> ports;  // by port, then protocol
    std::string message;  // one-line summary, or the probe's own error text
    bool noManager = false;  // the probe found neither ufw nor firewalld
};

// The probe script, run as the login user with "sh". Its lines:
//   BACKEND:ufw|firewalld|none, then either ERROR:<text> or
//   RULE|<spec>/<proto>, SNAP1, LISTEN|<proto>|<port>|<process>,
//   BYTES|tcp|<port>|<count>, CONN|<port>, SNAP2, the same again.
std::string firewallProbeScript();

// Never fails: an "ERROR:" line becomes the message of an empty snapshot.
// Rows are listening sockets (and allow rules without one): the local end
// of an outgoing connection is not an open port, and its bytes count for
// no row.
FirewallSnapshot parseFirewallSnapshot(std::string_view output);

extern const char* const kFirewallPortsMessage;      // rows found
extern const char* const kFirewallNoPortsMessage;    // nothing found
extern const char* const kFirewallNoManagerMessage;  // prefixed when neither manager is installed

}  // namespace vx
