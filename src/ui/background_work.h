// The app's worker threads and the exit's wait for them.
//
// Page loads and short checks run on one pool; long and streamed runs
// (installs, task runs, updates, key set-ups) on another with a thread for
// each, so that however many of them run, page loads still get threads.
// The pools belong to the process and are never destroyed; the window's
// close sequence ends their work through finishBackgroundWork() before the
// store closes. Pages with pools of their own register them here so the
// exit waits for those too. Any thread.
#pragma once

#include <QThreadPool>

#include <chrono>
#include <functional>

namespace vx {

enum class WorkLane {
    Load,  // a page load, a probe: short, many at once
    Long,  // a run that lasts as long as the remote command does
};

QThreadPool& backgroundPool(WorkLane lane);

// Queues `task` on the lane's pool. Once the exit has begun the task is
// dropped (never run) and false comes back.
bool startBackgroundWork(WorkLane lane, std::function<void()> task);

// A pool of the caller's, never destroyed, that the exit waits for.
void registerBackgroundPool(QThreadPool* pool);

// The exit: refuses new work, cancels the running remote work (its
// connections close, dials give up), then waits up to `bound` for every
// pool to run dry. True when nothing runs any more.
bool finishBackgroundWork(std::chrono::milliseconds bound);
bool backgroundWorkFinishing();
// No task runs on any of the pools.
bool backgroundWorkIdle();

// Accepts work again (a new main window; tests that go on after an exit).
void openBackgroundWork();

}  // namespace vx
