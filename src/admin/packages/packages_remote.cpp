#include "admin/packages/packages_remote.h"

namespace vx {

Status runPackageAction(const Server& server, std::string_view packageName, bool install, const OnChunk& onChunk) {
    auto script = VX_TRY(install ? aptInstallScript(packageName) : aptRemoveScript(packageName));
    return runRemoteElevatedScriptStream(server, script, onChunk);
}

Status runAptCommand(const Server& server, const AptCommand& command, const OnChunk& onChunk) {
    return runRemoteElevatedScriptStream(server, command.script, onChunk);
}

Result<std::optional<int>> countAptUpgrades(const Server& server) {
    auto run = runRemoteScript(server, aptUpgradeCountScript());
    // A command that ran and failed (no apt-get) leaves the count unknown;
    // only a server that could not be reached fails the question.
    if (!run.ok() && run.error().code != ErrorCode::Remote) return std::unexpected(run.error());
    return parseAptUpgradeCount(run.stdoutText);
}

}  // namespace vx
