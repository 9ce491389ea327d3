// The scheduler page's remote operations for one stored server, over SSH.
// Each blocks until the remote work ends and must run off the UI thread;
// see the runner-taking functions for what each does and returns.
#pragma once

#include "admin/cron/cron_load.h"
#include "admin/cron/cron_types.h"
#include "common/error.h"
#include "store/server.h"

namespace vx {

Result<CronLoadResult> loadCronEntries(const Server& server);
Status addCronEntry(const Server& server, const CronEntry& entry);
Status updateCronEntry(const Server& server, const CronEntry& loaded, const CronEntry& changed);
Status deleteCronEntry(const Server& server, const CronEntry& loaded);

}  // namespace vx
