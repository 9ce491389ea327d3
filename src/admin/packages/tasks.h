// Saved task scripts run on a server as the login user, output streamed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "remote/runners.h"
#include "store/records.h"
#include "store/server.h"

namespace vx {

// What is sent to "sh": the script trimmed of surrounding white space
// plus a line feed; a blank script sends just the line feed.
std::string taskScriptPayload(std::string_view script);

// "$ name\n\n": the header line shown above the output.
std::string taskRunHeader(std::string_view name);

// Runs the task's script with "sh" on a connection of its own (blocking);
// chunks reach `onChunk` from reader threads.
Status runTaskScript(const Server& server, const TaskScript& task, const OnChunk& onChunk);

// The one task whose name is `name` (both trimmed). Errors: "task name is
// required", "task not found: %q", "task name %q is ambiguous: %d tasks
// have it".
Result<TaskScript> findTaskScript(const std::vector<TaskScript>& tasks, std::string_view name);

}  // namespace vx
