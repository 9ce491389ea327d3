// The services page's remote operations for one stored server, over SSH.
// Each blocks until the remote work ends and must run off the UI thread;
// see the runner-taking functions for what each does and returns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/services/services.h"
#include "common/error.h"
#include "store/server.h"

namespace vx {

Result<std::vector<ServiceInfo>> loadServices(const Server& server);
Status runServiceAction(const Server& server, std::string_view action, std::string_view name);
Status toggleServiceEnabled(const Server& server, const ServiceInfo& service);
Result<std::string> readRemoteTextFile(const Server& server, std::string_view remotePath);
Result<std::string> readUnitFile(const Server& server, const ServiceInfo& service);
// Returns the backup path.
Result<std::string> writeRemoteServiceConfig(const Server& server, const ServiceInfo& service,
                                             std::string_view content);

}  // namespace vx
