// The remote operations of the services, scheduler and processes pages for
// one stored server, over SSH. Each blocks until the remote work ends and
// must run off the UI thread; see the runner-taking functions for what
// each does and returns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/cron_load.h"
#include "admin/cron_types.h"
#include "admin/processes.h"
#include "admin/services.h"
#include "common/error.h"
#include "store/server.h"

namespace vx {

Result<std::vector<ServiceInfo>> loadServices(const Server& server);
Status runServiceAction(const Server& server, std::string_view action, std::string_view name);
Status toggleServiceEnabled(const Server& server, const ServiceInfo& service);
Result<std::string> readRemoteTextFile(const Server& server, std::string_view remotePath);
// Returns the backup path.
Result<std::string> writeRemoteServiceConfig(const Server& server, const ServiceInfo& service,
                                             std::string_view content);

Result<CronLoadResult> loadCronEntries(const Server& server);
Status addCronEntry(const Server& server, const CronEntry& entry);
Status updateCronEntry(const Server& server, const CronEntry& loaded, const CronEntry& changed);
Status deleteCronEntry(const Server& server, const CronEntry& loaded);

Result<std::vector<ProcessInfo>> loadProcesses(const Server& server);
Status killProcess(const Server& server, int pid);

}  // namespace vx
