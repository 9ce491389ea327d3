// The processes page's remote operations for one stored server, over SSH.
// Each blocks until the remote work ends and must run off the UI thread.
#pragma once

#include <vector>

#include "admin/processes/processes.h"
#include "common/error.h"
#include "store/server.h"

namespace vx {

Result<std::vector<ProcessInfo>> loadProcesses(const Server& server);
Status killProcess(const Server& server, int pid);

}  // namespace vx
