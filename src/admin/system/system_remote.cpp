/*
 * Feeds the probe script to a remote "sh" and parses standard output alone, keeping standard error
 * out of the facts.
 */
#include "admin/system/system_remote.h"

#include "remote/runners.h"

namespace vx {

Result<SystemSnapshot> loadSystemSnapshot(const Server& server) {
    auto run = runRemoteCommandWithInput(server, "sh", systemProbeScript());
    if (!run.ok()) return std::unexpected(run.error());
    return parseSystemSnapshot(run.stdoutText);
}

}  // namespace vx
