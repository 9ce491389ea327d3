// The connection-status watcher: triggers a refresh at once and then once
// per period until stopped. At most one refresh runs at a time; a trigger
// that arrives while one runs is dropped, not queued, so a refresh that
// outlasts the period simply skips ticks. To keep the period, each refresh
// is told when to end: a fifth of a period before the next tick. Plain C++.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vx {

class StatusWatcher {
public:
    using Clock = std::chrono::steady_clock;

    // `refresh` runs on the watcher's refresh thread, never on the caller's,
    // and is given the time by which it should have ended.
    explicit StatusWatcher(std::function<void(Clock::time_point endBy)> refresh);
    explicit StatusWatcher(std::function<void()> refresh);
    ~StatusWatcher();  // stop(); never from the watcher's own threads
    StatusWatcher(const StatusWatcher&) = delete;
    StatusWatcher& operator=(const StatusWatcher&) = delete;

    // Starts the ticker (once); the first refresh is triggered at once.
    void start(std::chrono::milliseconds period = std::chrono::seconds(1));

    // Starts a refresh unless one is running or the watcher is stopped.
    // Returns whether one was started. Any thread.
    bool trigger();

    // Ends the ticker and waits for the running refresh. The refresh body
    // should return promptly once stopping (see ServerStateRefresher::stop).
    // Idempotent.
    void stop();

    bool refreshRunning() const;

private:
    void tickLoop(std::chrono::milliseconds period);

    std::function<void(Clock::time_point)> refresh_;
    mutable std::mutex mu_;  // the fields below
    std::condition_variable cv_;
    std::chrono::milliseconds period_{1000};
    std::optional<Clock::time_point> nextTick_;  // while the ticker runs
    bool refreshQueued_ = false;
    bool stopped_ = false;
    std::thread refreshThread_;
    std::thread ticker_;
};

}  // namespace vx
