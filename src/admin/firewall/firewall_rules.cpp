#include "admin/firewall/firewall_rules.h"

#include <charconv>

#include "common/text.h"

namespace vx {
namespace {

// A decimal number made of digits only (no sign, no blanks), or nothing.
std::optional<long long> readDecimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// "8000-8100" for firewalld, "8000:8100" for ufw, "22" for both.
std::string portWord(const NormalizedFirewallRule& rule, char rangeSeparator) {
    if (rule.firstPort == rule.lastPort) return std::to_string(rule.firstPort);
    return std::to_string(rule.firstPort) + rangeSeparator + std::to_string(rule.lastPort);
}

// Debian's sshd gives logins other than root a PATH without the sbin
// folders, where ufw and firewall-cmd live.
constexpr const char* kSbinPath = "PATH=\"$PATH:/usr/sbin:/sbin\"\nexport PATH\n";

}  // namespace

const char* firewallBackendName(FirewallBackend backend) {
    switch (backend) {
    case FirewallBackend::Ufw: return "ufw";
    case FirewallBackend::Firewalld: return "firewalld";
    case FirewallBackend::Unknown: break;
    }
    return "unknown";
}

FirewallBackend firewallBackendFromText(std::string_view text) {
    std::string t = trim(text);
    if (t == "ufw") return FirewallBackend::Ufw;
    if (t == "firewalld") return FirewallBackend::Firewalld;
    return FirewallBackend::Unknown;
}

Result<NormalizedFirewallRule> normalizeFirewallRuleSpec(const FirewallRuleSpec& rule) {
    std::string spec = trim(rule.portSpec);
    std::string protocol = toLower(trim(rule.protocol));
    if (spec.empty()) return fail(ErrorCode::Validation, "port or port range is required");
    if (protocol != "tcp" && protocol != "udp") return fail(ErrorCode::Validation, "protocol must be tcp or udp");

    NormalizedFirewallRule out;
    out.protocol = protocol;
    size_t dash = spec.find('-');
    if (dash == std::string::npos) {
        auto port = readDecimal(spec);
        if (!port || *port < 1 || *port > 65535) return fail(ErrorCode::Validation, "invalid port");
        out.firstPort = out.lastPort = static_cast<int>(*port);
    } else {
        auto first = readDecimal(trim(std::string_view(spec).substr(0, dash)));
        auto last = readDecimal(trim(std::string_view(spec).substr(dash + 1)));
        if (!first || !last || *first < 1 || *last < *first || *last > 65535)
            return fail(ErrorCode::Validation, "invalid port range");
        out.firstPort = static_cast<int>(*first);
        out.lastPort = static_cast<int>(*last);
    }
    // A range keeps its dash even when both ends are equal ("80-80"), as typed.
    out.portSpec = dash == std::string::npos ? std::to_string(out.firstPort)
                                             : std::to_string(out.firstPort) + "-" + std::to_string(out.lastPort);
    return out;
}

std::optional<FirewallRuleSpec> parseFirewallRulePort(std::string_view text) {
    auto parts = splitOn(toLower(trim(text)), '/');
    if (parts.size() != 2) return std::nullopt;
    std::string spec = trim(parts[0]);
    std::string protocol = trim(parts[1]);
    if (spec.empty() || (protocol != "tcp" && protocol != "udp")) return std::nullopt;
    return FirewallRuleSpec{spec, protocol};
}

std::string firewallRuleKey(std::string_view protocol, std::string_view spec) {
    return toLower(trim(protocol)) + "/" + toLower(trim(spec));
}

int firewallPortSortValue(std::string_view spec) {
    std::string s = trim(spec);
    if (s.empty()) return 0;
    std::string_view head = s;
    if (size_t dash = head.find('-'); dash != std::string_view::npos) head = head.substr(0, dash);
    auto value = readDecimal(head);
    if (!value || *value > 2147483647) return 0;
    return static_cast<int>(*value);
}

// The scripts end with the change's own exit status: a failed add or
// removal must not hide behind a listing that succeeds.
std::string firewallAddRuleScript(FirewallBackend backend, const NormalizedFirewallRule& rule) {
    switch (backend) {
    case FirewallBackend::Ufw:
        return kSbinPath + ("ufw allow " + shellQuote(portWord(rule, ':') + "/" + rule.protocol)) +
               " || exit\nufw status || true\n";
    case FirewallBackend::Firewalld:
        return kSbinPath + ("firewall-cmd --permanent --add-port=" + shellQuote(portWord(rule, '-') + "/" + rule.protocol)) +
               " || exit\nfirewall-cmd --reload\n";
    case FirewallBackend::Unknown: break;
    }
    return "";
}

// After a removal the rule must be gone from the listing. ufw lists some
// rules in other forms that "delete allow PORT/PROTO" does not match (one
// limited to a source address, one for the port on both protocols); such
// a rule still lets the port through, so the removal fails and says so.
std::string firewallRemoveRuleScript(FirewallBackend backend, const NormalizedFirewallRule& rule) {
    switch (backend) {
    case FirewallBackend::Ufw: {
        std::string port = portWord(rule, ':');
        std::string spec = shellQuote(port + "/" + rule.protocol);
        // Deleting a rule that is not there succeeds ("Could not delete
        // non-existent rule"); any other failure ends the script.
        return kSbinPath + ("deleted=$(ufw --force delete allow " + spec) +
               " 2>&1) || { printf '%s\\n' \"$deleted\"; exit 1; }\n"
               "listed=$(ufw status 2>&1) || { printf '%s\\n' \"$listed\"; exit 1; }\n"
               "left=$(printf '%s\\n' \"$listed\" | awk -v rule=" + spec + " -v port=" + shellQuote(port) +
               " '$1 == rule || $1 == port')\n"
               "if [ -n \"$left\" ]; then\n"
               "\tprintf 'rule %s is still listed after the removal; ufw lists it in another form, remove that "
               "one by its number (ufw status numbered):\\n%s\\n' " + spec + " \"$left\"\n"
               "\texit 1\n"
               "fi\n"
               "printf '%s\\n' \"$listed\"\n";
    }
    case FirewallBackend::Firewalld: {
        std::string spec = shellQuote(portWord(rule, '-') + "/" + rule.protocol);
        return kSbinPath + ("firewall-cmd --permanent --remove-port=" + spec) +
               " || exit\n"
               "firewall-cmd --reload || exit\n"
               "if firewall-cmd --permanent --list-ports | tr ' ' '\\n' | grep -qxF -- " + spec + "; then\n"
               "\tprintf 'port %s is still open after the removal\\n' " + spec + "\n"
               "\texit 1\n"
               "fi\n";
    }
    case FirewallBackend::Unknown: break;
    }
    return "";
}

std::string firewallDetectScript() {
    return std::string(kSbinPath) +
           "if command -v ufw >/dev/null 2>&1; then echo ufw; exit 0; fi\n"
           "if command -v firewall-cmd >/dev/null 2>&1 && firewall-cmd --state >/dev/null 2>&1; then\n"
           "  echo firewalld; exit 0\n"
           "fi\n"
           "echo unknown\n";
}

std::optional<int> sshPortOfAddress(std::string_view networkAddress) {
    std::string addr = trim(networkAddress);
    if (addr.empty()) return std::nullopt;
    std::string_view rest = addr;
    if (rest.front() == '[') {
        size_t close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        rest = rest.substr(close + 1);
        if (rest.empty()) return 22;
        if (rest.front() != ':') return std::nullopt;
        rest.remove_prefix(1);
    } else {
        size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) return 22;
        if (rest.find(':') != colon) return 22;  // a bare IPv6 address
        rest = rest.substr(colon + 1);
    }
    auto port = readDecimal(rest);
    if (!port || *port < 1 || *port > 65535) return std::nullopt;
    return static_cast<int>(*port);
}

bool removingRuleMayCutConnection(std::string_view networkAddress, const FirewallRuleSpec& rule) {
    auto normalized = normalizeFirewallRuleSpec(rule);
    if (!normalized || normalized->protocol != "tcp") return false;
    auto port = sshPortOfAddress(networkAddress);
    if (!port) return true;
    return normalized->firstPort <= *port && *port <= normalized->lastPort;
}

}  // namespace vx
