/*
 * Wraps the runner-based service functions for callers that hold a stored Server. Each call makes
 * its own SshRunner, uses it for one operation and drops it on return, so calls share no state
 * here. The overload is chosen by the first argument: passing the runner reaches the working
 * function, while passing the server again would recurse.
 */
#include "admin/services/services_remote.h"

#include "admin/services/service_actions.h"
#include "admin/services/unit_file_edit.h"
#include "admin/shared/ssh_runner.h"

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

Result<std::string> readUnitFile(const Server& server, const ServiceInfo& service) {
    SshRunner runner(server);
    return readUnitFile(runner, service);
}

Result<std::string> writeRemoteServiceConfig(const Server& server, const ServiceInfo& service,
                                             std::string_view content) {
    SshRunner runner(server);
    return writeRemoteServiceConfig(runner, service, content);
}

}  // namespace vx
