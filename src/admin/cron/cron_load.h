// Loading the cron jobs of a server: the user-crontab probe (as the login
// user) and, when the login allows root rights, the system-file probe;
// writable marks, source keys, ordering and the details text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/cron/cron_types.h"
#include "admin/shared/remote_runner.h"
#include "common/error.h"
#include "store/server.h"

namespace vx {

struct CronLoadResult {
    std::vector<CronSource> sources;
    std::vector<CronEntry> entries;
    std::string details;
};

const std::string& cronUserProbeScript();
const std::string& cronSystemProbeScript();

// Root login (any case) or a stored password.
bool cronSystemAccessAvailable(const Server& server);
// "user:" and the trimmed login user name.
std::string cronSourceUserKey(const Server& server);

std::vector<CronSource> applyCronSourcePermissions(std::vector<CronSource> sources, const Server& server);
std::vector<CronEntry> applyCronEntryPermissions(std::vector<CronEntry> entries, const Server& server);
// One source per key, the last occurrence winning; sorted like the load.
std::vector<CronSource> dedupeCronSources(const std::vector<CronSource>& sources);

void sortCronEntries(std::vector<CronEntry>& entries);  // by label, then line
void sortCronSources(std::vector<CronSource>& sources);  // user before system, then label

// Everything after the remote calls: `systemProbe` is none when the
// system probe was not attempted, an error when it failed.
CronLoadResult assembleCronLoad(const Server& server, std::string_view userProbeOutput,
                                const std::optional<Result<std::string>>& systemProbe);

// Runs the probes and assembles the result. Only a failure of the user
// probe is an error; a refused system probe leaves the user crontab alone.
Result<CronLoadResult> loadCronEntries(const Server& server, RemoteRunner& runner);

}  // namespace vx
