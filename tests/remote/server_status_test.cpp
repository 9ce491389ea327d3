// Status checks: one server's new state, the parallel refresher, the TCP
// ping and the address lookup (loopback only).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/text.h"
#include "remote/pool.h"
#include "remote/server_status.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// The host text goes in untouched, so spaces and a port written in it reach the code under test.
Server serverAt(int64_t id, std::string host) {
    Server s;
    s.id = id;
    s.host = std::move(host);
    s.username = "u";
    return s;
}

struct FakeProbes {
    std::atomic<int> checks{0}, hostnames{0};
    bool reachable = true;
    StatusProbes probes() {
        return StatusProbes{
            .checkConnection = [this](const Server&) -> Status {
                ++checks;
                if (reachable) return {};
                return fail(ErrorCode::Connect, "connect to u@h: refused");
            },
            .ping = [](const Server&) { return std::string("12ms"); },
            .resolveIP = [](const Server&) { return std::string("10.0.0.7"); },
            .hostname = [this](const Server&) {
                ++hostnames;
                return std::string("web-1");
            },
        };
    }
};

// The first state is handed back as the previous one for the second round. Its displayHost is
// already filled, so the name is not fetched again and the counter stays at 1.
TEST(ComputeServerState, ReachableServerGetsItsHostNameOnce) {
    FakeProbes fake;
    Server s = serverAt(1, " h.example ");
    auto first = computeServerState(s, {}, false, fake.probes());
    EXPECT_TRUE(first.connected);
    EXPECT_EQ(first.lastError, "");
    EXPECT_EQ(first.ping, "12ms");
    EXPECT_EQ(first.displayIP, "10.0.0.7");
    EXPECT_EQ(first.displayHost, "web-1");
    auto second = computeServerState(s, first, false, fake.probes());
    EXPECT_EQ(second.displayHost, "web-1");
    EXPECT_EQ(fake.hostnames, 1);
}

TEST(ComputeServerState, FailedCheckKeepsTheErrorAndFallsBackToTheHost) {
    FakeProbes fake;
    fake.reachable = true;
    auto probes = fake.probes();
    // With no name from the server, displayHost has to come from the record. The spaces around "
    // h.example:2222 " go and the port stays.
    probes.hostname = [](const Server&) { return std::string(); };
    probes.checkConnection = [](const Server&) -> Status { return fail(ErrorCode::Connect, "boom"); };
    auto st = computeServerState(serverAt(1, " h.example:2222 "), {}, false, probes);
    EXPECT_FALSE(st.connected);
    EXPECT_EQ(st.lastError, "boom");
    EXPECT_EQ(st.displayHost, "h.example:2222");
}

// The third argument skips the SSH check. Neither the check nor the host name probe may run then,
// so connected can come from the previous state alone and displayHost from the record's host.
TEST(ComputeServerState, SkippedCheckCarriesConnectedOverAndFetchesNothing) {
    FakeProbes fake;
    ServerConnectionState previous;
    previous.connected = true;
    auto st = computeServerState(serverAt(1, "h"), previous, true, fake.probes());
    EXPECT_TRUE(st.connected);
    EXPECT_EQ(st.lastError, "");
    EXPECT_EQ(st.displayHost, "h");
    EXPECT_EQ(fake.checks, 0);
    EXPECT_EQ(fake.hostnames, 0);
    // The same call with false shows that the value is copied, not set to true whenever the check
    // is skipped.
    previous.connected = false;
    EXPECT_FALSE(computeServerState(serverAt(1, "h"), previous, true, fake.probes()).connected);
}

// With the timed check, the ping of a server checked on an open connection
// is that check's round trip; no TCP connection of its own is made then.
TEST(ComputeServerState, PingIsTheCheckRoundTripOnAnOpenConnection) {
    using Timed = Result<std::optional<std::chrono::microseconds>>;
    // Round trips are cut down to whole milliseconds: 3900 µs reads "3ms" and 400 µs reads "0ms".
    // An empty optional means the check passed but had to dial and so has no round trip; that row
    // and the failed check take the "12ms" of the TCP ping, called once.
    const struct {
        const char* name;
        Timed check;
        bool connected;
        const char* ping;
        int tcpPings;
    } cases[] = {
        {"open connection", Timed(std::chrono::microseconds(3900)), true, "3ms", 0},
        {"under a millisecond", Timed(std::chrono::microseconds(400)), true, "0ms", 0},
        {"dialled first", Timed(std::optional<std::chrono::microseconds>()), true, "12ms", 1},
        {"check failed", Timed(fail(ErrorCode::Connect, "timed out")), false, "12ms", 1},
    };
    for (const auto& c : cases) {
        FakeProbes fake;
        std::atomic<int> tcpPings{0};
        auto probes = fake.probes();
        // Replaces the fake's ping with one that counts, since the test has to tell a TCP ping
        // that was not made from one whose answer was ignored.
        probes.ping = [&](const Server&) {
            ++tcpPings;
            return std::string("12ms");
        };
        probes.timedCheck = [&](const Server&) { return c.check; };
        auto st = computeServerState(serverAt(1, "h"), {}, false, probes);
        EXPECT_EQ(st.connected, c.connected) << c.name;
        EXPECT_EQ(st.ping, c.ping) << c.name;
        EXPECT_EQ(tcpPings, c.tcpPings) << c.name;
        // Once timedCheck is set it takes the place of checkConnection, so the fake's own counter
        // must stay at 0.
        EXPECT_EQ(fake.checks, 0) << c.name << ": the untimed check ran too";
        EXPECT_EQ(st.lastError, c.check ? "" : "timed out") << c.name;
    }
    // Skipped SSH checks keep the TCP ping.
    FakeProbes fake;
    auto probes = fake.probes();
    int timed = 0;
    // This check would give "1ms" if it ran, so the "12ms" below can only be the TCP ping.
    probes.timedCheck = [&](const Server&) -> Result<std::optional<std::chrono::microseconds>> {
        ++timed;
        return std::chrono::microseconds(1000);
    };
    EXPECT_EQ(computeServerState(serverAt(1, "h"), {}, true, probes).ping, "12ms");
    EXPECT_EQ(timed, 0);
}

// The real check on a throw-away sshd: the first one dials (no round trip
// to give), the next ones time the session's open on the pooled client,
// and the sshd sees one connection only.
TEST(TimeServerConnection, RoundTripOnThePooledClientAfterTheDial) {
    test::TempHome home;
    auto sshd = test::SshTestServer::start();
    ASSERT_TRUE(sshd) << sshd.error().what();
    const Server server = (*sshd)->userServer(4242);
    auto first = timeServerConnection(server);
    ASSERT_TRUE(first) << first.error().what();
    // The result has two levels: the outer one says whether the check worked, the inner one
    // whether there was a round trip to report. Having just dialled is a success with an empty
    // inner value.
    EXPECT_FALSE(first->has_value());
    for (int i = 0; i < 3; ++i) {
        auto next = timeServerConnection(server);
        ASSERT_TRUE(next) << next.error().what();
        ASSERT_TRUE(next->has_value());
        // The first star opens the result, the second the optional. Five seconds is a loose bound,
        // there to catch a wrong unit or clock rather than a slow machine.
        EXPECT_LT(**next, std::chrono::seconds(5));
    }
    auto state = computeServerState(server, {}, false, StatusProbes::real());
    EXPECT_TRUE(state.connected) << state.lastError;
    // A failed TCP ping reads "-", so the ending is enough to show that a time was measured.
    EXPECT_TRUE(state.ping.ends_with("ms")) << state.ping;
    sharedBackgroundSSH().invalidate(server);
    // Nothing pooled any more: the check dials again.
    auto again = timeServerConnection(server);
    ASSERT_TRUE(again) << again.error().what();
    EXPECT_FALSE(again->has_value());
    sharedBackgroundSSH().invalidate(server);
}

// One server hangs in its check; the others' states arrive in time, the
// slow one keeps its previous state and is not checked twice at once.
TEST(ServerStateRefresher, SlowServerDoesNotHoldUpTheOthers) {
    // The flag and counter are declared before the refresher because its check threads use them by
    // reference. Locals are destroyed in reverse order, so the refresher goes first.
    std::atomic<bool> release{false};
    std::atomic<int> slowChecks{0};
    FakeProbes fake;
    auto probes = fake.probes();
    probes.checkConnection = [&](const Server& s) -> Status {
        if (s.id == 3) {
            ++slowChecks;
            while (!release) std::this_thread::sleep_for(5ms);
        }
        return {};
    };
    ServerStateRefresher refresher(probes);
    std::vector<Server> servers{serverAt(1, "a"), serverAt(2, "b"), serverAt(3, "slow")};
    ServerStateMap previous;
    // A value the probes never give, so finding "old" later proves the state was carried over and
    // not computed.
    previous[3].ping = "old";

    auto start = std::chrono::steady_clock::now();
    // The last argument limits how long refresh waits for checks. After 300 ms it returns with
    // what has arrived and leaves the check of server 3 running, which is why one is still counted
    // below.
    auto next = refresher.refresh(servers, previous, false, 300ms);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 2s);
    ASSERT_TRUE(next.contains(1) && next.contains(2) && next.contains(3));
    EXPECT_TRUE(next[1].connected);
    EXPECT_EQ(next[3].ping, "old");
    EXPECT_EQ(refresher.running(), 1u);

    // A second refresh does not start the slow check again.
    next = refresher.refresh(servers, next, false, 50ms);
    EXPECT_EQ(slowChecks, 1);
    EXPECT_EQ(next[3].ping, "old");

    release = true;
    // Waits at most 200 times 5 ms, about one second, for the released check to end, so that the
    // next refresh does not meet it still running.
    for (int i = 0; i < 200 && refresher.running() > 0; ++i) std::this_thread::sleep_for(5ms);
    next = refresher.refresh(servers, next, false, 1s);
    EXPECT_EQ(next[3].ping, "12ms");
}

// The result is built from the list passed in, not from the previous map: server 9 was known
// before but is not listed, so it is gone.
TEST(ServerStateRefresher, DropsServersNoLongerListed) {
    FakeProbes fake;
    ServerStateRefresher refresher(fake.probes());
    ServerStateMap previous;
    previous[9].ping = "5ms";
    auto next = refresher.refresh({serverAt(1, "a")}, previous, false, 1s);
    EXPECT_EQ(next.size(), 1u);
    EXPECT_TRUE(next.contains(1));
}

TEST(ServerStateRefresher, StopWakesAWaitingRefresh) {
    std::atomic<bool> release{false};
    FakeProbes fake;
    auto probes = fake.probes();
    probes.checkConnection = [&](const Server&) -> Status {
        while (!release) std::this_thread::sleep_for(5ms);
        return {};
    };
    {
        ServerStateRefresher refresher(probes);
        // The stop comes after 50 ms, far inside the 10 s that refresh may wait. A return within 2
        // s therefore means the stop woke it.
        std::thread stopper([&] {
            std::this_thread::sleep_for(50ms);
            refresher.stop();
        });
        auto start = std::chrono::steady_clock::now();
        refresher.refresh({serverAt(1, "a")}, {}, false, 10s);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        stopper.join();
        // Stopping ends the wait but not the check itself, which still loops until release is set.
        // Without the next line the refresher's destructor would wait for that thread for ever.
        EXPECT_EQ(refresher.running(), 1u);
        release = true;  // the refresher owns its check thread and joins it
    }
}

// A listening socket on loopback; its port.
struct Listener {
    int fd = -1;
    int port = 0;
    // The port in the zeroed address is 0, so the kernel picks a free one and getsockname reads it
    // back. Nothing calls accept: the kernel completes connections to a listening socket by
    // itself, which is enough for a ping.
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 16);
        // Both input and output: it must hold the buffer's size before the call.
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
};

TEST(MeasureServerPing, ListeningPortGivesMilliseconds) {
    Listener l;
    std::string ping = measureServerPing(serverAt(1, strprintf("127.0.0.1:%d", l.port)));
    ASSERT_TRUE(ping.ends_with("ms")) << ping;
    // stoi stops at the first character that is no digit, so "0ms" gives 0 and the unit does no
    // harm.
    EXPECT_LT(std::stoi(ping), 900);
}

TEST(MeasureServerPing, ClosedPortOrBadHostGivesDash) {
    int port;
    {
        // The inner scope closes the listener, so the port was valid a moment ago and now has
        // nobody listening on it.
        Listener l;
        port = l.port;
    }
    EXPECT_EQ(measureServerPing(serverAt(1, strprintf("127.0.0.1:%d", port))), "-");
    EXPECT_EQ(measureServerPing(serverAt(1, "")), "-");
}

TEST(ResolveServerIP, LiteralsNamesAndFailures) {
    // Blank hosts give an empty result. A port and the brackets around an IPv6 address are taken
    // off, while the colons of a bare "::1" must not be read as the start of a port.
    const struct {
        const char* host;
        const char* want;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {" 10.1.2.3 ", "10.1.2.3"},
        {"10.1.2.3:2222", "10.1.2.3"},
        {"[::1]:22", "::1"},
        {"::1", "::1"},
        {"[::1]", "::1"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveServerIP(serverAt(1, c.host)), c.want) << c.host;
    // A name goes through the resolver (either loopback form is fine).
    std::string local = resolveServerIP(serverAt(1, "localhost:22"));
    EXPECT_TRUE(local == "127.0.0.1" || local == "::1") << local;
}

}  // namespace
}  // namespace vx
