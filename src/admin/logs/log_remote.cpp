/*
 * Runs the discovery and tail scripts on a server through the elevated runner, passing a runner
 * error on unchanged.
 */
#include "admin/logs/log_remote.h"

#include "remote/runners.h"

namespace vx {

Result<std::vector<LogFileInfo>> discoverRemoteLogFiles(const Server& server) {
    auto run = runRemoteElevatedScript(server, logDiscoveryScript());
    if (!run.ok()) return std::unexpected(run.error());
    return parseRemoteLogFilesOutput(run.stdoutText);
}

Result<std::string> readRemoteLogTail(const Server& server, std::string_view remotePath, int lines) {
    // A blank path returns its error here, before anything runs on the server.
    auto script = VX_TRY(logTailScript(remotePath, lines));
    auto run = runRemoteElevatedScript(server, script);
    if (!run.ok()) return std::unexpected(run.error());
    return std::move(run.output);
}

}  // namespace vx
