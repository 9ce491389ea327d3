// vexarinctl run / script / check: remote commands on a stored server
// through the same runners and pooled connections as the desktop app.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>

#include "cli/commands.h"
#include "cli/fanout_cmd.h"
#include "cli/server_argument.h"
#include "common/text.h"
#include "remote/pool.h"
#include "remote/runners.h"
#include "remote/server_status.h"

namespace vx::cli {
namespace {

// Connection and authentication failures, as ssh reports them.
constexpr int kConnectionFailed = 255;

// Lets the caller choose the status, unlike reportError(): 1 when the server could not be
// resolved, kConnectionFailed when a remote call failed without an exit status of its own.
int reportFailure(const char* command, const Error& error, int status) {
    std::fprintf(stderr, "vexarinctl %s: %s\n", command, error.what().c_str());
    return status;
}

// Success means one server per name, so at(0) exists for the single name passed in.
Result<Server> loadServer(const std::string& arg) {
    auto servers = VX_TRY(resolveServerArguments({arg}));
    return servers.at(0);
}

// Writes by length, so NUL bytes in the output survive, and flushes so that streamed chunks appear
// at once even when standard output is a pipe.
void writeOut(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Prints the output before looking at the result, so what a failing command wrote is still shown.
// A remote exit status is passed on without a message: a command that ends with 3 makes vexarinctl
// end with 3. An error without such a status is reported and gives 255.
int finishBuffered(const char* command, const RemoteOutput& r) {
    writeOut(r.output);
    // Placed ahead of the returns so that success and failure both close the pooled connections.
    sharedBackgroundSSH().closeAll();
    if (r.ok()) return 0;
    if (auto status = remoteExitStatus(r.error())) return *status;
    return reportFailure(command, r.error(), kConnectionFailed);
}

}  // namespace

constexpr const char* kRunUsage =
    "usage: vexarinctl run SERVER -- COMMAND [ARGS...]\n"
    "       vexarinctl run --tag T|--all|SERVER,SERVER... [--parallel N] [--timeout S] [--elevated]\n"
    "                      [--json|--stream] -- COMMAND [ARGS...]\n";

int runOnMany(const Args& args) {
    auto parsed = parseFanOutArgs(args);
    if (!parsed) {
        std::fprintf(stderr, "vexarinctl run: %s\n%s", parsed.error().what().c_str(), kRunUsage);
        return 2;
    }
    std::string command;
    // The parentheses matter: without them the + would belong to the last branch of the ?:, and
    // the first word would be dropped.
    for (const auto& word : parsed->command) command += (command.empty() ? "" : " ") + word;
    if (trim(command).empty()) {
        std::fputs(kRunUsage, stderr);
        return 2;
    }
    return runFanOutCommand("run", *parsed, FanOutJob{.title = command, .command = command});
}

int runCommand(const Args& args) {
    if (isFanOutRun(args)) return runOnMany(args);
    if (args.empty()) {
        std::fputs(kRunUsage, stderr);
        return 2;
    }
    // The "--" may be left out here: "web1 -- uptime" and "web1 uptime" both send "uptime". Only
    // this position is tested, so a later "--" stays part of the command.
    size_t first = args.size() > 1 && args[1] == "--" ? 2 : 1;
    std::string command;
    for (size_t i = first; i < args.size(); ++i) command += (command.empty() ? "" : " ") + args[i];
    if (trim(command).empty()) {
        std::fputs(kRunUsage, stderr);
        return 2;
    }
    auto server = loadServer(args[0]);
    if (!server) return reportFailure("run", server.error(), 1);
    return finishBuffered("run", runRemoteCommand(*server, command));
}

int scriptCommand(const Args& args) {
    std::string name;
    bool elevated = false, stream = false;
    for (const auto& a : args) {
        if (a == "--elevated") elevated = true;
        else if (a == "--stream") stream = true;
        else if (name.empty() && !startsWith(a, "--")) name = a;
        else {
            std::fprintf(stderr, "usage: vexarinctl script SERVER [--elevated] [--stream] < FILE\n");
            return 2;
        }
    }
    if (name.empty()) {
        std::fprintf(stderr, "usage: vexarinctl script SERVER [--elevated] [--stream] < FILE\n");
        return 2;
    }
    // Reads standard input to its end, white space included, before the server is resolved. The
    // extra parentheses keep the compiler from taking the line for a function declaration.
    std::string script((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto server = loadServer(name);
    if (!server) return reportFailure("script", server.error(), 1);
    if (!stream) {
        auto r = elevated ? runRemoteElevatedScript(*server, script) : runRemoteScript(*server, script);
        return finishBuffered("script", r);
    }
    std::mutex mu;  // the two output readers may deliver at the same time
    auto onChunk = [&](std::string_view chunk) {
        std::lock_guard lock(mu);
        writeOut(chunk);
    };
    auto st = elevated ? runRemoteElevatedScriptStream(*server, script, onChunk)
                       : runRemoteScriptStream(*server, script, onChunk);
    // The chunks are already written, so only the exit status is left to settle, by the same rule
    // as in finishBuffered().
    if (st) return 0;
    if (auto status = remoteExitStatus(st.error())) return *status;
    return reportFailure("script", st.error(), kConnectionFailed);
}

int checkCommand(const Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vexarinctl check SERVER\n");
        return 2;
    }
    auto server = loadServer(args[0]);
    if (!server) return reportFailure("check", server.error(), 1);
    using Clock = std::chrono::steady_clock;
    // Measured before t1 is taken, so the ping does not count towards the ssh time.
    std::string ping = measureServerPing(*server);
    auto t1 = Clock::now();
    auto st = checkServerConnection(*server);
    // Taken before closeAll(), so that closing the connections is not counted.
    auto sshMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t1).count();
    sharedBackgroundSSH().closeAll();
    if (!st) return reportFailure("check", st.error(), kConnectionFailed);
    std::printf("ok %s ping=%s ssh=%dms\n", server->userLabel().c_str(), ping.c_str(), static_cast<int>(sshMs));
    return 0;
}

}  // namespace vx::cli
