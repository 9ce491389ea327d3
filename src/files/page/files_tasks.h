// Background tasks of the file pages. Transfers and searches can run for
// minutes, so they get a pool of their own instead of the process-wide
// one (sized by the core count), where they would hold up every page's
// loads. Each task holds an app activity while it runs.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace vx {

// Runs `work` on a pool thread inside an app activity.
void runFilesTask(std::function<void()> work);

// Queues `fn` onto the GUI thread; it runs only if `context` still exists
// then. Callable from any thread; `context` must have been taken (as a
// QPointer) on the GUI thread.
void postToGui(const QPointer<QObject>& context, std::function<void()> fn);

// Queues `fn` onto the GUI thread unconditionally.
void postToGui(std::function<void()> fn);

}  // namespace vx
