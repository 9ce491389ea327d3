#include "ui/background_work.h"

#include <QDeadlineTimer>

#include <atomic>
#include <mutex>
#include <vector>

#include "common/logger.h"
#include "remote/remote_cancel.h"

namespace vx {
namespace {

// Page loads that wait on a silent server hold their thread until the SSH
// time-out, so the load pool is larger than the core count.
constexpr int kLoadThreads = 16;
// A thread per long run; more than anyone starts by hand.
constexpr int kLongThreads = 64;

struct Pools {
    QThreadPool loads;
    QThreadPool longRuns;
    std::atomic<bool> finishing{false};
    std::mutex mu;  // guards `all`
    std::vector<QThreadPool*> all{&loads, &longRuns};

    Pools() {
        loads.setMaxThreadCount(kLoadThreads);
        loads.setExpiryTimeout(30000);
        longRuns.setMaxThreadCount(kLongThreads);
        longRuns.setExpiryTimeout(30000);
    }
};

Pools& pools() {
    // Never destroyed: a pool's destructor waits for its tasks, and the
    // exit has already waited as long as it may.
    static Pools* p = new Pools;
    return *p;
}

}  // namespace

QThreadPool& backgroundPool(WorkLane lane) {
    return lane == WorkLane::Long ? pools().longRuns : pools().loads;
}

bool startBackgroundWork(WorkLane lane, std::function<void()> task) {
    if (pools().finishing) return false;
    backgroundPool(lane).start(std::move(task));
    return true;
}

void registerBackgroundPool(QThreadPool* pool) {
    auto& p = pools();
    std::lock_guard lock(p.mu);
    p.all.push_back(pool);
}

bool finishBackgroundWork(std::chrono::milliseconds bound) {
    auto& p = pools();
    p.finishing = true;
    cancelAllRemoteWork();
    std::vector<QThreadPool*> all;
    {
        std::lock_guard lock(p.mu);
        all = p.all;
    }
    QDeadlineTimer deadline(bound.count());
    bool idle = true;
    for (QThreadPool* pool : all) idle = pool->waitForDone(static_cast<int>(deadline.remainingTime())) && idle;
    if (!idle) appLogf("background work still running after %lld ms", static_cast<long long>(bound.count()));
    return idle;
}

bool backgroundWorkFinishing() { return pools().finishing; }

bool backgroundWorkIdle() {
    auto& p = pools();
    std::lock_guard lock(p.mu);
    for (QThreadPool* pool : p.all)
        if (pool->activeThreadCount() > 0) return false;
    return true;
}

void openBackgroundWork() {
    pools().finishing = false;
    resumeRemoteWork();
}

}  // namespace vx
