// The fleet probe keeps a server's pending-update count in the login
// user's ~/.cache/vexarin ("updates", "updates.lock" while a niced
// background recount runs, "updates.<pid>" while it writes). Tests and
// benchmarks that probe root and the test user over loopback leave these in
// the real homes of this machine; this removes them at the end, after
// waiting for a recount they started to finish, so none writes afterwards.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vx::test {

class UpdateCountCaches {
public:
    static constexpr std::chrono::seconds kRecountWait{90};

    // Notes which of the homes' cache folders exist already; those are
    // kept (only the probe's files in them go).
    UpdateCountCaches();
    // remove().
    ~UpdateCountCaches();
    UpdateCountCaches(const UpdateCountCaches&) = delete;
    UpdateCountCaches& operator=(const UpdateCountCaches&) = delete;

    // Waits up to kRecountWait for running recounts, then removes the
    // probe's files and the folders this object saw missing. Idempotent.
    void remove();

private:
    struct Home {
        std::string cache;      // ~/.cache
        bool madeCache = false;  // it did not exist at the start
        bool madeVexarin = false;
    };
    std::vector<Home> homes_;
};

}  // namespace vx::test
