// Waiting helpers for widget tests that drive pages doing background work:
// the GUI event loop keeps running while a test waits, so queued results
// reach their widgets.
#pragma once

#include <functional>

namespace vx::test {

// Runs the event loop until `done` holds or `ms` pass; whether it held.
bool waitFor(const std::function<bool()>& done, int ms = 30000);

// Waits until every background task ended and its result was delivered.
// A finished action may start a reload from the GUI thread, so this waits
// again until nothing new starts. Fails the current test on a time-out.
void settleBackgroundWork(int ms = 60000);

}  // namespace vx::test
