/*
 * Prepares the text sent for a saved task and finds a task by its trimmed name.
 */
#include "admin/packages/tasks.h"

#include "common/text.h"

namespace vx {

// Trimming first means there is exactly one closing line feed: "ls\n\n" and "ls" both give "ls\n".
std::string taskScriptPayload(std::string_view script) { return trim(script) + "\n"; }

std::string taskRunHeader(std::string_view name) { return "$ " + std::string(name) + "\n\n"; }

Status runTaskScript(const Server& server, const TaskScript& task, const OnChunk& onChunk) {
    return runRemoteScriptStream(server, taskScriptPayload(task.script), onChunk);
}

// The loop does not stop at the first hit, because a second task with the same trimmed name must
// turn the result into an error rather than a silent choice.
Result<TaskScript> findTaskScript(const std::vector<TaskScript>& tasks, std::string_view name) {
    const std::string wanted = trim(name);
    if (wanted.empty()) return fail(ErrorCode::Validation, "task name is required");
    const TaskScript* found = nullptr;
    int matches = 0;
    for (const auto& t : tasks) {
        if (trim(t.name) != wanted) continue;
        found = &t;
        ++matches;
    }
    if (matches == 0) return fail(ErrorCode::NotFound, "task not found: " + quoted(wanted));
    if (matches > 1)
        return fail(ErrorCode::Validation, "task name " + quoted(wanted) + " is ambiguous: " +
                                               std::to_string(matches) + " tasks have it");
    return *found;
}

}  // namespace vx
