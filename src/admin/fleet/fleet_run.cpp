/*
 * Runs one probe thread per server and gathers the reports on the caller's thread. Each thread
 * fills its own slot under the mutex and signals; collect waits for filled slots until one
 * deadline, fixed at construction and shared by all servers.
 */
#include "admin/fleet/fleet_run.h"

namespace vx {

FleetRun::FleetRun(std::vector<Server> servers, std::chrono::milliseconds timeout, FleetProbeFn probe)
    : servers_(std::move(servers)), deadline_(std::chrono::steady_clock::now() + timeout), timeout_(timeout) {
    // Sized before any thread starts, so no slot moves while workers write.
    shared_.done.resize(servers_.size());
    threads_.reserve(servers_.size());
    for (size_t i = 0; i < servers_.size(); ++i) {
        threads_.emplace_back([this, i, probe] {
            FleetReport report = probe(servers_[i]);
            {
                std::lock_guard lock(shared_.mu);
                shared_.done[i] = std::move(report);
            }
            shared_.cv.notify_all();
        });
    }
}

FleetRun::~FleetRun() {
    for (auto& t : threads_) t.join();
}

void FleetRun::collect(const std::function<void(size_t, const FleetReport&)>& onReport) {
    std::vector<bool> reported(servers_.size(), false);
    size_t left = servers_.size();
    while (left > 0) {
        std::vector<std::pair<size_t, FleetReport>> ready;
        {
            std::unique_lock lock(shared_.mu);
            auto anyNew = [&] {
                for (size_t i = 0; i < reported.size(); ++i)
                    if (!reported[i] && shared_.done[i]) return true;
                return false;
            };
            // False means the deadline passed with nothing new. If late reports are waiting by
            // then, this pass delivers them and the next one turns the rest into timeouts.
            const bool answered = shared_.cv.wait_until(lock, deadline_, anyNew);
            for (size_t i = 0; i < reported.size(); ++i) {
                if (reported[i]) continue;
                if (shared_.done[i]) ready.emplace_back(i, *shared_.done[i]);
                else if (!answered) ready.emplace_back(i, fleetTimeoutReport(timeout_));
            }
        }
        // The callback runs without the lock: it may print, or take long.
        for (auto& [i, report] : ready) {
            reported[i] = true;
            --left;
            onReport(i, report);
        }
    }
}

}  // namespace vx
