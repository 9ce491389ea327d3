// Remote command runners. Buffered runners use the pooled connection and
// return all output at once (one retry after a broken pooled connection);
// streaming runners dial their own connection and hand output over in
// chunks while the command runs. Elevated variants run a script as root:
// directly for root, else through sudo, which gets the stored password
// only when it asks for it (see sudo_gate.h). The stored password never
// appears in what a runner hands back: it is replaced by "***".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "remote/channel.h"
#include "store/server.h"

namespace vx {

// Output of a buffered run: standard output and standard error combined in
// arrival order, also when the command failed; and each stream apart, for
// contents that are parsed or edited and saved back, where a warning on
// the error stream must never end up in the text.
struct RemoteOutput {
    std::string output;
    Status status;
    std::string stdoutText;
    std::string stderrText;

    bool ok() const { return status.has_value(); }
    const Error& error() const { return status.error(); }
};

// Receives streamed output pieces of at most 4096 bytes, from two streams
// in no fixed order; never on the UI thread.
using OnChunk = std::function<void(std::string_view chunk)>;

RemoteOutput runRemoteCommandWithInput(const Server& server, const std::string& command, const std::string& input);
RemoteOutput runRemoteCommand(const Server& server, const std::string& command);
RemoteOutput runRemoteScript(const Server& server, const std::string& script);
RemoteOutput runRemoteElevatedScript(const Server& server, const std::string& script);

Status runRemoteCommandStream(const Server& server, const std::string& command, const std::string& input,
                              const OnChunk& onChunk);
Status runRemoteScriptStream(const Server& server, const std::string& script, const OnChunk& onChunk);
Status runRemoteElevatedScriptStream(const Server& server, const std::string& script, const OnChunk& onChunk);

// Runs a job on a new channel of `conn`, a connection the caller dialled
// and owns (a fan-out run keeps one per server, so it can bound and
// cancel each on its own). Output reaches `sink` as it arrives. Gives the
// exit status; a failed channel gives its error unchanged.
Result<int> runCommandOn(SshConnection& conn, const std::string& command, const std::string& input,
                         const ChunkSink& sink);
// The same for a script run as root by the elevation rule; the stored
// password is replaced by "***" in what reaches `sink` and in the error.
Result<int> runElevatedScriptOn(SshConnection& conn, const Server& server, const std::string& script,
                                const ChunkSink& sink);

// The remote "hostname", trimmed; empty text on any failure.
std::string fetchRemoteHostname(const Server& server);

// The remote exit status behind a runner's error ("process exited with
// status N"), or nullopt when the command did not run to its end.
std::optional<int> remoteExitStatus(const Error& error);

struct ElevatedCommand {
    std::string script;
    // Empty for a root login, which runs "sh" directly; else the password
    // that sudo gets when it asks.
    std::string sudoPassword;
};
// The elevation rule; "password is required to run elevated commands" for
// a non-root user without a stored password, and a refusal for a password
// with a line break (sudo would read its first line, the shell the rest).
Result<ElevatedCommand> elevatedCommand(const Server& server, const std::string& script);

}  // namespace vx
