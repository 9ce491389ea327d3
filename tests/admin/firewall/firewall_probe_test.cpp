#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "admin/firewall/firewall_probe.h"
#include "admin/support/local_shell.h"

namespace vx {
namespace {

// Takes the fields in the order of the aggregate. A process of "-" is what the parser reports when
// no name is known.
FirewallPortActivity row(int port, const char* spec, const char* proto, const char* process, int conns, double kb) {
    return {port, spec, proto, process, conns, kb};
}

// Holds no expected message or manager flag; the loop works those out from ports and output.
struct ParseCase {
    const char* name;
    const char* output;
    FirewallBackend backend;
    // In the parser's sort order, port first and then protocol, because the vectors are compared
    // element by element.
    std::vector<FirewallPortActivity> ports;
};

// Only a LISTEN line in the second sample or a RULE line makes a row; BYTES and CONN lines add
// figures to listeners and never open a port by themselves. That keeps the local ends of outgoing
// connections out of the table. Connections are taken from the second sample: one CONN line for
// port 22 in SNAP1 and two in SNAP2 give 2.
TEST(ParseFirewallSnapshot, MergesSamplesRulesAndConnections) {
    // Rates sum the BYTES lines of a port per sample, subtract and divide by 1024: (3072 + 0) -
    // (1000 + 24) = 2048 bytes, so 2.0. When the second sum is smaller, as with 9000 then 2048,
    // the second sum counts whole, again 2.0, so that no rate turns negative.
    const ParseCase cases[] = {
        {"one row for the IPv4 and IPv6 listener, last process wins",
         "BACKEND:none\nSNAP1\nSNAP2\nLISTEN|tcp|80|nginx\nLISTEN|tcp|80|nginx-v6\n", FirewallBackend::Unknown,
         {row(80, "80", "tcp", "nginx-v6", 0, 0)}},
        {"an empty process does not wipe a known one",
         "BACKEND:ufw\nSNAP2\nLISTEN|tcp|80|nginx\nLISTEN|tcp|80|\n", FirewallBackend::Ufw,
         {row(80, "80", "tcp", "nginx", 0, 0)}},
        {"rate is the difference of the two samples",
         "BACKEND:ufw\nSNAP1\nLISTEN|tcp|443|\nBYTES|tcp|443|1000\nBYTES|tcp|443|24\nSNAP2\nLISTEN|tcp|443|\nBYTES|tcp|443|3072\n"
         "BYTES|tcp|443|0\n",
         FirewallBackend::Ufw, {row(443, "443", "tcp", "-", 0, 2.0)}},
        {"a shrinking counter counts whole, never negative",
         "SNAP1\nLISTEN|tcp|443|\nBYTES|tcp|443|9000\nSNAP2\nLISTEN|tcp|443|\nBYTES|tcp|443|2048\n", FirewallBackend::Unknown,
         {row(443, "443", "tcp", "-", 0, 2.0)}},
        {"a counter only in sample 2 counts whole",
         "SNAP1\nSNAP2\nLISTEN|tcp|5000|\nBYTES|tcp|5000|1536\n", FirewallBackend::Unknown, {row(5000, "5000", "tcp", "-", 0, 1.5)}},
        {"a counter only in sample 1 is gone", "SNAP1\nLISTEN|tcp|80|nginx\nSNAP2\n", FirewallBackend::Unknown, {}},
        {"a ufw range rule without listener is its own row",
         "BACKEND:ufw\nRULE|8000-8100/tcp\nSNAP1\nSNAP2\n", FirewallBackend::Ufw,
         {row(8000, "8000-8100", "tcp", "-", 0, 0)}},
        {"a rule for a listening port adds nothing",
         "BACKEND:firewalld\nRULE|22/tcp\nSNAP1\nLISTEN|tcp|22|sshd\nCONN|22\nSNAP2\nLISTEN|tcp|22|sshd\nCONN|22\nCONN|22\n",
         FirewallBackend::Firewalld, {row(22, "22", "tcp", "sshd", 2, 0)}},
        {"a connection counts on tcp and udp counters of the port",
         "SNAP2\nLISTEN|tcp|22|sshd\nLISTEN|udp|22|odd\nCONN|22\n", FirewallBackend::Unknown,
         {row(22, "22", "tcp", "sshd", 1, 0), row(22, "22", "udp", "odd", 1, 0)}},
        {"a connection on a port without counter is not shown", "SNAP2\nCONN|9999\n", FirewallBackend::Unknown, {}},
        {"the local end of an outgoing connection is no open port",
         "SNAP1\nLISTEN|tcp|22|sshd\nBYTES|tcp|53606|100\nCONN|53606\nSNAP2\nLISTEN|tcp|22|sshd\nBYTES|tcp|53606|5000\n"
         "BYTES|tcp|58972|70\nCONN|53606\nCONN|58972\n",
         FirewallBackend::Unknown, {row(22, "22", "tcp", "sshd", 0, 0)}},
        {"a rule for a port with only outgoing traffic is a rule row",
         "BACKEND:ufw\nRULE|8080/tcp\nSNAP1\nSNAP2\nBYTES|tcp|8080|4096\n", FirewallBackend::Ufw,
         {row(8080, "8080", "tcp", "-", 0, 0)}},
        {"rules without protocol and unknown lines are skipped",
         "BACKEND:ufw\nRULE|openssh\nRULE|22\nRULE\nWHAT|1|2\nnoise\n|\nSNAP1\nSNAP2\n", FirewallBackend::Ufw, {}},
        {"an unreadable count adds nothing", "SNAP2\nLISTEN|tcp|80|\nBYTES|tcp|80|lots\nBYTES|tcp|80|2048\n", FirewallBackend::Unknown,
         {row(80, "80", "tcp", "-", 0, 2.0)}},
        {"rows sort by port, then protocol",
         "RULE|53/udp\nRULE|8000-8100/udp\nSNAP2\nLISTEN|udp|123|ntpd\nLISTEN|tcp|53|dnsmasq\nLISTEN|tcp|22|sshd\n",
         FirewallBackend::Unknown,
         {row(22, "22", "tcp", "sshd", 0, 0), row(53, "53", "tcp", "dnsmasq", 0, 0), row(53, "53", "udp", "-", 0, 0),
          row(123, "123", "udp", "ntpd", 0, 0), row(8000, "8000-8100", "udp", "-", 0, 0)}},
        {"CR LF and padding", "BACKEND:ufw\r\n  SNAP2 \r\n LISTEN|tcp|22|sshd \r\n", FirewallBackend::Ufw,
         {row(22, "22", "tcp", "sshd", 0, 0)}},
        {"no backend line", "SNAP2\nLISTEN|tcp|22|sshd\n", FirewallBackend::Unknown, {row(22, "22", "tcp", "sshd", 0, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto snap = parseFirewallSnapshot(c.output);
        EXPECT_EQ(snap.backend, c.backend);
        EXPECT_EQ(snap.ports, c.ports);
        // The message depends on whether rows came out, not on the backend.
        std::string message = c.ports.empty() ? kFirewallNoPortsMessage : kFirewallPortsMessage;
        // The manager notice goes in front of the port message. The parentheses join the space to
        // the std::string first, so the sum also works if the constant is a plain character array.
        if (std::string_view(c.output).starts_with("BACKEND:none")) message = kFirewallNoManagerMessage + (" " + message);
        EXPECT_EQ(snap.message, message);
        // The backend is Unknown both for "none" and for a missing line; this flag alone tells the
        // two apart.
        EXPECT_EQ(snap.noManager, std::string_view(c.output).starts_with("BACKEND:none"));
    }
}

// An ERROR line beats everything after it: the listener on port 22 yields no row, and the trimmed
// error text replaces the usual port message. The backend read before it is kept.
TEST(ParseFirewallSnapshot, ErrorLineIsTheMessage) {
    auto snap = parseFirewallSnapshot("BACKEND:firewalld\r\nERROR: ss command not found \r\nSNAP2\nLISTEN|tcp|22|x\n");
    EXPECT_EQ(snap.backend, FirewallBackend::Firewalld);
    EXPECT_TRUE(snap.ports.empty());
    EXPECT_EQ(snap.message, "ss command not found");
}

// Without a BACKEND line the message carries no notice about a missing manager.
TEST(ParseFirewallSnapshot, EmptyOutput) {
    auto snap = parseFirewallSnapshot("");
    EXPECT_EQ(snap.backend, FirewallBackend::Unknown);
    EXPECT_TRUE(snap.ports.empty());
    EXPECT_EQ(snap.message, kFirewallNoPortsMessage);
}

// A stand-in `ss` that prints captured outputs: `set` chooses the capture
// family, and each "-tinH" call takes the next numbered sample.
void writeFakeSs(const test::TempDir& bin, const std::string& set) {
    std::string fix = std::string(VX_FIREWALL_FIXTURES) + "/";
    bin.write("ss",
              "#!/bin/sh\n"
              "fix='" + fix + "'; set='" + set + "'; n_file='" + bin.file("ss.count") + "'\n"
              "case \"$*\" in\n"
              "  -ltnpH) cat \"$fix/ss-${set}ltnpH.txt\" ;;\n"
              "  -lunpH) cat \"$fix/ss-${set}lunpH.txt\" ;;\n"
              "  '-tinH state established') n=$(( $(cat \"$n_file\" 2>/dev/null || echo 0) + 1 )); echo $n >\"$n_file\"\n"
              "    cat \"$fix/ss-${set}tinH-$n.txt\" ;;\n"
              "  -tunH) cat \"$fix/ss-${set}tunH.txt\" ;;\n"
              "  *) echo \"fake ss: unexpected $*\" >&2; exit 1 ;;\n"
              "esac\n",
              true);
}

TEST(FirewallProbeScript, ReadsCapturedSsOutputAndUfwRules) {
    // The first folder holds the commands the script finds, the second the state files that the
    // shared doubles read through VX_DOUBLE_STATE_DIR.
    test::TempDir bin, state;
    writeFakeSs(bin, "");
    // A thin wrapper: exec hands the arguments and the exit code of the shared double straight
    // through.
    for (const char* tool : {"ufw"}) bin.write(tool, "#!/bin/sh\nexec '" + test::doublesPath() + "/" + tool + "' \"$@\"\n", true);
    // A rule bound to an interface is listed by its first word.
    state.write("ufw.rules", "22/tcp\n8000:8100/tcp\n53/udp\n53\n9100/tcp on eth0\n");
    state.write("ufw.active", "");
    auto run = test::runLocalScript(firewallProbeScript(), bin.path(), {"VX_DOUBLE_STATE_DIR=" + state.path()});
    // Stop here on failure, since the parser would turn broken output into an ordinary looking,
    // nearly empty snapshot.
    ASSERT_EQ(run.exitCode, 0) << run.output;

    auto snap = parseFirewallSnapshot(run.output);
    EXPECT_EQ(snap.backend, FirewallBackend::Ufw);
    // The rules show up in three ways: 8000:8100/tcp becomes a dashed range sorted by its first
    // port, 9100/tcp gets a row without process, and 22/tcp and 53/udp merge into their listeners.
    // The bare 53 has no protocol and adds nothing.
    const std::vector<FirewallPortActivity> expected = {
        row(22, "22", "tcp", "sshd", 0, 0),
        row(53, "53", "tcp", "systemd-resolve", 0, 0),
        row(53, "53", "udp", "systemd-resolve", 0, 0),
        row(68, "68", "udp", "-", 0, 0),  // a socket whose process ss does not show
        row(2024, "2024", "tcp", "-", 0, 0),
        row(6379, "6379", "tcp", "redis-server", 0, 0),
        row(8000, "8000-8100", "tcp", "-", 0, 0),
        row(9100, "9100", "tcp", "-", 0, 0),
        row(15353, "15353", "udp", "python3", 0, 0),
        row(18080, "18080", "tcp", "python3", 2, 64.0),  // 3080192 - 3014656 bytes acked
        row(18081, "18081", "tcp", "python3", 0, 0),
        // 40108 and 40200 are the local ends of outgoing connections: not open ports.
    };
    EXPECT_EQ(snap.ports, expected) << run.output;
}

// Same path with the "old-" captures and firewalld as the manager. The rate on port 22 adds two
// connections per sample: (43008 + 9216) - (40960 + 8192) = 3072 bytes, or 3.0.
TEST(FirewallProbeScript, ReadsOlderSsColumnsAndFirewalldPorts) {
    test::TempDir bin, state;
    writeFakeSs(bin, "old-");
    bin.write("firewall-cmd", "#!/bin/sh\nexec '" + test::doublesPath() + "/firewall-cmd' \"$@\"\n", true);
    state.write("firewalld.runtime", "8443/tcp\n60000-61000/udp\n");
    auto run = test::runLocalScript(firewallProbeScript(), bin.path(), {"VX_DOUBLE_STATE_DIR=" + state.path()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto snap = parseFirewallSnapshot(run.output);
    EXPECT_EQ(snap.backend, FirewallBackend::Firewalld);
    const std::vector<FirewallPortActivity> expected = {
        row(22, "22", "tcp", "sshd", 1, (43008 + 9216 - 40960 - 8192) / 1024.0),
        row(123, "123", "udp", "ntpd", 1, 0),
        row(8443, "8443", "tcp", "-", 0, 0),
        row(60000, "60000-61000", "udp", "-", 0, 0),
    };
    EXPECT_EQ(snap.ports, expected) << run.output;
}

// The rule listings of both managers as they print them: only allow rules
// with a protocol count; ufw's colon ranges, "(v6)" twins and interface
// suffixes fold into one spec each.
TEST(FirewallProbeScript, ReadsRuleListingsOfBothManagers) {
    struct Case {
        const char* name;
        const char* tool;
        const char* script;  // the stand-in for the tool; @FIX@ is the fixtures folder
        FirewallBackend backend;
        std::vector<FirewallPortActivity> rows;
    };
    const std::string fix = std::string(VX_FIREWALL_FIXTURES) + "/";
    const Case cases[] = {
        {"ufw status", "ufw", "cat '@FIX@ufw-status.txt'", FirewallBackend::Ufw,
         {row(0, "80,443", "tcp", "-", 0, 0), row(22, "22", "tcp", "-", 0, 0), row(5353, "5353", "udp", "-", 0, 0),
          row(8000, "8000-8100", "tcp", "-", 0, 0), row(9100, "9100", "tcp", "-", 0, 0),
          row(60000, "60000-61000", "udp", "-", 0, 0)}},
        {"firewall-cmd --list-ports", "firewall-cmd",
         "case \"$1\" in --state) echo running ;; --list-ports) cat '@FIX@firewall-cmd-list-ports.txt' ;; esac",
         FirewallBackend::Firewalld,
         {row(8443, "8443", "tcp", "-", 0, 0), row(9090, "9090", "tcp", "-", 0, 0),
          row(60000, "60000-61000", "udp", "-", 0, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the tool of one case is not there to be found in the
        // next.
        test::TempDir bin;
        bin.write("ss", "#!/bin/sh\nexit 0\n", true);  // no sockets: only the rules make rows
        std::string script = c.script;
        // 5 is the length of the marker. Each script has to contain it exactly once: only the
        // first is replaced, and with none find returns npos and replace throws.
        script.replace(script.find("@FIX@"), 5, fix);
        bin.write(c.tool, "#!/bin/sh\n" + script + "\n", true);
        auto run = test::runLocalScript(firewallProbeScript(), bin.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        auto snap = parseFirewallSnapshot(run.output);
        EXPECT_EQ(snap.backend, c.backend);
        EXPECT_EQ(snap.ports, c.rows) << run.output;
    }
}

// PATH is set by a line put in front of the script, so every lookup after it sees just the empty
// folder. The exit code is left unchecked; what counts is that the error reaches the message
// through the parser.
TEST(FirewallProbeScript, ReportsMissingSs) {
    test::TempDir bin;
    // Only the tools the script needs before it looks for ss.
    auto run = test::runLocalScript("PATH='" + bin.path() + "'\n" + firewallProbeScript());
    auto snap = parseFirewallSnapshot(run.output);
    EXPECT_EQ(snap.backend, FirewallBackend::Unknown);
    EXPECT_EQ(snap.message, "ss command not found");
    EXPECT_TRUE(snap.ports.empty());
}

// The real ss of this machine: a socket this test listens on shows up with
// this process's name and its established connection; the connecting
// socket's ephemeral port does not.
TEST(FirewallProbeScript, SeesALiveListenerOfThisMachine) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one at bind. That avoids clashes with
    // services already running here.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    // Reads the chosen port back into addr, which must happen before connect, because the client
    // uses the same structure as its target.
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    // Works on one thread before accept is called: the kernel completes the handshake and parks
    // the connection in the listen backlog.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);

    sockaddr_in clientAddr{};
    socklen_t clientLen = sizeof clientAddr;
    getsockname(client, reinterpret_cast<sockaddr*>(&clientAddr), &clientLen);
    const int clientPort = ntohs(clientAddr.sin_port);
    // All three sockets have to stay open while the script samples. The empty folder argument and
    // the explicit PATH lead to the system's own ss.
    auto run = test::runLocalScript(firewallProbeScript(), "", {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
    // Closed before the checks on the result, so a failing assert there leaves no socket open.
    close(accepted);
    close(client);
    close(listener);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto snap = parseFirewallSnapshot(run.output);
    // Points into snap.ports, so it is valid only as long as that vector is not changed.
    const FirewallPortActivity* mine = nullptr;
    for (const auto& p : snap.ports) {
        if (p.port == port && p.protocol == "tcp") mine = &p;
        EXPECT_NE(p.port, clientPort) << "the client's end of the connection is listed as an open port";
    }
    ASSERT_NE(mine, nullptr) << run.output;
    // Both ends of the connection are on this machine, but only the accepted end has the
    // listener's port as its local port. Counting the peer port too would give 2.
    EXPECT_EQ(mine->connections, 1);
    EXPECT_NE(mine->process, "-");  // ss shows our own process (comm, at most 15 characters)
    // Only the end is compared, because a machine without a firewall manager gets the notice in
    // front. The next line ties that prefix to the flag in both directions.
    EXPECT_TRUE(snap.message.ends_with(kFirewallPortsMessage)) << snap.message;
    EXPECT_EQ(snap.message.starts_with(kFirewallNoManagerMessage), snap.noManager);
}

}  // namespace
}  // namespace vx
