/*
 * Parses a PID and builds and runs its kill script.
 */
#include "admin/processes/process_kill.h"

#include <charconv>

#include "common/text.h"

namespace vx {

Result<int> parsePid(std::string_view text) {
    std::string t = trim(text);
    int pid = 0;
    // Stops at the first non-digit and reports overflow through ec, so "12a" is caught by the end
    // check.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), pid);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || pid <= 0)
        return fail(ErrorCode::Validation, "invalid process id " + quoted(text));
    return pid;
}

Result<std::string> buildKillScript(int pid) {
    // Checked again because killProcess accepts a plain int that need not come from parsePid.
    if (pid <= 0) return fail(ErrorCode::Validation, strprintf("invalid process id %d", pid));
    return "kill -9 " + shellQuote(std::to_string(pid)) + "\n";
}

Status killProcess(RemoteRunner& runner, int pid) {
    std::string script = VX_TRY(buildKillScript(pid));
    VX_TRY(runner.runElevatedScript(script));
    return {};
}

}  // namespace vx
