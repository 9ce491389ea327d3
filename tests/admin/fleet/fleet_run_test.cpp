// Many probes at once: every server is reported once, as its probe ends,
// and one that does not end in time is reported at its deadline without
// holding up the others.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "admin/fleet/fleet_run.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

TEST(FleetRun, ReportsAsProbesEndAndTimesOutTheSilent) {
    std::vector<Server> servers;
    for (int i = 1; i <= 20; ++i) {
        Server s;
        s.id = i;
        s.host = "h" + std::to_string(i);
        servers.push_back(s);
    }
    std::atomic<bool> release{false};
    // Servers 5 and 6 never answer until the test lets them go; the others
    // answer after a delay that grows with their id.
    FleetProbeFn probe = [&](const Server& s) {
        if (s.id == 5 || s.id == 6) {
            while (!release) std::this_thread::sleep_for(5ms);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * s.id));
        }
        FleetReport r;
        r.reach = FleetReach::Answered;
        r.facts.hostname = s.host;
        return r;
    };
    std::vector<int64_t> order;
    std::vector<FleetReach> reach(servers.size());
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration lastAnswerAt{};
    {
        FleetRun run(servers, 1500ms, probe);
        run.collect([&](size_t i, const FleetReport& r) {
            order.push_back(servers[i].id);
            reach[i] = r.reach;
            if (r.reach == FleetReach::Answered) lastAnswerAt = std::chrono::steady_clock::now() - start;
        });
        release = true;
    }
    ASSERT_EQ(order.size(), servers.size());
    // The answering 18 came before the two silent ones, in their own pace.
    EXPECT_EQ(std::vector<int64_t>(order.end() - 2, order.end()), (std::vector<int64_t>{5, 6}));
    for (size_t i = 0; i < servers.size(); ++i)
        EXPECT_EQ(reach[i], servers[i].id == 5 || servers[i].id == 6 ? FleetReach::Unreachable : FleetReach::Answered);
    // Generous: the slowest answer takes 200 ms, the timeout 1.5 s.
    EXPECT_LT(lastAnswerAt, 1400ms) << "the silent servers held up the others";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(FleetRun, NoServersReportsNothing) {
    FleetRun run({}, 100ms, [](const Server&) { return FleetReport{}; });
    int calls = 0;
    run.collect([&](size_t, const FleetReport&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace vx
