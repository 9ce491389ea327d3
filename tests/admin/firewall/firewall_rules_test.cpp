/*
 * Checks the text side of firewall rules: a typed port and protocol become a normalized rule, and
 * a rule becomes a key, a sort number or a shell script. No script is run here; scripts are
 * compared as strings, so quoting, line order and exit handling are part of what is fixed. Many
 * tests walk a table of cases in one loop. The last ones judge how a dial address and a rule
 * together decide whether a removal may cut the SSH connection.
 */
#include <gtest/gtest.h>

#include "admin/firewall/firewall_rules.h"
#include "common/text.h"

namespace vx {
namespace {

// Each row sets exactly one of spec and error, and the loop picks its branch by testing spec for
// null.
struct NormalizeCase {
    const char* port;
    const char* protocol;
    const char* spec;   // expected spec, or nullptr on error
    const char* error;  // expected error text
};

TEST(NormalizeFirewallRuleSpec, AcceptsAndRejectsAsTyped) {
    // Rows also fix the order of the checks: an empty port with "icmp" reports the missing port,
    // not the protocol. A dash anywhere selects the range error, so "-10" is a bad range while
    // "+22" is a bad port. The twenty-digit number does not fit in 64 bits and must be refused,
    // not wrapped.
    const NormalizeCase cases[] = {
        {"22", "tcp", "22", nullptr},
        {" 022 ", "TCP", "22", nullptr},
        {"65535", "udp", "65535", nullptr},
        {"1", " Udp ", "1", nullptr},
        {"8000-8100", "tcp", "8000-8100", nullptr},
        {" 10 - 20 ", "tcp", "10-20", nullptr},
        {"80-80", "tcp", "80-80", nullptr},
        {"", "tcp", nullptr, "port or port range is required"},
        {"   ", "tcp", nullptr, "port or port range is required"},
        {"22", "icmp", nullptr, "protocol must be tcp or udp"},
        {"22", "", nullptr, "protocol must be tcp or udp"},
        {"", "icmp", nullptr, "port or port range is required"},
        {"0", "tcp", nullptr, "invalid port"},
        {"65536", "tcp", nullptr, "invalid port"},
        {"abc", "tcp", nullptr, "invalid port"},
        {"+22", "tcp", nullptr, "invalid port"},
        {"22;reboot", "tcp", nullptr, "invalid port"},
        {"99999999999999999999", "tcp", nullptr, "invalid port"},
        {"100-50", "tcp", nullptr, "invalid port range"},
        {"0-10", "tcp", nullptr, "invalid port range"},
        {"10-65536", "tcp", nullptr, "invalid port range"},
        {"10-", "tcp", nullptr, "invalid port range"},
        {"-10", "tcp", nullptr, "invalid port range"},
        {"1-2-3", "tcp", nullptr, "invalid port range"},
        {"a-b", "udp", nullptr, "invalid port range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + "/" + c.protocol);
        auto r = normalizeFirewallRuleSpec({c.port, c.protocol});
        if (c.spec) {
            // ASSERT ends the whole test at the first wrong row, because the lines below read
            // through r.
            ASSERT_TRUE(r) << r.error().what();
            EXPECT_EQ(r->portSpec, c.spec);
            // The expected protocol is worked out from the input, so " Udp " must come back as
            // "udp".
            EXPECT_EQ(r->protocol, toLower(trim(c.protocol)));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().what(), c.error);
            EXPECT_TRUE(r.error().is(ErrorCode::Validation));
        }
    }
}

// The ends are kept as numbers beside the text, so "8000-8100" gives 8000 and 8100 without parsing
// it again.
TEST(NormalizeFirewallRuleSpec, KeepsRangeEnds) {
    auto r = normalizeFirewallRuleSpec({"8000-8100", "tcp"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->firstPort, 8000);
    EXPECT_EQ(r->lastPort, 8100);
}

TEST(ParseFirewallRulePort, NeedsSpecAndProtocol) {
    struct Case {
        const char* text;
        bool ok;
        const char* spec;
        const char* protocol;
    } cases[] = {
        {"22/tcp", true, "22", "tcp"},
        {" 8000-8100/TCP ", true, "8000-8100", "tcp"},
        {"53 / udp", true, "53", "udp"},
        {"22", false, "", ""},
        {"openssh", false, "", ""},
        {"/tcp", false, "", ""},
        {"22/icmp", false, "", ""},
        {"22/tcp/x", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parseFirewallRulePort(c.text);
        ASSERT_EQ(r.has_value(), c.ok);
        // Rows with ok false carry empty strings only as fillers; they are not compared.
        if (c.ok) {
            EXPECT_EQ(r->portSpec, c.spec);
            EXPECT_EQ(r->protocol, c.protocol);
        }
    }
}

TEST(FirewallRuleKey, TrimsAndLowerCases) {
    // The key puts the protocol first, the reverse of the "22/tcp" form that parseFirewallRulePort
    // reads.
    EXPECT_EQ(firewallRuleKey(" TCP ", " 22 "), "tcp/22");
    EXPECT_EQ(firewallRuleKey("udp", "8000-8100"), "udp/8000-8100");
}

TEST(FirewallPortSortValue, FirstPortOrZero) {
    EXPECT_EQ(firewallPortSortValue("22"), 22);
    EXPECT_EQ(firewallPortSortValue(" 8000-8100 "), 8000);
    EXPECT_EQ(firewallPortSortValue(""), 0);
    EXPECT_EQ(firewallPortSortValue("abc"), 0);
    // The leading dash does not make 5 the first port: text without a usable first port gives 0.
    EXPECT_EQ(firewallPortSortValue("-5"), 0);
}

TEST(FirewallBackendText, NamesRoundTrip) {
    // The added space and newline imitate raw command output, which the reader has to trim before
    // matching the name.
    for (auto b : {FirewallBackend::Ufw, FirewallBackend::Firewalld, FirewallBackend::Unknown})
        EXPECT_EQ(firewallBackendFromText(std::string(" ") + firewallBackendName(b) + "\n"), b);
    EXPECT_EQ(firewallBackendFromText("none"), FirewallBackend::Unknown);
    EXPECT_EQ(firewallBackendFromText(""), FirewallBackend::Unknown);
}

TEST(FirewallRuleScripts, QuoteTheRuleAndUseEachToolsRangeForm) {
    auto one = *normalizeFirewallRuleSpec({"22", "tcp"});
    auto range = *normalizeFirewallRuleSpec({"8000-8100", "udp"});
    const std::string sbin = "PATH=\"$PATH:/usr/sbin:/sbin\"\nexport PATH\n";
    // The change's own failure ends the script ("|| exit").
    EXPECT_EQ(firewallAddRuleScript(FirewallBackend::Ufw, one), sbin + "ufw allow '22/tcp' || exit\nufw status || true\n");
    // ufw writes a range with a colon, 8000:8100, while the normalized spec and firewall-cmd use a
    // dash.
    EXPECT_EQ(firewallAddRuleScript(FirewallBackend::Ufw, range),
              sbin + "ufw allow '8000:8100/udp' || exit\nufw status || true\n");
    // rfind with position 0 tests for a prefix, so the rest of the removal script can change
    // without breaking this check.
    EXPECT_EQ(firewallRemoveRuleScript(FirewallBackend::Ufw, range).rfind(
                  sbin + "deleted=$(ufw --force delete allow '8000:8100/udp' 2>&1) || { printf '%s\\n' \"$deleted\"; "
                         "exit 1; }\n",
                  0),
              0u);
    // --permanent changes only the stored configuration, so the reload has to follow for the port
    // to open in the running firewall.
    EXPECT_EQ(firewallAddRuleScript(FirewallBackend::Firewalld, range),
              sbin + "firewall-cmd --permanent --add-port='8000-8100/udp' || exit\nfirewall-cmd --reload\n");
    EXPECT_EQ(firewallRemoveRuleScript(FirewallBackend::Firewalld, one).rfind(
                  sbin + "firewall-cmd --permanent --remove-port='22/tcp' || exit\nfirewall-cmd --reload || exit\n", 0),
              0u);
    EXPECT_EQ(firewallAddRuleScript(FirewallBackend::Unknown, one), "");
}

TEST(SshPortOfAddress, ReadsTheDialAddress) {
    struct Case {
        const char* address;
        // No value means the port cannot be told. An address without a port gives 22, and so does
        // a bare IPv6 address, whose last group must not be read as a port.
        std::optional<int> port;
    } cases[] = {
        {"example.org:22", 22}, {"10.0.0.1:2222", 2222}, {"[2001:db8::1]:2200", 2200}, {"[::1]", 22},
        {"example.org", 22},    {"2001:db8::1", 22},     {"host:ssh", std::nullopt}, {"host:0", std::nullopt},
        {"", std::nullopt},     {"[::1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(sshPortOfAddress(c.address), c.port);
    }
}

TEST(RemovingRuleMayCutConnection, OnlyTcpRulesCoveringTheSshPort) {
    struct Case {
        const char* address;
        const char* spec;
        const char* protocol;
        bool risky;
    } cases[] = {
        {"host:22", "22", "tcp", true},
        {"host:22", "22", "udp", false},
        {"host:22", "20-30", "TCP", true},
        {"host:22", "23-30", "tcp", false},
        {"host:2222", "22", "tcp", false},
        {"host:2222", "2000-3000", "tcp", true},
        {"[2001:db8::1]:2200", "2200", "tcp", true},
        {"host:ssh", "80", "tcp", true},  // port unknown: any TCP rule may be the one
        {"host:22", "abc", "tcp", false},  // never sent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.spec + "/" + c.protocol);
        // The rule goes in as typed, so "TCP" with 20-30 still counts as covering port 22, while
        // 23-30 misses it by one.
        EXPECT_EQ(removingRuleMayCutConnection(c.address, {c.spec, c.protocol}), c.risky);
    }
}

}  // namespace
}  // namespace vx
