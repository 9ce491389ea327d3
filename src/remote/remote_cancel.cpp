/*
 * Keeps weak references to open connections so that one call can close them, together with a flag
 * that turns new ones away until work is resumed.
 */
#include "remote/remote_cancel.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "remote/connection.h"

namespace vx {
namespace {

struct Registry {
    std::atomic<bool> cancelled{false};
    std::mutex mu;  // guards `live` only; never held while closing
    std::vector<std::weak_ptr<SshConnection>> live;
};

Registry& registry() {
    // Never destroyed: threads still ending at exit may reach it.
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

void cancelAllRemoteWork() {
    auto& r = registry();
    std::vector<std::weak_ptr<SshConnection>> all;
    {
        std::lock_guard lock(r.mu);
        // Set under the lock that trackConnection checks it under: a connection is either in the
        // swapped list or sees the flag, and is closed either way.
        r.cancelled = true;
        all.swap(r.live);
    }
    for (auto& weak : all)
        if (auto conn = weak.lock()) conn->close();
}

bool remoteWorkCancelled() { return registry().cancelled.load(); }

void resumeRemoteWork() { registry().cancelled = false; }

Error remoteWorkCancelledError() { return Error(ErrorCode::Cancelled, "cancelled: the application is closing"); }

void trackConnection(const std::shared_ptr<SshConnection>& conn) {
    auto& r = registry();
    {
        std::lock_guard lock(r.mu);
        if (!r.cancelled) {
            // Expired entries are cleared on each new connection, which keeps the list from
            // growing with finished ones.
            std::erase_if(r.live, [](const auto& weak) { return weak.expired(); });
            r.live.push_back(conn);
            return;
        }
    }
    conn->close();
}

}  // namespace vx
