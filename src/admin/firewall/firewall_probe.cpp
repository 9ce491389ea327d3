#include "admin/firewall/firewall_probe.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>

#include "common/text.h"

namespace vx {

const char* const kFirewallPortsMessage = "Listening ports with active connection counts and sampled throughput.";
const char* const kFirewallNoPortsMessage = "No open ports detected from the remote ss output.";
const char* const kFirewallNoManagerMessage =
    "No firewall manager (ufw or firewalld) is installed: rules cannot be added or removed.";

namespace {

// ufw's columns are padded with two or more blanks ("ALLOW IN" is one
// column); the rule is the first word of the first column, without what
// follows it ("(v6)", "on eth0").
// The script reads `ss` output with awk and copes with both of its shapes:
// with a leading Netid column (several socket kinds asked for, as in -tun)
// and without; and with "state established", where ss leaves out the State
// column and only the indented lines carry the TCP details.
// /usr/sbin and /sbin join PATH: logins other than root may lack them, and
// ufw, firewall-cmd and ss can live there.
constexpr const char* kProbeScript = R"SH(
PATH="$PATH:/usr/sbin:/sbin"
export PATH
if command -v ufw >/dev/null 2>&1; then
  echo BACKEND:ufw
elif command -v firewall-cmd >/dev/null 2>&1 && firewall-cmd --state >/dev/null 2>&1; then
  echo BACKEND:firewalld
else
  echo BACKEND:none
fi
if ! command -v ss >/dev/null 2>&1; then
  echo 'ERROR:ss command not found'
  exit 0
fi
rules() {
  if command -v ufw >/dev/null 2>&1; then
    ufw status 2>/dev/null | awk -F '  +' '$2 == "ALLOW" || $2 == "ALLOW IN" || $2 == "ALLOW OUT" {
      split($1, w, " "); s = w[1]; gsub(/:/, "-", s); gsub(/\|/, "/", s); print "RULE|" tolower(s) }'
    return
  fi
  if command -v firewall-cmd >/dev/null 2>&1 && firewall-cmd --state >/dev/null 2>&1; then
    firewall-cmd --list-ports 2>/dev/null | tr ' \t' '\n\n' | awk 'NF {
      s = $1; gsub(/:/, "-", s); gsub(/\|/, "/", s); print "RULE|" tolower(s) }'
  fi
}
snapshot() {
  ss -ltnpH 2>/dev/null | awk -v proto=tcp "$listen_awk"
  ss -lunpH 2>/dev/null | awk -v proto=udp "$listen_awk"
  ss -tinH state established 2>/dev/null | awk '
    /^[^ \t]/ {
      a = ($1 ~ /^(ESTAB|CLOSE-WAIT|FIN-WAIT-1|FIN-WAIT-2|SYN-SENT|SYN-RECV|LAST-ACK|TIME-WAIT|CLOSING)$/) ? $4 : $3
      n = split(a, x, ":"); port = (x[n] ~ /^[0-9]+$/) ? x[n] : ""; next
    }
    port != "" {
      if (match($0, /bytes_acked:[0-9]+/)) print "BYTES|tcp|" port "|" substr($0, RSTART + 12, RLENGTH - 12)
      if (match($0, /bytes_received:[0-9]+/)) print "BYTES|tcp|" port "|" substr($0, RSTART + 15, RLENGTH - 15)
    }'
  ss -tunH 2>/dev/null | awk '{
    o = ($1 == "tcp" || $1 == "udp") ? 1 : 0
    if ($(1 + o) != "ESTAB") next
    n = split($(4 + o), x, ":"); if (x[n] ~ /^[0-9]+$/) print "CONN|" x[n] }'
}
listen_awk='{
  o = ($1 == "tcp" || $1 == "udp") ? 1 : 0
  n = split($(4 + o), x, ":"); port = x[n]
  if (port !~ /^[0-9]+$/) next
  p = ""; i = index($0, "users:((\"")
  if (i > 0) { p = substr($0, i + 9); sub(/".*/, "", p); gsub(/\|/, "/", p) }
  printf "LISTEN|%s|%s|%s\n", proto, port, p
}'
rules
echo SNAP1
snapshot
sleep 1
echo SNAP2
snapshot
)SH";

struct PortCounters {
    std::string protocol;
    std::string port;
    std::string process;
    int connections = 0;
    int64_t bytes = 0;
    bool listening = false;  // only listeners become rows
};

using Sample = std::map<std::string, PortCounters>;  // keyed "tcp/22"

int64_t readCount(std::string_view text) {
    std::string t = trim(text);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size() ? value : 0;
}

PortCounters& counterFor(Sample& sample, const std::string& protocol, const std::string& port) {
    auto [it, inserted] = sample.try_emplace(protocol + "/" + port);
    if (inserted) {
        it->second.protocol = protocol;
        it->second.port = port;
    }
    return it->second;
}

FirewallPortActivity rowFromCounters(const PortCounters& now, const Sample& before) {
    int64_t rate = now.bytes;
    // A counter that shrank belongs to a connection that closed; its whole
    // current count stands for the second, never a negative rate.
    if (auto it = before.find(now.protocol + "/" + now.port); it != before.end() && it->second.bytes <= now.bytes)
        rate = now.bytes - it->second.bytes;
    FirewallPortActivity row;
    row.port = static_cast<int>(std::clamp<int64_t>(readCount(now.port), 0, 2147483647));
    row.portSpec = now.port;
    row.protocol = now.protocol;
    row.process = fallbackString(now.process, "-");
    row.connections = now.connections;
    row.kbPerSecond = static_cast<double>(rate) / 1024.0;
    return row;
}

}  // namespace

std::string firewallProbeScript() { return kProbeScript; }

FirewallSnapshot parseFirewallSnapshot(std::string_view output) {
    FirewallSnapshot snap;
    auto lines = splitLines(output);
    size_t i = 0;
    if (i < lines.size()) {
        std::string first = trim(lines[i]);
        if (startsWith(first, "BACKEND:")) {
            snap.backend = firewallBackendFromText(first.substr(8));
            snap.noManager = trim(std::string_view(first).substr(8)) == "none";
            ++i;
        }
    }
    if (i < lines.size()) {
        std::string next = trim(lines[i]);
        if (startsWith(next, "ERROR:")) {
            snap.message = trim(std::string_view(next).substr(6));
            return snap;
        }
    }

    Sample samples[2];
    Sample* current = &samples[0];
    std::map<std::string, FirewallPortActivity> rules;
    for (; i < lines.size(); ++i) {
        std::string line = trim(lines[i]);
        if (line.empty()) continue;
        if (line == "SNAP1") { current = &samples[0]; continue; }
        if (line == "SNAP2") { current = &samples[1]; continue; }
        auto parts = splitOn(line, '|');
        if (parts.size() < 2) continue;
        const std::string& tag = parts[0];
        if (tag == "BYTES" && parts.size() >= 4) {
            counterFor(*current, parts[1], parts[2]).bytes += readCount(parts[3]);
        } else if (tag == "LISTEN" && parts.size() >= 4) {
            auto& c = counterFor(*current, parts[1], parts[2]);
            c.listening = true;
            if (!parts[3].empty()) c.process = parts[3];  // the last listener (e.g. IPv6) wins
        } else if (tag == "CONN") {
            for (auto& [key, c] : *current)
                if (c.port == parts[1]) ++c.connections;
        } else if (tag == "RULE") {
            auto rule = parseFirewallRulePort(parts[1]);
            if (!rule) continue;
            FirewallPortActivity row;
            row.port = firewallPortSortValue(rule->portSpec);
            row.portSpec = rule->portSpec;
            row.protocol = rule->protocol;
            row.process = "-";
            rules[firewallRuleKey(rule->protocol, rule->portSpec)] = row;
        }
    }

    for (const auto& [key, counters] : samples[1])
        if (counters.listening) snap.ports.push_back(rowFromCounters(counters, samples[0]));
    for (const auto& [key, row] : rules) {
        auto listener = samples[1].find(key);
        if (listener == samples[1].end() || !listener->second.listening) snap.ports.push_back(row);
    }
    std::sort(snap.ports.begin(), snap.ports.end(), [](const auto& a, const auto& b) {
        if (a.port != b.port) return a.port < b.port;
        return a.protocol < b.protocol;
    });
    snap.message = snap.ports.empty() ? kFirewallNoPortsMessage : kFirewallPortsMessage;
    if (snap.noManager) snap.message = std::string(kFirewallNoManagerMessage) + " " + snap.message;
    return snap;
}

}  // namespace vx
