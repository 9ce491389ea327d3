// The RemoteRunner of the app and the CLI: the buffered SSH runners on the
// server's pooled connection, elevated through sudo when the login is not
// root.
#pragma once

#include "admin/shared/remote_runner.h"
#include "store/server.h"

namespace vx {

class SshRunner : public RemoteRunner {
public:
    explicit SshRunner(Server server) : server_(std::move(server)) {}

    Result<std::string> runScript(const std::string& script) override;
    Result<std::string> runElevatedScript(const std::string& script) override;
    Result<std::string> runCommand(const std::string& command) override;
    Result<std::string> runCommandWithInput(const std::string& command, const std::string& input) override;
    Result<std::string> readScript(const std::string& script) override;
    Result<std::string> readElevatedScript(const std::string& script) override;

private:
    Server server_;
};

}  // namespace vx
