#include "remote/runners.h"

#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "remote/channel.h"
#include "remote/dial.h"
#include "remote/pool.h"

namespace vx {
namespace {

constexpr const char* kExitStatusText = "process exited with status ";

Error exitError(int status) {
    return Error(ErrorCode::Remote, kExitStatusText + std::to_string(status));
}

// Starts `command` on an open channel and drives it to its end.
Result<int> execOnChannel(SshChannel& channel, const std::string& command, const std::string& input,
                          const ChunkSink& sink) {
    VX_TRY_VOID(channel.exec(command));
    return channel.communicate(input, sink);
}

}  // namespace

std::optional<int> remoteExitStatus(const Error& error) {
    if (!error.is(ErrorCode::Remote)) return std::nullopt;
    size_t at = error.what().find(kExitStatusText);
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(error.what().c_str() + at + std::strlen(kExitStatusText));
}

Result<ElevatedCommand> elevatedCommand(const Server& server, const std::string& script) {
    if (toLower(trim(server.username)) == "root") return ElevatedCommand{"sh", script};
    if (trim(server.password).empty())
        return fail(ErrorCode::Validation, "password is required to run elevated commands");
    // sudo takes the first line as the password; the shell reads the rest.
    return ElevatedCommand{"sudo -S -p '' sh", server.password + "\n" + script};
}

RemoteOutput runRemoteCommandWithInput(const Server& server, const std::string& command, const std::string& input) {
    auto& pool = sharedBackgroundSSH();
    std::optional<Error> last;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto conn = pool.get(server);
        if (!conn) return {"", std::unexpected(conn.error())};
        auto channel = (*conn)->openChannel();
        if (!channel) {
            pool.invalidate(server);
            last = channel.error();
            continue;
        }
        std::string output;
        auto sink = [&output](std::string_view chunk, bool) { output.append(chunk); };
        auto rc = execOnChannel(**channel, command, input, sink);
        channel->reset();
        if (rc && *rc == 0) return {std::move(output), {}};
        Error err = rc ? exitError(*rc) : rc.error();
        if (!isRetryableSSHError(err)) {
            std::string trimmed = trim(output);
            Error wrapped = trimmed.empty() ? err.wrap("remote command failed")
                                            : Error(err.code, "remote command failed: " + err.what() + ": " + trimmed);
            return {std::move(output), std::unexpected(wrapped)};
        }
        pool.invalidate(server);
        last = err;
    }
    return {"", std::unexpected(last.value_or(Error(ErrorCode::Remote, "remote command failed")))};
}

RemoteOutput runRemoteCommand(const Server& server, const std::string& command) {
    return runRemoteCommandWithInput(server, command, "");
}

RemoteOutput runRemoteScript(const Server& server, const std::string& script) {
    return runRemoteCommandWithInput(server, "sh", script);
}

RemoteOutput runRemoteElevatedScript(const Server& server, const std::string& script) {
    auto el = elevatedCommand(server, script);
    if (!el) return {"", std::unexpected(el.error())};
    return runRemoteCommandWithInput(server, el->command, el->input);
}

Status runRemoteCommandStream(const Server& server, const std::string& command, const std::string& input,
                              const OnChunk& onChunk) {
    auto conn = VX_TRY(dialSSHClient(server, false));
    Status st;
    {
        auto sink = [&onChunk](std::string_view chunk, bool) {
            if (onChunk) onChunk(chunk);
        };
        auto channel = conn->openChannel();
        if (!channel) st = std::unexpected(channel.error());
        else if (auto started = (*channel)->exec(command); !started) st = started;
        else if (auto rc = (*channel)->communicate(input, sink); !rc) st = std::unexpected(rc.error().wrap("remote command failed"));
        else if (*rc != 0) st = std::unexpected(exitError(*rc).wrap("remote command failed"));
    }  // the channel goes before the connection
    conn->close();
    return st;
}

Status runRemoteScriptStream(const Server& server, const std::string& script, const OnChunk& onChunk) {
    return runRemoteCommandStream(server, "sh", script, onChunk);
}

Status runRemoteElevatedScriptStream(const Server& server, const std::string& script, const OnChunk& onChunk) {
    auto el = VX_TRY(elevatedCommand(server, script));
    return runRemoteCommandStream(server, el.command, el.input, onChunk);
}

std::string fetchRemoteHostname(const Server& server) {
    auto r = runRemoteCommand(server, "hostname");
    return r.ok() ? trim(r.output) : "";
}

}  // namespace vx
