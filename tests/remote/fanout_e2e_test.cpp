// Fan-out runs against a fleet of throw-away sshds on loopback: 22 live
// endpoints (two sshd processes, eleven loopback addresses each), plus
// ports that refuse connections and ports that accept and never speak.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "remote/fanout.h"
#include "remote/fanout_groups.h"
#include "remote/fanout_report.h"
#include "remote/pool.h"
#include "support/ssh_test_fleet.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Home and fleet are static, so the tests of this suite share one set of sshds instead of starting
// their own. Tests must therefore leave the endpoints as they found them, and change only their
// own copies of the Server records.
class FanOutFleet : public ::testing::Test {
protected:
    // The home is made before the fleet starts and outlives it. release() gives up the smart
    // pointer's ownership, so from here on TearDownTestSuite has to delete the fleet.
    static void SetUpTestSuite() {
        home_ = new test::TempHome();
        auto fleet = test::SshTestFleet::start(2, 11);
        ASSERT_TRUE(fleet) << fleet.error().what();
        fleet_ = fleet->release();
    }
    static void TearDownTestSuite() {
        delete fleet_;
        fleet_ = nullptr;
        delete home_;
        home_ = nullptr;
    }

    // The live endpoints, named web1..webN: root with the fixture's key,
    // or the test user with its password. Password logins go through PAM's
    // slow password hash, which makes many at once crawl on a loaded
    // machine; key logins do not.
    static std::vector<Server> liveServers(size_t n = 22, bool testUser = false) {
        // Ids and names count from 1 while results are indexed from 0: index 6 is "web7" with id
        // 7. Asking for more servers than the fleet has yields a shorter list, not an error.
        std::vector<Server> out;
        for (size_t i = 0; i < n && i < fleet_->size(); ++i) {
            Server s = testUser ? fleet_->userServer(i) : fleet_->rootServer(i);
            s.id = static_cast<int64_t>(i + 1);
            s.friendlyName = "web" + std::to_string(i + 1);
            out.push_back(s);
        }
        return out;
    }
    static Server deadServer(int64_t id, int port, const std::string& name) {
        // Starts from a working login and replaces only the address, so a failure can come from
        // the port alone and not from bad credentials.
        Server s = fleet_->userServer(0);
        s.id = id;
        s.friendlyName = name;
        s.host = "127.0.0.1:" + std::to_string(port);
        return s;
    }

    static test::TempHome* home_;
    static test::SshTestFleet* fleet_;
};
test::TempHome* FanOutFleet::home_ = nullptr;
test::SshTestFleet* FanOutFleet::fleet_ = nullptr;

// Prints "same", except on the endpoints named in `odd`, which print
// "odd" and exit 3 (each endpoint knows its address from $SSH_CONNECTION).
std::string commandWithOddOnes(const std::vector<std::string>& oddIps) {
    std::string pattern;
    for (const auto& ip : oddIps) pattern += (pattern.empty() ? "" : "|") + std::string("*\" ") + ip + " \"*";
    return "case \"$SSH_CONNECTION\" in " + pattern + ") echo odd; exit 3;; esac; echo same";
}

TEST_F(FanOutFleet, ExitStatusesGroupsAndDeadServersWithoutDelay) {
    test::RefusingLoopbackPort refusing1, refusing2;
    test::SilentLoopbackPort silent1, silent2;
    // Indexes 0 to 21 are live; 22 and 24 refuse connections; 23 and 25 accept them and stay
    // silent. The checks below rely on this order.
    auto servers = liveServers();
    servers.push_back(deadServer(101, refusing1.port(), "refused1"));
    servers.push_back(deadServer(102, silent1.port(), "silent1"));
    servers.push_back(deadServer(103, refusing2.port(), "refused2"));
    servers.push_back(deadServer(104, silent2.port(), "silent2"));
    ASSERT_GE(servers.size(), 26u);

    const auto timeout = 15s;
    std::mutex mu;
    std::map<size_t, Clock::duration> finishedAt;
    const auto begin = Clock::now();
    FanOutEvents events;
    events.finished = [&](size_t i, const FanOutResult&) {
        // The map is shared by the callbacks of all servers, which may come from different
        // threads.
        std::lock_guard lock(mu);
        finishedAt[i] = Clock::now() - begin;
    };
    FanOutJob job{.title = "probe", .command = commandWithOddOnes({fleet_->ip(6)})};
    auto results = runFanOut(servers, job, FanOutOptions{.timeout = timeout}, events);
    const auto total = Clock::now() - begin;

    ASSERT_EQ(results.size(), servers.size());
    for (size_t i = 0; i < 22; ++i) {
        SCOPED_TRACE(servers[i].friendlyName + " " + results[i].error);
        EXPECT_EQ(results[i].state, FanOutState::Exited);
        EXPECT_TRUE(results[i].reached);
        // A non-zero exit is still a completed run: the state stays Exited and only exitStatus
        // tells it apart.
        EXPECT_EQ(results[i].exitStatus, i == 6 ? 3 : 0);
        EXPECT_EQ(results[i].output, i == 6 ? "odd\n" : "same\n");
        EXPECT_EQ(results[i].server.id, servers[i].id) << "results keep the order of the servers";
    }
    for (size_t i : {22u, 24u}) {
        EXPECT_EQ(results[i].state, FanOutState::ConnectFailed) << results[i].error;
        EXPECT_FALSE(results[i].reached);
        EXPECT_NE(results[i].error.find("Connection refused"), std::string::npos) << results[i].error;
    }
    for (size_t i : {23u, 25u}) {
        EXPECT_EQ(results[i].state, FanOutState::TimedOut) << results[i].error;
        EXPECT_FALSE(results[i].reached);
        // The 100ms allow for small timing differences: a silent server has to use up nearly the
        // whole limit, here at least 14.9s.
        EXPECT_GE(results[i].duration, timeout - 100ms);
    }
    // A silent server holds only its own task: every live server is done
    // well before the silent ones give up, and the run ends with them.
    for (size_t i = 0; i < 22; ++i) EXPECT_LT(finishedAt[i], finishedAt[23]) << servers[i].friendlyName;
    // The silent servers must wait side by side: one after the other they would need 30s, well
    // past the 21s allowed here.
    EXPECT_LT(total, timeout + 6s);

    FanOutSummary summary = summariseFanOut(results);
    // The 26 results fall into four groups: 21 with the same output, one with exit 3, two that
    // failed to connect and two that timed out. Only the order of the first is checked; the other
    // titles are searched for.
    ASSERT_EQ(summary.groups.size(), 4u);
    EXPECT_EQ(fanOutGroupTitle(summary.groups[0]), "21 servers: same output (exit 0)");
    ASSERT_TRUE(summary.majority.has_value());
    EXPECT_EQ(*summary.majority, 0u);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(summary.differs(i), i == 6 || i >= 22) << servers[i].friendlyName;
    std::vector<std::string> titles;
    for (const auto& g : summary.groups) titles.push_back(fanOutGroupTitle(g));
    EXPECT_NE(std::find(titles.begin(), titles.end(), "2 servers: failed to connect"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "2 servers: timed out"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "1 server: exit 3"), titles.end());
    // Servers that could not be reached decide the status of the run, so 255 wins over the 1 that
    // the exit 3 alone would give.
    EXPECT_EQ(fanOutExitStatus(results), 255);
}

TEST_F(FanOutFleet, ScriptsElevationAndTheirExitStatus) {
    auto servers = liveServers(4, true);
    servers[3].password.clear();  // no password: elevation is refused before any dial
    FanOutJob job{.title = "whoami", .command = "id -un", .elevated = true};
    auto results = runFanOut(servers, job, FanOutOptions{});
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].state, FanOutState::Exited) << results[i].error << results[i].output;
        EXPECT_EQ(results[i].output, "root\n");
        // The password travels on the same standard input as the script, so this makes sure that
        // none of it is echoed into the output.
        EXPECT_EQ(results[i].output.find(servers[i].password), std::string::npos);
    }
    EXPECT_EQ(results[3].state, FanOutState::Failed);
    EXPECT_FALSE(results[3].reached);
    EXPECT_EQ(results[3].error, "password is required to run elevated commands");
    // Not reached, yet 1 and not 255: the refusal is a failure of the job, not of the connection.
    EXPECT_EQ(fanOutExitStatus(results), 1);

    // A script goes to "sh" on standard input, line by line.
    FanOutJob script{.title = "two lines", .script = "echo one\necho two >&2\nexit 4\n"};
    results = runFanOut(liveServers(3, true), script, FanOutOptions{});
    for (const auto& r : results) {
        EXPECT_EQ(r.state, FanOutState::Exited);
        EXPECT_EQ(r.exitStatus, 4);
        // Both streams end up in one output, but their relative order is not fixed, so each line
        // is looked for separately.
        EXPECT_NE(r.output.find("one\n"), std::string::npos);
        EXPECT_NE(r.output.find("two\n"), std::string::npos);
    }
    EXPECT_EQ(fanOutExitStatus(results), 1);
    EXPECT_EQ(fanOutExitStatus(runFanOut(liveServers(2), FanOutJob{.command = "true"}, {})), 0);
}

TEST_F(FanOutFleet, TimeLimitCoversTheRunAndParallelismIsBounded) {
    // A command that outlives the limit: cut off, reported as timed out
    // after a connection was made.
    auto results = runFanOut(liveServers(2), FanOutJob{.command = "echo started; sleep 60"},
                             FanOutOptions{.timeout = 5s});
    // Output received before the cut is kept. The 15s bound leaves room for a slow login and
    // shutdown while staying far below the 60s sleep.
    for (const auto& r : results) {
        EXPECT_EQ(r.state, FanOutState::TimedOut) << r.error;
        EXPECT_TRUE(r.reached);
        EXPECT_EQ(r.output, "started\n");
        EXPECT_LT(r.duration, 15s);
    }
    // These servers were reached before time ran out, so the status is 1; a time-out before
    // connecting would give 255.
    EXPECT_EQ(fanOutExitStatus(results), 1);

    std::atomic<int> running{0}, most{0};
    FanOutEvents events;
    events.started = [&](size_t, const FanOutResult&) { most = std::max(most.load(), ++running); };
    events.finished = [&](size_t, const FanOutResult&) { --running; };
    // Seven servers share three slots, so some must wait, and the sleep holds each slot long
    // enough for the runs to overlap.
    results = runFanOut(liveServers(7), FanOutJob{.command = "sleep 0.3"}, FanOutOptions{.parallel = 3}, events);
    EXPECT_EQ(most.load(), 3);
    for (const auto& r : results) EXPECT_EQ(r.state, FanOutState::Exited) << r.error;
}

TEST_F(FanOutFleet, OutputArrivesWhileTheCommandRuns) {
    // The first line is seen while the server still runs; the chunks add
    // up to the kept output, the limit's note included.
    std::mutex mu;
    std::map<size_t, std::string> streamed;
    std::map<size_t, bool> firstSeenRunning;
    std::map<size_t, bool> done;
    FanOutEvents events;
    events.output = [&](size_t i, std::string_view chunk) {
        std::lock_guard lock(mu);
        streamed[i] += chunk;
        // The test looks at the text gathered so far, not at the chunk, because "first\n" may
        // arrive in pieces. done[i] starts out false when the map creates it.
        if (streamed[i].starts_with("first\n") && !done[i]) firstSeenRunning[i] = true;
    };
    events.finished = [&](size_t i, const FanOutResult&) {
        std::lock_guard lock(mu);
        done[i] = true;
    };
    auto results = runFanOut(liveServers(3), FanOutJob{.command = "echo first; sleep 1; echo second"}, {}, events);
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].output, "first\nsecond\n");
        EXPECT_EQ(streamed[i], results[i].output);
        EXPECT_TRUE(firstSeenRunning[i]) << i;
    }

    // The same callbacks serve the second run, which appends under index 0 again, so the text of
    // the first run has to go.
    streamed.clear();
    results = runFanOut(liveServers(1), FanOutJob{.command = "seq 1 100000"}, FanOutOptions{.outputLimit = 1000}, events);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0].output.find("[output cut at 1000 bytes]"), std::string::npos);
    // The note about the cut must be streamed too, otherwise someone following the chunks would
    // see less than the final result holds.
    EXPECT_EQ(streamed[0], results[0].output);
}

TEST_F(FanOutFleet, CancelStopsRunningAndWaitingServers) {
    FanOutCancel cancel;
    std::atomic<int> started{0};
    FanOutEvents events;
    events.started = [&](size_t, const FanOutResult&) { ++started; };
    std::vector<FanOutResult> results;
    auto begin = Clock::now();
    // runFanOut blocks until the run is over, so it gets its own thread and this one can cancel.
    // results is written over there and may be read only after join().
    std::thread run([&] {
        results = runFanOut(liveServers(6), FanOutJob{.command = "echo up; sleep 60"},
                            FanOutOptions{.parallel = 4, .timeout = 120s}, events, &cancel);
    });
    while (started < 4 && Clock::now() - begin < 30s) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);  // let the commands start
    cancel.cancel();
    run.join();
    // Neither the 60s sleep nor the 120s limit can have ended the run within this time, so the
    // cancel did.
    EXPECT_LT(Clock::now() - begin, 60s);
    ASSERT_EQ(results.size(), 6u);
    for (const auto& r : results) EXPECT_EQ(r.state, FanOutState::Cancelled) << r.error;
    // With four slots, index 4 is the first server left waiting. It ends as Cancelled like the
    // running ones, and only the error text tells them apart.
    EXPECT_EQ(results[4].error, "cancelled before it started");
}

}  // namespace
}  // namespace vx
