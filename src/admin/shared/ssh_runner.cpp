#include "admin/shared/ssh_runner.h"

#include "remote/runners.h"

namespace vx {
namespace {

Result<std::string> asResult(RemoteOutput out) {
    if (!out.ok()) return std::unexpected(out.error());
    return std::move(out.output);
}

}  // namespace

Result<std::string> SshRunner::runScript(const std::string& script) {
    return asResult(runRemoteScript(server_, script));
}

Result<std::string> SshRunner::runElevatedScript(const std::string& script) {
    return asResult(runRemoteElevatedScript(server_, script));
}

Result<std::string> SshRunner::runCommand(const std::string& command) {
    return asResult(runRemoteCommand(server_, command));
}

Result<std::string> SshRunner::runCommandWithInput(const std::string& command, const std::string& input) {
    return asResult(runRemoteCommandWithInput(server_, command, input));
}

}  // namespace vx
