/*
 * Checks the sentence shown to the user when a server cannot be reached, first for a table of
 * written-down errors and then for errors from real dials. connectFailureReason combines an error
 * with the stored server record, and isConnectFailure says whether the error is about reaching the
 * server at all. Details such as the known_hosts line or the jump host exist only in the error's
 * message, so a change to the wording of those messages can change the sentence. What the message
 * lacks, such as the user name or the default port, has to come from the record.
 */
#include <gtest/gtest.h>

#include <string>

#include "remote/connect_failure_text.h"
#include "remote/tcp_connect.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

// Builds only the record that the sentence draws on; nothing connects to it. The user matters for
// "no usable SSH authentication is available", which names nobody and still has to become "Login
// failed for deploy". host may carry a port, as in "web:2222"; without one, 22 is expected.
Server serverAt(const std::string& host, const std::string& user = "deploy") {
    Server s;
    s.id = 7;
    s.host = host;
    s.username = user;
    return s;
}

}  // namespace

// The remote layer's errors as they reach a page (wrapped by the dial and
// the runner) and the sentence the page shows for them.
TEST(ConnectFailureText, PlainWordsForEachCause) {
    // host is the stored host field, with or without a port, and want is the exact sentence. Where
    // connectFailure is false, want is the error's own message unchanged. In the jump host cases
    // the failing hop replaces the stored server: a refusal at bastion:2201 gives port 2201, not
    // web's 22, and a refused login names ops, not deploy. "through jump host" marks the other
    // situation, where the hop was reached but could not open the channel to the next host.
    struct Case {
        const char* name;
        Error error;
        const char* host;
        const char* want;
        bool connectFailure;
    } cases[] = {
        {"refused, default port",
         Error(ErrorCode::Connect, "connect to deploy@web: dial tcp web:22: connect: Connection refused"), "web",
         "Connection refused on port 22", true},
        {"refused, port in the host field",
         Error(ErrorCode::Connect, "connect to deploy@web: dial tcp web:2222: connect: Connection refused"),
         "web:2222", "Connection refused on port 2222", true},
        {"tcp connect timed out", Error(ErrorCode::Timeout, "connect to deploy@10.1.2.3: dial tcp 10.1.2.3:22: i/o timeout"),
         "10.1.2.3", "No answer from 10.1.2.3 (timed out)", true},
        {"handshake timed out",
         Error(ErrorCode::Timeout, "connect to deploy@db: ssh handshake or authentication timed out"), "db:2200",
         "No answer from db (timed out)", true},
        {"unknown host name",
         Error(ErrorCode::Connect,
               "connect to deploy@no-such-host.invalid: dial tcp no-such-host.invalid:22: lookup "
               "no-such-host.invalid: Name or service not known"),
         "no-such-host.invalid", "Host name not found", true},
        {"resolver unreachable",
         Error(ErrorCode::Connect, "connect to deploy@web: dial tcp web:22: lookup web: Temporary failure in name resolution"),
         "web", "Host name not found", true},
        {"host key changed",
         Error(ErrorCode::HostKeyChanged,
               "connect to deploy@web: host key for web has changed (a different key is recorded in "
               "/root/.local/share/vexarin/known_hosts line 4); remove that line if the change is expected"),
         "web", "Host key has changed — see /root/.local/share/vexarin/known_hosts line 4", true},
        {"host key changed, place unknown", Error(ErrorCode::HostKeyChanged, "host key changed"), "web",
         "Host key has changed — see the known_hosts file", true},
        {"host key revoked",
         Error(ErrorCode::HostKeyRevoked, "host key for web is revoked (/k/known_hosts line 2, @revoked)"), "web",
         "Host key is revoked — see /k/known_hosts line 2", true},
        {"login refused",
         Error(ErrorCode::Auth, "connect to deploy@web: ssh: unable to authenticate, attempted methods [publickey, password]"),
         "web", "Login failed for deploy", true},
        {"nothing to log in with", Error(ErrorCode::Auth, "no usable SSH authentication is available"), "web",
         "Login failed for deploy", true},
        {"no route", Error(ErrorCode::Connect, "dial tcp 10.9.9.9:22: connect: No route to host"), "10.9.9.9",
         "No route to 10.9.9.9", true},
        {"handshake refused",
         Error(ErrorCode::Connect, "connect to deploy@web: ssh: handshake failed: kex error"), "web",
         "Cannot connect to web on port 22", true},
        {"connection lost", Error(ErrorCode::ConnectionLost, "use of closed network connection"), "web",
         "Connection to web was lost", true},
        {"not about reaching the server",
         Error(ErrorCode::Remote, "remote command failed: process exited with status 1: systemctl: not found"), "web",
         "remote command failed: process exited with status 1: systemctl: not found", false},
        {"store failure", Error(ErrorCode::Database, "store is closed"), "web", "store is closed", false},
        {"dead jump host names the hop, not the server",
         Error(ErrorCode::Connect,
               "connect to deploy@web: jump host ops@bastion:2201: dial tcp bastion:2201: connect: Connection refused"),
         "web", "Connection refused on port 2201 (jump host ops@bastion:2201)", true},
        {"jump host refuses the login",
         Error(ErrorCode::Auth,
               "connect to deploy@web: jump host ops@[fd00::1]:22: ssh: unable to authenticate, attempted methods "
               "[publickey]"),
         "web", "Login failed for ops (jump host ops@[fd00::1]:22)", true},
        {"inner hop of a chain, after the outer one",
         Error(ErrorCode::Timeout,
               "connect to deploy@web: jump host ops@inner:22: ssh handshake or authentication timed out"),
         "web", "No answer from inner (timed out) (jump host ops@inner:22)", true},
        {"jump host cannot reach the next host",
         Error(ErrorCode::Connect,
               "connect to deploy@web: jump host ops@bastion:22: open channel to 10.0.0.5:2222: Channel open failure"),
         "web", "Cannot connect to 10.0.0.5 on port 2222 (through jump host ops@bastion:22)", true},
        {"the server itself, reached through a jump host",
         Error(ErrorCode::HostKeyChanged, "connect to deploy@web: host key for web has changed"), "web",
         "Host key has changed — see the known_hosts file", true},
    };
    for (const auto& c : cases) {
        // Many cases share the host "web" and an error code, so the name is what tells a failed
        // one apart.
        SCOPED_TRACE(c.name);
        // The whole sentence is compared, so a missing or doubled jump host suffix fails as well.
        EXPECT_EQ(connectFailureReason(c.error, serverAt(c.host)), c.want);
        // Checked on its own because connectFailureReason returns a text for other errors too,
        // such as "store is closed"; the sentence alone does not tell a caller which kind it has.
        EXPECT_EQ(isConnectFailure(c.error), c.connectFailure);
    }
}

// The words must follow what the dialler really reports, not only the
// texts written down above.
TEST(ConnectFailureText, RealDialErrors) {
    // The port is known only at run time, so the expected sentence is built from it further down.
    test::RefusingLoopbackPort dead;
    // Used both as the address to dial and as the record's host field, so the error and the record
    // agree on the port.
    const std::string host = "127.0.0.1:" + std::to_string(dead.port());
    // The five seconds are only an upper limit. A refusal has to arrive as a refusal: a dial that
    // ran into the limit would be reported as a timeout and worded "No answer from".
    auto refused = tcpConnect(host, std::chrono::seconds(5));
    ASSERT_FALSE(refused);
    // This error comes straight from the dial, without the "connect to deploy@web:" prefix that
    // many table cases carry, so the cause has to be found without it.
    EXPECT_EQ(connectFailureReason(refused.error(), serverAt(host)),
              "Connection refused on port " + std::to_string(dead.port()));

    // The .invalid domain is reserved and never resolves in public DNS, so this fails at the name
    // lookup, before there is an address to connect to.
    auto unknown = tcpConnect("no-such-host.invalid:22", std::chrono::seconds(5));
    ASSERT_FALSE(unknown);
    // The record leaves out the port that was dialled; the sentence for an unknown name mentions
    // neither host nor port, so that makes no difference.
    EXPECT_EQ(connectFailureReason(unknown.error(), serverAt("no-such-host.invalid")), "Host name not found");
}

}  // namespace vx
