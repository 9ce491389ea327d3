// Killing one process with root rights ("kill -9"). The PID is checked to
// be a positive integer before any script is built.
#pragma once

#include <string>
#include <string_view>

#include "admin/shared/remote_runner.h"
#include "common/error.h"

namespace vx {

// A positive decimal PID (surrounding blanks allowed, nothing else), or
// the error "invalid process id ...".
Result<int> parsePid(std::string_view text);

// "kill -9 'PID'\n"; fails for a PID that is not positive.
Result<std::string> buildKillScript(int pid);

// Runs the kill script elevated; only its error matters.
Status killProcess(RemoteRunner& runner, int pid);

}  // namespace vx
