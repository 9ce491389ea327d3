/*
 * Gives each scheduler operation that starts from a stored server an SSH runner of its own, which
 * lives for that one call, and hands the work and its result over to the overload taking a runner.
 */
#include "admin/cron/cron_remote.h"

#include "admin/cron/cron_edit.h"
#include "admin/shared/ssh_runner.h"

namespace vx {

Result<CronLoadResult> loadCronEntries(const Server& server) {
    SshRunner runner(server);
    return loadCronEntries(server, runner);
}

Status addCronEntry(const Server& server, const CronEntry& entry) {
    SshRunner runner(server);
    return addCronEntry(runner, entry);
}

Status updateCronEntry(const Server& server, const CronEntry& loaded, const CronEntry& changed) {
    SshRunner runner(server);
    return updateCronEntry(runner, loaded, changed);
}

Status deleteCronEntry(const Server& server, const CronEntry& loaded) {
    SshRunner runner(server);
    return deleteCronEntry(runner, loaded);
}

}  // namespace vx
