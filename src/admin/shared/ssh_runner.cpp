/*
 * Performs each run through the remote functions on the stored server and turns the RemoteOutput
 * into a Result. The run methods hand back the combined output, the read methods standard output
 * alone. Both kinds share the same remote calls and differ only in the helper that picks the text.
 * A failed run becomes an error in the same way for both.
 */
#include "admin/shared/ssh_runner.h"

#include "common/logger.h"
#include "common/text.h"
#include "remote/runners.h"

namespace vx {
namespace {

// Takes its argument by value so that a large output can be moved out instead of copied.
Result<std::string> asResult(RemoteOutput out) {
    if (!out.ok()) return std::unexpected(out.error());
    return std::move(out.output);
}

// Standard output alone; what came on standard error of a successful run
// is logged, not lost (it may explain an odd result).
Result<std::string> stdoutOf(const Server& server, RemoteOutput out) {
    if (!out.ok()) return std::unexpected(out.error());
    if (std::string err = trim(out.stderrText); !err.empty())
        appLogf("SshRunner: standard error of a read server=%s err=%s", server.userLabel().c_str(), quoted(err).c_str());
    return std::move(out.stdoutText);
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

// Executes exactly as runScript does; only the stream that is returned differs.
Result<std::string> SshRunner::readScript(const std::string& script) {
    return stdoutOf(server_, runRemoteScript(server_, script));
}

Result<std::string> SshRunner::readElevatedScript(const std::string& script) {
    return stdoutOf(server_, runRemoteElevatedScript(server_, script));
}

}  // namespace vx
