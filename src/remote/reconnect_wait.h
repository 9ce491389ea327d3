// The pause between two attempts to bring a shell back. The user's stop or
// close ends it for good, a sign that the link may be back (the network
// came up, the window was activated) ends it early, and the app's exit
// (remote work cancelled) ends it within one slice, so the exit never
// waits for a backoff. Plain C++; any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vx {

class ReconnectWait {
public:
    enum class Outcome {
        Elapsed,  // the delay passed
        Woken,    // wake() asked for an attempt now
        Stopped,  // stop(), or the exit began
    };
    // How often a wait looks at the exit switch.
    static constexpr std::chrono::milliseconds kSlice{50};

    // `cancelled` is the exit's switch (remoteWorkCancelled by default).
    explicit ReconnectWait(std::function<bool()> cancelled = {});

    // Waits up to `delay`. A wake() since the last wait counts: it returns
    // Woken at once.
    Outcome wait(std::chrono::milliseconds delay);
    void wake();
    // Every wait from now on returns Stopped, until reset().
    void stop();
    // A new round of attempts: not stopped, no wake pending.
    void reset();
    bool stopped() const;

private:
    std::function<bool()> cancelled_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool woken_ = false;
    bool stopped_ = false;
};

}  // namespace vx
