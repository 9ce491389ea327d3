/*
 * Runs commands and scripts on a server, plain or through sudo, and turns the exit status and
 * output into results. A run is described by a Job, which goes one of three ways: buffered on the
 * pooled client with one retry, streamed on a connection of its own, or on a connection the caller
 * supplies. All three drive an open channel through runJob, which takes the sudo route when the
 * job has a password. Text and errors pass through redacted() on the way back.
 */
#include "remote/runners.h"

#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "remote/channel.h"
#include "remote/connection.h"
#include "remote/dial.h"
#include "remote/pool.h"
#include "remote/sudo_gate.h"

namespace vx {
namespace {

// remoteExitStatus searches for this text and reads the number after it, so the number must stay
// directly behind it.
constexpr const char* kExitStatusText = "process exited with status ";

Error exitError(int status) {
    return Error(ErrorCode::Remote, kExitStatusText + std::to_string(status));
}

// One command with its input; with a sudo password it runs through a
// SudoGate, `input` being the script the elevated shell gets.
struct Job {
    std::string command;
    std::string input;
    std::string sudoPassword;
    std::string secret;  // replaced by "***" in whatever goes back
};

Job plainJob(const std::string& command, const std::string& input) { return Job{command, input, "", ""}; }

// An empty password means the login is already root, so the script is fed to a plain sh. Otherwise
// the command stays empty, since SudoGate supplies it, and the password doubles as the secret to
// mask.
Job elevatedJob(const ElevatedCommand& el) {
    if (el.sudoPassword.empty()) return Job{"sh", el.script, "", ""};
    return Job{"", el.script, el.sudoPassword, el.sudoPassword};
}

std::string redacted(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    // Stepping by 3 continues after the inserted "***": secret "ab" in "xaby" is found at 1, gives
    // "x***y" and the search goes on at 4. A secret made of asterisks would otherwise match its
    // own replacement.
    for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos; at += 3) text.replace(at, secret.size(), "***");
    return text;
}

Error redacted(const Error& e, const std::string& secret) { return Error(e.code, redacted(e.what(), secret)); }

Result<int> runThroughSudo(SshChannel& channel, const Job& job, const ChunkSink& sink) {
    SudoGate gate(job.sudoPassword, job.input);
    VX_TRY_VOID(channel.exec(gate.command()));
    ChannelInput input = gate.initialInput();
    auto rc = channel.communicate(input, [&](std::string_view chunk, bool isErr) {
        std::string shown = isErr ? gate.filterStderr(chunk, input) : std::string(chunk);
        if (!shown.empty() && sink) sink(shown, isErr);
    });
    // The gate may still hold stderr text when the channel ends; it is delivered before the result
    // is judged, so a failed run shows it too.
    if (std::string rest = gate.flush(); !rest.empty() && sink) sink(rest, true);
    // A time-out before the gate opened counts as sudo not having reached the shell, so the
    // general message gives way to one that says so.
    if (!rc && rc.error().is(ErrorCode::Timeout) && !gate.opened())
        return fail(ErrorCode::Timeout, strprintf("sudo neither asked for the password nor started the shell within %d s",
                                                  static_cast<int>(SudoGate::kReplyTime.count())));
    return rc;
}

// Starts the job on an open channel and drives it to its end.
Result<int> runJob(SshChannel& channel, const Job& job, const ChunkSink& sink) {
    if (!job.sudoPassword.empty()) return runThroughSudo(channel, job, sink);
    VX_TRY_VOID(channel.exec(job.command));
    return channel.communicate(job.input, sink);
}

RemoteOutput failedOutput(Error e) { return {"", std::unexpected(std::move(e)), "", ""}; }

RemoteOutput runBuffered(const Server& server, const Job& job) {
    auto& pool = sharedBackgroundSSH();
    std::optional<Error> last;
    // Two attempts at most: a channel that does not open, or an error that isRetryableSSHError
    // accepts, drops the client and starts the job over on the next one; a failed get() ends it at
    // once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto conn = pool.get(server);
        if (!conn) return failedOutput(conn.error());
        auto channel = (*conn)->openChannel();
        if (!channel) {
            pool.invalidate(server, *conn);
            last = channel.error();
            continue;
        }
        RemoteOutput out;
        auto sink = [&out](std::string_view chunk, bool isErr) {
            out.output.append(chunk);
            (isErr ? out.stderrText : out.stdoutText).append(chunk);
        };
        auto rc = runJob(**channel, job, sink);
        // The channel goes before the connection it runs on can be closed by invalidate() below.
        channel->reset();
        // Masking waits for the joined text, because a secret can be split between two chunks.
        out.output = redacted(std::move(out.output), job.secret);
        out.stdoutText = redacted(std::move(out.stdoutText), job.secret);
        out.stderrText = redacted(std::move(out.stderrText), job.secret);
        if (rc && *rc == 0) return out;
        Error err = redacted(rc ? exitError(*rc) : rc.error(), job.secret);
        // Judged before the output is added to the message, so a command that prints "broken pipe"
        // and exits with 1 is not run again.
        if (!isRetryableSSHError(err)) {
            std::string trimmed = trim(out.output);
            out.status = std::unexpected(trimmed.empty() ? err.wrap("remote command failed")
                                                         : Error(err.code, "remote command failed: " + err.what() + ": " + trimmed));
            return out;
        }
        pool.invalidate(server, *conn);
        last = err;
    }
    return failedOutput(last.value_or(Error(ErrorCode::Remote, "remote command failed")));
}

Status runStreamed(const Server& server, const Job& job, const OnChunk& onChunk) {
    // Dialled for this run alone, outside the pool, and closed below on success and failure alike.
    auto conn = VX_TRY(dialSSHClient(server, false));
    Status st;
    {
        auto sink = [&](std::string_view chunk, bool) {
            if (onChunk) onChunk(redacted(std::string(chunk), job.secret));
        };
        auto channel = conn->openChannel();
        if (!channel) st = std::unexpected(channel.error());
        else if (auto rc = runJob(**channel, job, sink); !rc) st = std::unexpected(redacted(rc.error(), job.secret).wrap("remote command failed"));
        else if (*rc != 0) st = std::unexpected(exitError(*rc).wrap("remote command failed"));
    }  // the channel goes before the connection
    conn->close();
    return st;
}

}  // namespace

std::optional<int> remoteExitStatus(const Error& error) {
    if (!error.is(ErrorCode::Remote)) return std::nullopt;
    size_t at = error.what().find(kExitStatusText);
    if (at == std::string::npos) return std::nullopt;
    // atoi stops at the first non-digit: "remote command failed: process exited with status 3: not
    // found" gives 3.
    return std::atoi(error.what().c_str() + at + std::strlen(kExitStatusText));
}

Result<ElevatedCommand> elevatedCommand(const Server& server, const std::string& script) {
    if (toLower(trim(server.username)) == "root") return ElevatedCommand{script, ""};
    // Trimming serves only the test for emptiness; the password is passed on with its spaces.
    if (trim(server.password).empty())
        return fail(ErrorCode::Validation, "password is required to run elevated commands");
    if (server.password.find_first_of("\r\n") != std::string::npos)
        return fail(ErrorCode::Validation,
                    "the stored password contains a line break; sudo would read only its first line: store it again "
                    "without one");
    return ElevatedCommand{script, server.password};
}

RemoteOutput runRemoteCommandWithInput(const Server& server, const std::string& command, const std::string& input) {
    return runBuffered(server, plainJob(command, input));
}

RemoteOutput runRemoteCommand(const Server& server, const std::string& command) {
    return runRemoteCommandWithInput(server, command, "");
}

RemoteOutput runRemoteScript(const Server& server, const std::string& script) {
    return runRemoteCommandWithInput(server, "sh", script);
}

RemoteOutput runRemoteElevatedScript(const Server& server, const std::string& script) {
    auto el = elevatedCommand(server, script);
    if (!el) return failedOutput(el.error());
    return runBuffered(server, elevatedJob(*el));
}

Status runRemoteCommandStream(const Server& server, const std::string& command, const std::string& input,
                              const OnChunk& onChunk) {
    return runStreamed(server, plainJob(command, input), onChunk);
}

Status runRemoteScriptStream(const Server& server, const std::string& script, const OnChunk& onChunk) {
    return runRemoteCommandStream(server, "sh", script, onChunk);
}

Status runRemoteElevatedScriptStream(const Server& server, const std::string& script, const OnChunk& onChunk) {
    auto el = VX_TRY(elevatedCommand(server, script));
    return runStreamed(server, elevatedJob(el), onChunk);
}

namespace {

// Works on the caller's connection and leaves it open. A non-zero exit status is returned as a
// value here, not as an error.
Result<int> runJobOn(SshConnection& conn, const Job& job, const ChunkSink& sink) {
    auto channel = VX_TRY(conn.openChannel());
    auto shown = [&](std::string_view chunk, bool isErr) {
        if (sink) sink(redacted(std::string(chunk), job.secret), isErr);
    };
    auto rc = runJob(*channel, job, shown);
    if (!rc) return std::unexpected(redacted(rc.error(), job.secret));
    return rc;
}

}  // namespace

Result<int> runCommandOn(SshConnection& conn, const std::string& command, const std::string& input,
                         const ChunkSink& sink) {
    return runJobOn(conn, plainJob(command, input), sink);
}

Result<int> runElevatedScriptOn(SshConnection& conn, const Server& server, const std::string& script,
                                const ChunkSink& sink) {
    auto el = VX_TRY(elevatedCommand(server, script));
    return runJobOn(conn, elevatedJob(el), sink);
}

std::string fetchRemoteHostname(const Server& server) {
    auto r = runRemoteCommand(server, "hostname");
    // Any failure gives an empty name; trimming removes the newline that ends the output.
    return r.ok() ? trim(r.output) : "";
}

}  // namespace vx
