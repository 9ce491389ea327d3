#include "app/status_watcher.h"

namespace vx {

StatusWatcher::StatusWatcher(std::function<void(Clock::time_point)> refresh) : refresh_(std::move(refresh)) {}

StatusWatcher::StatusWatcher(std::function<void()> refresh)
    : refresh_([refresh = std::move(refresh)](Clock::time_point) { refresh(); }) {}

StatusWatcher::~StatusWatcher() { stop(); }

void StatusWatcher::start(std::chrono::milliseconds period) {
    std::lock_guard lock(mu_);
    if (ticker_.joinable() || stopped_) return;
    period_ = period;
    ticker_ = std::thread([this, period] { tickLoop(period); });
}

void StatusWatcher::tickLoop(std::chrono::milliseconds period) {
    auto next = Clock::now();
    while (true) {
        next += period;
        {
            std::lock_guard lock(mu_);
            nextTick_ = next;
        }
        trigger();
        std::unique_lock lock(mu_);
        if (cv_.wait_until(lock, next, [this] { return stopped_; })) return;
        // After a long stall (suspend), tick from now instead of catching up.
        if (auto now = Clock::now(); now > next + period) next = now;
    }
}

bool StatusWatcher::trigger() {
    std::thread finished;
    {
        std::lock_guard lock(mu_);
        if (refreshQueued_ || stopped_) return false;
        refreshQueued_ = true;
        // A refresh still running at the next tick would make that tick
        // drop, doubling the period: it ends a little before.
        const auto endBy = nextTick_.value_or(Clock::now() + period_) - period_ / 5;
        // The previous refresh has cleared the flag as its last step, so
        // joining it below takes no time.
        finished = std::move(refreshThread_);
        refreshThread_ = std::thread([this, endBy] {
            refresh_(endBy);
            std::lock_guard lock(mu_);
            refreshQueued_ = false;
        });
    }
    if (finished.joinable()) finished.join();
    return true;
}

void StatusWatcher::stop() {
    std::thread ticker, refresh;
    {
        std::lock_guard lock(mu_);
        stopped_ = true;
        ticker = std::move(ticker_);
        refresh = std::move(refreshThread_);
    }
    cv_.notify_all();
    const auto self = std::this_thread::get_id();
    if (ticker.joinable() && ticker.get_id() != self) ticker.join();
    if (refresh.joinable() && refresh.get_id() != self) refresh.join();
    // Stopped from one of its own threads, which cannot join itself: it is
    // kept and joined by a later stop() from elsewhere (the destructor).
    std::lock_guard lock(mu_);
    if (ticker.joinable()) ticker_ = std::move(ticker);
    if (refresh.joinable()) refreshThread_ = std::move(refresh);
}

bool StatusWatcher::refreshRunning() const {
    std::lock_guard lock(mu_);
    return refreshQueued_;
}

}  // namespace vx
