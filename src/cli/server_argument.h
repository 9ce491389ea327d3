// Names a stored server on the command line: its id, friendly name,
// "user@host" label or host, in that order of preference.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/server.h"

namespace vx::cli {

// Opens the store of the data folder, resolves every name and closes it
// again. Errors: "server not found: %q", "server %q is ambiguous: ...",
// and the store's own.
Result<std::vector<Server>> resolveServerArguments(const std::vector<std::string>& names);

// Arguments of a command: "--flag" words and the positional rest.
struct CommandArgs {
    std::vector<std::string> positional;
    std::vector<std::string> flags;
    bool has(const std::string& flag) const;
};
CommandArgs splitCommandArgs(const std::vector<std::string>& args);

// The one server named by `name`; on failure prints
// "vexarinctl COMMAND: error" to standard error and returns nothing.
std::optional<Server> resolveOrReport(const char* command, const std::string& name);

// Prints "vexarinctl COMMAND: error" and returns the exit status 1.
int reportError(const char* command, const Error& error);

// The one resolution rule over an already loaded list.
Result<Server> resolveServerArgument(const std::vector<Server>& servers, const std::string& name);

}  // namespace vx::cli
