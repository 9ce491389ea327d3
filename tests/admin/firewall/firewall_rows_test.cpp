/*
 * Pins down the texts and the merging behind the firewall page, with plain values in and strings
 * or rows out, and neither widgets nor connections involved. Probe results of several servers
 * become one sorted row list with a status and a details line. The remaining texts cover
 * selection, confirmation, the SSH risk question and the report after a change. Expected strings
 * are compared in full almost everywhere, so a changed wording has to be changed here too.
 */
#include <gtest/gtest.h>

#include "admin/firewall/firewall_rows.h"

namespace vx {
namespace {

// The host may carry its SSH port, as in "b:2222"; the risk test depends on that form.
Server server(int64_t id, const char* user, const char* host) {
    Server s;
    s.id = id;
    s.username = user;
    s.host = host;
    return s;
}

// No process and zero counters, for tests where only port, spec and protocol matter.
FirewallPortActivity port(int p, const char* spec, const char* proto) { return {p, spec, proto, "-", 0, 0}; }

TEST(FirewallSelectionSummary, NoneOneMany) {
    EXPECT_EQ(firewallSelectionSummary({}), "No servers selected");
    EXPECT_EQ(firewallSelectionSummary({server(1, "root", "a")}), "root@a");
    EXPECT_EQ(firewallSelectionSummary({server(1, "root", "a"), server(2, "ann", "b:2222")}),
              "2 servers selected: root@a, ann@b:2222");
}

TEST(FirewallRowTexts, PortConnectionsAndRate) {
    FirewallPortActivity a{22, "22", "tcp", "sshd", 3, 1.25};
    EXPECT_EQ(firewallRowPortText(a), "22/TCP");
    EXPECT_EQ(firewallRowConnectionsText(a), "3 conn");
    EXPECT_EQ(firewallRowRateText(a), "1.2 KB/s");
    // Without a spec the port number stands in for it, both in the text and as the rule's spec.
    // With port 0 as well, the spec stays empty and there is no rule to name.
    FirewallPortActivity noSpec{443, "", "udp", "-", 0, 0};
    EXPECT_EQ(firewallRowPortText(noSpec), "443/UDP");
    EXPECT_EQ(firewallRowSpec(noSpec), "443");
    EXPECT_EQ(firewallRowSpec({0, "", "tcp", "-", 0, 0}), "");
    EXPECT_EQ(firewallRowSpec({8000, "8000-8100", "tcp", "-", 0, 0}), "8000-8100");
}

TEST(MergeFirewallResults, GroupsByServerAndCollectsMessagesAndErrors) {
    FirewallSnapshot a{FirewallBackend::Ufw, {port(443, "443", "tcp"), port(22, "22", "tcp")}, " ports found "};
    FirewallSnapshot b{FirewallBackend::Unknown, {port(22, "22", "udp"), port(22, "22", "tcp")}, ""};
    // Deliberately out of order: rows must come out by label, then port, then protocol, so ann's
    // 22 precedes her 443 and zed's tcp precedes his udp.
    std::vector<FirewallProbeResult> results = {
        {server(2, "zed", "b"), b},
        {server(3, "x", "down"), std::unexpected(Error(ErrorCode::Connect, "connect to x@down: timeout"))},
        {server(1, "ann", "a"), a},
    };
    auto merged = mergeFirewallResults(results, 3);
    ASSERT_EQ(merged.rows.size(), 4u);
    EXPECT_EQ(merged.rows[0].serverLabel, "ann@a");
    EXPECT_EQ(merged.rows[0].activity.port, 22);
    EXPECT_EQ(merged.rows[1].activity.port, 443);
    EXPECT_EQ(merged.rows[2].serverLabel, "zed@b");
    EXPECT_EQ(merged.rows[2].activity.protocol, "tcp");
    EXPECT_EQ(merged.rows[3].activity.protocol, "udp");
    EXPECT_EQ(merged.rows[3].serverId, 2);
    // Messages are trimmed and prefixed with the server label. The empty message of zed@b leaves
    // no trace, and errors follow all messages.
    EXPECT_EQ(merged.details, "ann@a: ports found  Errors: x@down: connect to x@down: timeout");
    // The 3 is the count passed in, so the failed server is included although it has no rows.
    EXPECT_EQ(merged.status, "4 open port row(s) across 3 server(s)");
    EXPECT_EQ(merged.errors, (std::vector<std::string>{"x@down: connect to x@down: timeout"}));
}

// With neither messages nor errors the details fall back to the page's initial text.
TEST(MergeFirewallResults, NothingFound) {
    auto merged = mergeFirewallResults({}, 2);
    EXPECT_TRUE(merged.rows.empty());
    EXPECT_EQ(merged.details, kFirewallInitialDetails);
    EXPECT_EQ(merged.status, "0 open port row(s) across 2 server(s)");
}

TEST(FirewallLoadStatus, NamesTheServersStillProbing) {
    EXPECT_EQ(firewallLoadStatus(5, 3, {}), "5 open port row(s) across 3 server(s)");
    EXPECT_EQ(firewallLoadStatus(5, 3, {"x@down", "y@slow"}),
              "5 open port row(s) across 3 server(s) (waiting for x@down, y@slow)");
}

// Spec and protocol are trimmed and the protocol is put in upper case. The label passed to the
// delete text is used only for a count of 1; with 2 it gives way to the number of servers.
TEST(FirewallConfirmTexts, OneServerOrAll) {
    EXPECT_EQ(firewallAddConfirmText({" 8000-8100 ", " udp "}, 3), "Add firewall rule 8000-8100/UDP to all 3 selected servers?");
    EXPECT_EQ(firewallDeleteConfirmText({"22", "tcp"}, "root@a", 1), "Remove firewall rule for 22/TCP on root@a?");
    EXPECT_EQ(firewallDeleteConfirmText({"22", "tcp"}, "root@a", 2),
              "Remove firewall rule for 22/TCP on all 2 selected servers?");
}

// A host without a port counts as SSH port 22. The range 2000-2300 covers 2222 and 2200 but not
// 22, so root@a is left out. A udp rule cannot carry SSH, and a spec that is no port gives no
// warning.
TEST(FirewallConnectionRiskText, NamesOnlyTheServersWhoseSshPortTheRuleCovers) {
    std::vector<Server> servers = {server(1, "root", "a"), server(2, "ann", "b:2222"), server(3, "bob", "c:2200")};
    EXPECT_FALSE(firewallConnectionRiskText(servers, {"80", "tcp"}));
    EXPECT_FALSE(firewallConnectionRiskText(servers, {"22", "udp"}));
    EXPECT_FALSE(firewallConnectionRiskText(servers, {"bad", "tcp"}));

    auto one = firewallConnectionRiskText(servers, {"22", "tcp"});
    ASSERT_TRUE(one);
    // rfind with start position 0 can match only at the very beginning, so this is a prefix check.
    EXPECT_EQ(one->rfind("The rule for 22/TCP may be what lets this app reach root@a (SSH port 22) over SSH.", 0), 0u)
        << *one;
    EXPECT_NE(one->find("Remove it anyway?"), std::string::npos);

    auto two = firewallConnectionRiskText(servers, {"2000-2300", "tcp"});
    ASSERT_TRUE(two);
    EXPECT_NE(two->find("reach ann@b:2222 (SSH port 2222), bob@c:2200 (SSH port 2200) over SSH"), std::string::npos)
        << *two;
}

TEST(FirewallChangeFailureText, FailuresThenWhereItWorked) {
    // The explicit return type makes the lambda yield a Status; an empty {} in the lists below is
    // a success.
    auto down = [](const char* msg) -> Status { return std::unexpected(Error(ErrorCode::Connect, msg)); };
    EXPECT_EQ(firewallChangeFailureText({{"a@1", {}}, {"b@2", {}}}), "");
    // The failure comes first although a@1 is listed before it; the successes are gathered in one
    // closing line, which is absent when no server succeeded.
    EXPECT_EQ(firewallChangeFailureText({{"a@1", {}}, {"x@down", down("connect refused")}, {"b@2", {}}}),
              "x@down: connect refused\nUpdated on: a@1, b@2");
    EXPECT_EQ(firewallChangeFailureText({{"x@down", down("timeout")}, {"y@down", down("refused")}}),
              "x@down: timeout\ny@down: refused");
}

}  // namespace
}  // namespace vx
