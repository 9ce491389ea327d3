/*
 * Gives the page operations a form that needs only a stored Server. Every function builds an
 * SshRunner for that server on its own stack and passes it to the overload of the same name that
 * takes a runner; the argument types pick the overload, so nothing recurses. No runner is shared
 * between calls, and each lives until the inner call has returned its result.
 */
#include "admin/server_ops.h"

#include "admin/cron_edit.h"
#include "admin/process_kill.h"
#include "admin/service_actions.h"
#include "admin/ssh_runner.h"
#include "admin/unit_file_edit.h"

namespace vx {

Result<std::vector<ServiceInfo>> loadServices(const Server& server) {
    SshRunner runner(server);
    return loadServices(runner);
}

Status runServiceAction(const Server& server, std::string_view action, std::string_view name) {
    SshRunner runner(server);
    return runServiceAction(runner, action, name);
}

Status toggleServiceEnabled(const Server& server, const ServiceInfo& service) {
    SshRunner runner(server);
    return toggleServiceEnabled(runner, service);
}

Result<std::string> readRemoteTextFile(const Server& server, std::string_view remotePath) {
    SshRunner runner(server);
    return readRemoteTextFile(runner, remotePath);
}

Result<std::string> writeRemoteServiceConfig(const Server& server, const ServiceInfo& service,
                                             std::string_view content) {
    SshRunner runner(server);
    return writeRemoteServiceConfig(runner, service, content);
}

// Unlike its siblings here, the inner overload takes the server as well as the runner.
Result<CronLoadResult> loadCronEntries(const Server& server) {
    SshRunner runner(server);
    return loadCronEntries(server, runner);
}

Status addCronEntry(const Server& server, const CronEntry& entry) {
    SshRunner runner(server);
    return addCronEntry(runner, entry);
}

// The entry as it was loaded travels along with the changed one, so pass both unmixed: the two
// parameters have the same type.
Status updateCronEntry(const Server& server, const CronEntry& loaded, const CronEntry& changed) {
    SshRunner runner(server);
    return updateCronEntry(runner, loaded, changed);
}

Status deleteCronEntry(const Server& server, const CronEntry& loaded) {
    SshRunner runner(server);
    return deleteCronEntry(runner, loaded);
}

Result<std::vector<ProcessInfo>> loadProcesses(const Server& server) {
    SshRunner runner(server);
    return loadProcesses(runner);
}

Status killProcess(const Server& server, int pid) {
    SshRunner runner(server);
    return killProcess(runner, pid);
}

}  // namespace vx
