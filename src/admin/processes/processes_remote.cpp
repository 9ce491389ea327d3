/*
 * Gives each call its own SshRunner for the server and passes it to the overload that does the
 * work.
 */
#include "admin/processes/processes_remote.h"

#include "admin/processes/process_kill.h"
#include "admin/shared/ssh_runner.h"

namespace vx {

Result<std::vector<ProcessInfo>> loadProcesses(const Server& server) {
    SshRunner runner(server);
    return loadProcesses(runner);
}

Status killProcess(const Server& server, int pid) {
    SshRunner runner(server);
    return killProcess(runner, pid);
}

}  // namespace vx
