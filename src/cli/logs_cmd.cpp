// vexarinctl logs SERVER [FILE] [--follow]: without FILE the readable log
// files of /var/log, newest first; with FILE (a listed name or a full
// path) its last 300 lines, and with --follow the new lines every 2 s.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "admin/logs/log_remote.h"
#include "admin/logs/log_tail.h"
#include "cli/commands.h"
#include "cli/server_argument.h"
#include "common/text.h"

namespace vx::cli {
namespace {

// What of `now` follows the text shown before: all of it when the two do
// not overlap (the file moved on by more than a tail, or was replaced).
std::string newText(const std::string& before, const std::string& now) {
    auto delta = logTailDelta(before, now);
    return delta ? now.substr(delta->keep) : now;
}

Result<std::string> resolvePath(const Server& server, const std::string& file) {
    if (startsWith(file, "/")) return file;
    auto files = VX_TRY(discoverRemoteLogFiles(server));
    for (const auto& f : files)
        if (f.name == file) return f.path;
    return fail(ErrorCode::NotFound, "log file not found: " + quoted(file));
}

}  // namespace

int logsCommand(const Args& args) {
    auto a = splitCommandArgs(args);
    const auto& positional = a.positional;
    bool follow = a.has("--follow");
    if (positional.empty() || positional.size() > 2 || a.flags.size() != (follow ? 1u : 0u) ||
        (follow && positional.size() != 2)) {
        std::fprintf(stderr, "usage: vexarinctl logs SERVER [FILE] [--follow]\n");
        return 2;
    }
    auto found = resolveOrReport("logs", positional[0]);
    if (!found) return 1;
    const Server& server = *found;
    if (positional.size() == 1) {
        auto files = discoverRemoteLogFiles(server);
        if (!files) return reportError("logs", files.error());
        for (const auto& f : *files) {
            std::time_t t = static_cast<std::time_t>(f.modTime);
            char when[32] = "-";
            if (std::tm tm{}; f.modTime > 0 && localtime_r(&t, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
            std::printf("%-20s %-24s %s\n", when, f.name.c_str(), f.path.c_str());
        }
        return 0;
    }
    auto path = resolvePath(server, positional[1]);
    if (!path) return reportError("logs", path.error());
    std::string shown;
    while (true) {
        auto text = readRemoteLogTail(server, *path, kDefaultLogTailLines);
        if (!text) return reportError("logs", text.error());
        std::fputs(newText(shown, *text).c_str(), stdout);
        std::fflush(stdout);
        shown = std::move(*text);
        if (!follow) return 0;
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
}

}  // namespace vx::cli
