// Probes many servers at once for the CLI and the tests: one thread per
// server, each report handed to the caller's thread as it comes, and a
// server that has not answered within the timeout reported as such, so a
// dead server never holds up the others.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "admin/fleet/fleet_report.h"
#include "store/server.h"

namespace vx {

using FleetProbeFn = std::function<FleetReport(const Server&)>;

class FleetRun {
public:
    // Starts a thread per server at once.
    FleetRun(std::vector<Server> servers, std::chrono::milliseconds timeout, FleetProbeFn probe = probeFleetServer);
    // Joins every probe thread. Probes past their timeout may still wait
    // on a silent server: cancel the remote work first (remote_cancel.h)
    // so that they end at once.
    ~FleetRun();
    FleetRun(const FleetRun&) = delete;
    FleetRun& operator=(const FleetRun&) = delete;

    // Calls `onReport(index into the servers, report)` on this thread for
    // every server, in the order the reports come (an answer, or the
    // timeout report at the server's deadline), and returns after the last.
    void collect(const std::function<void(size_t, const FleetReport&)>& onReport);

private:
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        std::vector<std::optional<FleetReport>> done;
    };
    std::vector<Server> servers_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::milliseconds timeout_;
    Shared shared_;
    std::vector<std::thread> threads_;
};

}  // namespace vx
