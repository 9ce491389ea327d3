#include "admin/packages/packages_remote.h"

namespace vx {

Status runPackageAction(const Server& server, std::string_view packageName, bool install, const OnChunk& onChunk) {
    auto script = VX_TRY(install ? aptInstallScript(packageName) : aptRemoveScript(packageName));
    return runRemoteElevatedScriptStream(server, script, onChunk);
}

Status runAptCommand(const Server& server, const AptCommand& command, const OnChunk& onChunk) {
    return runRemoteElevatedScriptStream(server, command.script, onChunk);
}

}  // namespace vx
