/*
 * Sleeps between reconnect attempts in a loop that checks stop, then wake, then the deadline, with
 * two flags under one mutex shared by the waiting and signalling threads.
 */
#include "remote/reconnect_wait.h"

#include <algorithm>

#include "remote/remote_cancel.h"

namespace vx {

ReconnectWait::ReconnectWait(std::function<bool()> cancelled)
    : cancelled_(cancelled ? std::move(cancelled) : std::function<bool()>(remoteWorkCancelled)) {}

ReconnectWait::Outcome ReconnectWait::wait(std::chrono::milliseconds delay) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + delay;
    std::unique_lock lock(mu_);
    while (true) {
        // Stop is tested first, so it beats a pending wake. The switch is called with mu_ held and
        // so must not call back into this object.
        if (stopped_ || cancelled_()) return Outcome::Stopped;
        if (woken_) {
            // One wait uses up the flag, so several wakes before it count as one.
            woken_ = false;
            return Outcome::Woken;
        }
        const auto now = Clock::now();
        if (now >= deadline) return Outcome::Elapsed;
        // The exit's switch has no way to notify us: look again each slice.
        cv_.wait_until(lock, std::min(deadline, now + kSlice));
    }
}

void ReconnectWait::wake() {
    {
        std::lock_guard lock(mu_);
        woken_ = true;
    }
    cv_.notify_all();
}

void ReconnectWait::stop() {
    {
        std::lock_guard lock(mu_);
        stopped_ = true;
    }
    cv_.notify_all();
}

void ReconnectWait::reset() {
    std::lock_guard lock(mu_);
    stopped_ = false;
    woken_ = false;
}

bool ReconnectWait::stopped() const {
    std::lock_guard lock(mu_);
    return stopped_ || cancelled_();
}

}  // namespace vx
