// Log files of one server over SSH, read with root rights. Blocking.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/logs/log_discovery.h"
#include "common/error.h"
#include "store/server.h"

namespace vx {

// The readable plain-text files of /var/log, newest first; the runner's
// error or the script's own ("/var/log not found").
Result<std::vector<LogFileInfo>> discoverRemoteLogFiles(const Server& server);

// The last `lines` lines (300 when `lines` <= 0) of `remotePath`.
Result<std::string> readRemoteLogTail(const Server& server, std::string_view remotePath, int lines);

}  // namespace vx
