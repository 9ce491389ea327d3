// The exit's switch for remote work. Closing the window must not wait for
// a command that never ends or a server that never answers, so every
// connection this process opens is known here: cancelAllRemoteWork()
// closes them all (blocked reads and writes on their channels fail at
// once) and makes dials under way, and all later ones, give up with
// ErrorCode::Cancelled. Plain C++; any thread.
#pragma once

#include <memory>

#include "common/error.h"

namespace vx {

class SshConnection;

void cancelAllRemoteWork();
bool remoteWorkCancelled();
// Accepts remote work again (a new main window; tests that go on after
// cancelling).
void resumeRemoteWork();

// "cancelled: the application is closing" (ErrorCode::Cancelled).
Error remoteWorkCancelledError();

// Called for every connection made; one made after the switch is closed
// at once.
void trackConnection(const std::shared_ptr<SshConnection>& conn);

}  // namespace vx
