/*
 * Keeps one process-wide count of running activities and tells a single handler whether it is
 * above zero. Each begin and each effective end is reported, not just the crossings of zero. The
 * handler is copied under the lock and called after its release, so it can read the count without
 * deadlocking.
 */
#include "ui/app_activity.h"

#include <atomic>
#include <mutex>

namespace vx {
namespace {

struct ActivityState {
    std::mutex mu;  // appActivityMu
    int64_t count = 0;
    AppActivityHandler handler;
};

ActivityState& state() {
    static ActivityState s;
    return s;
}

void endOne() {
    auto& s = state();
    AppActivityHandler handler;
    bool active;
    {
        std::lock_guard lock(s.mu);
        // With two running, the first end reports true (2 to 1) and the second false (1 to 0).
        if (s.count > 0) --s.count;
        handler = s.handler;
        active = s.count > 0;
    }
    if (handler) handler(active);
}

}  // namespace

struct AppActivityEnd::Flag {
    std::atomic<bool> done{false};
};

AppActivityEnd::AppActivityEnd() : flag_(std::make_shared<Flag>()) {}

void AppActivityEnd::operator()() const {
    // exchange() lets only the first call through, even when copies are called from several
    // threads at once.
    if (!flag_ || flag_->done.exchange(true)) return;
    endOne();
}

void setAppActivityHandler(AppActivityHandler handler) {
    auto& s = state();
    bool active;
    {
        std::lock_guard lock(s.mu);
        s.handler = handler;
        active = s.count > 0;
    }
    if (handler) handler(active);
}

AppActivityEnd beginAppActivity() {
    auto& s = state();
    AppActivityHandler handler;
    {
        std::lock_guard lock(s.mu);
        ++s.count;
        handler = s.handler;
    }
    if (handler) handler(true);
    return AppActivityEnd();
}

int64_t appActivityCount() {
    auto& s = state();
    std::lock_guard lock(s.mu);
    return s.count;
}

}  // namespace vx
