// vexarinctl task / apt / update: the long commands of the software, tasks
// and update pages, with their output streamed to standard output as it
// arrives. Exit status: 0, the remote command's own status, 255 when the
// server cannot be reached, 1 for a local refusal, 2 for a usage error.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "admin/packages/packages_remote.h"
#include "admin/packages/tasks.h"
#include "cli/cli_store.h"
#include "cli/commands.h"
#include "cli/fanout_cmd.h"
#include "cli/resolve_server.h"
#include "cli/server_argument.h"
#include "common/text.h"

namespace vx::cli {
namespace {

constexpr int kConnectionFailed = 255;

int usage(const char* text) {
    std::fprintf(stderr, "usage: %s\n", text);
    return 2;
}

// The streamed run's exit status; the error goes to standard error.
int streamed(const char* command, const std::function<Status(const OnChunk&)>& run) {
    std::mutex mu;  // the two output readers may deliver at the same time
    auto st = run([&](std::string_view chunk) {
        std::lock_guard lock(mu);
        std::fwrite(chunk.data(), 1, chunk.size(), stdout);
        std::fflush(stdout);
    });
    if (st) return 0;
    std::fprintf(stderr, "vexarinctl %s: %s\n", command, st.error().what().c_str());
    if (auto status = remoteExitStatus(st.error())) return *status;
    return st.error().is(ErrorCode::Validation) ? 1 : kConnectionFailed;
}

// "task NAME --on SERVERS [options]": the saved task on many servers.
int taskOnMany(const Args& args) {
    constexpr const char* kUsage =
        "vexarinctl task NAME --on --tag T|--all|SERVER,SERVER... [--parallel N] [--timeout S] [--elevated] "
        "[--json|--stream]";
    if (args.size() < 3 || args[1] != "--on" || startsWith(args[0], "--")) return usage(kUsage);
    const std::string& name = args[0];
    auto parsed = parseFanOutArgs(Args(args.begin() + 2, args.end()));
    if (!parsed || !parsed->command.empty()) {
        if (!parsed) std::fprintf(stderr, "vexarinctl task: %s\n", parsed.error().what().c_str());
        return usage(kUsage);
    }
    auto store = openCliStore();
    if (!store) return reportError("task", store.error());
    auto tasks = (*store)->listTaskScripts();
    store->reset();
    if (!tasks) return reportError("task", tasks.error());
    auto task = findTaskScript(*tasks, name);
    if (!task) return reportError("task", task.error());
    return runFanOutCommand("task", *parsed, FanOutJob{.title = task->name, .script = taskScriptPayload(task->script)});
}

}  // namespace

int taskCommand(const Args& args) {
    if (std::find(args.begin(), args.end(), "--on") != args.end()) return taskOnMany(args);
    if (args.size() != 2) return usage("vexarinctl task SERVER NAME\n       vexarinctl task NAME --on --tag T|--all|SERVER,SERVER... [options]");
    auto store = openCliStore();
    if (!store) return reportError("task", store.error());
    auto server = resolveServer(**store, args[0]);
    if (!server) return reportError("task", server.error());
    auto tasks = (*store)->listTaskScripts();
    if (!tasks) return reportError("task", tasks.error());
    auto task = findTaskScript(*tasks, args[1]);
    if (!task) return reportError("task", task.error());
    store->reset();  // not needed while the task runs
    return streamed("task", [&](const OnChunk& sink) { return runTaskScript(*server, *task, sink); });
}

int aptCommand(const Args& args) {
    if (args.size() != 3 || (args[1] != "install" && args[1] != "remove"))
        return usage("vexarinctl apt SERVER install|remove PACKAGE");
    const bool install = args[1] == "install";
    if (auto valid = validatePackageName(args[2]); !valid) return reportError("apt", valid.error());
    auto server = resolveOrReport("apt", args[0]);
    if (!server) return 1;
    return streamed("apt", [&](const OnChunk& sink) { return runPackageAction(*server, args[2], install, sink); });
}

int updateCommand(const Args& args) {
    auto split = splitCommandArgs(args);
    if (split.positional.size() != 1) return usage("vexarinctl update SERVER [--upgrade]");
    for (const auto& f : split.flags)
        if (f != "--upgrade") return usage("vexarinctl update SERVER [--upgrade]");
    auto server = resolveOrReport("update", split.positional[0]);
    if (!server) return 1;
    const AptCommand command = split.has("--upgrade") ? aptUpgradeCommand() : aptUpdateCommand();
    return streamed("update", [&](const OnChunk& sink) { return runAptCommand(*server, command, sink); });
}

}  // namespace vx::cli
