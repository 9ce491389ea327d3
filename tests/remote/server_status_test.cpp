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
#include "remote/server_status.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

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
    probes.hostname = [](const Server&) { return std::string(); };
    probes.checkConnection = [](const Server&) -> Status { return fail(ErrorCode::Connect, "boom"); };
    auto st = computeServerState(serverAt(1, " h.example:2222 "), {}, false, probes);
    EXPECT_FALSE(st.connected);
    EXPECT_EQ(st.lastError, "boom");
    EXPECT_EQ(st.displayHost, "h.example:2222");
}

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
    previous.connected = false;
    EXPECT_FALSE(computeServerState(serverAt(1, "h"), previous, true, fake.probes()).connected);
}

// One server hangs in its check; the others' states arrive in time, the
// slow one keeps its previous state and is not checked twice at once.
TEST(ServerStateRefresher, SlowServerDoesNotHoldUpTheOthers) {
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
    previous[3].ping = "old";

    auto start = std::chrono::steady_clock::now();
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
    for (int i = 0; i < 200 && refresher.running() > 0; ++i) std::this_thread::sleep_for(5ms);
    next = refresher.refresh(servers, next, false, 1s);
    EXPECT_EQ(next[3].ping, "12ms");
}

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
        std::thread stopper([&] {
            std::this_thread::sleep_for(50ms);
            refresher.stop();
        });
        auto start = std::chrono::steady_clock::now();
        refresher.refresh({serverAt(1, "a")}, {}, false, 10s);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        stopper.join();
        EXPECT_EQ(refresher.running(), 1u);
        release = true;  // the refresher owns its check thread and joins it
    }
}

// A listening socket on loopback; its port.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 16);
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
    EXPECT_LT(std::stoi(ping), 900);
}

TEST(MeasureServerPing, ClosedPortOrBadHostGivesDash) {
    int port;
    {
        Listener l;
        port = l.port;
    }
    EXPECT_EQ(measureServerPing(serverAt(1, strprintf("127.0.0.1:%d", port))), "-");
    EXPECT_EQ(measureServerPing(serverAt(1, "")), "-");
}

TEST(ResolveServerIP, LiteralsNamesAndFailures) {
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
