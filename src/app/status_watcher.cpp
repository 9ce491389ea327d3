#include "app/status_watcher.h"

namespace vx {

StatusWatcher::StatusWatcher(std::function<void()> refresh) : refresh_(std::move(refresh)) {}

StatusWatcher::~StatusWatcher() { stop(); }

void StatusWatcher::start(std::chrono::milliseconds period) {
    std::lock_guard lock(mu_);
    if (ticker_.joinable() || stopped_) return;
    ticker_ = std::thread([this, period] { tickLoop(period); });
}

void StatusWatcher::tickLoop(std::chrono::milliseconds period) {
    auto next = std::chrono::steady_clock::now();
    while (true) {
        trigger();
        next += period;
        std::unique_lock lock(mu_);
        if (cv_.wait_until(lock, next, [this] { return stopped_; })) return;
        // After a long stall (suspend), tick from now instead of catching up.
        if (auto now = std::chrono::steady_clock::now(); now > next + period) next = now;
    }
}

bool StatusWatcher::trigger() {
    std::thread finished;
    {
        std::lock_guard lock(mu_);
        if (refreshQueued_ || stopped_) return false;
        refreshQueued_ = true;
        // The previous refresh has cleared the flag as its last step, so
        // joining it below takes no time.
        finished = std::move(refreshThread_);
        refreshThread_ = std::thread([this] {
            refresh_();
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
