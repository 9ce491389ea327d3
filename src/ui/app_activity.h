// The process-wide count of background work in progress. Every load,
// probe, transfer and status refresh brackets itself with
// beginAppActivity(); the sidebar's activity lamp listens through the
// handler and blinks while the count is above zero. Plain C++: callable
// from any thread, the handler is always called after the lock is released.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vx {

using AppActivityHandler = std::function<void(bool active)>;

// Ends one activity; the body runs at most once however often it is called
// (copies share that once-flag).
class AppActivityEnd {
public:
    AppActivityEnd();
    void operator()() const;

private:
    struct Flag;
    std::shared_ptr<Flag> flag_;
};

// Registers (or, with an empty function, removes) the receiver and tells it
// the current state at once.
void setAppActivityHandler(AppActivityHandler handler);

// Counts one activity in; call the returned operation when it finishes,
// on success and on failure alike.
[[nodiscard]] AppActivityEnd beginAppActivity();

// The number of activities in progress (for tests and diagnostics).
int64_t appActivityCount();

// RAII form for code paths with many exits.
class AppActivityScope {
public:
    AppActivityScope() : end_(beginAppActivity()) {}
    ~AppActivityScope() { end_(); }
    AppActivityScope(const AppActivityScope&) = delete;
    AppActivityScope& operator=(const AppActivityScope&) = delete;

private:
    AppActivityEnd end_;
};

}  // namespace vx
