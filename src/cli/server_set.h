// The set of servers a command works on, as named on the command line:
// "--tag T" (every server with the tag), "--all", or names separated by
// commas ("web1,web2,3"), each by the rule of resolveServerArgument.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "store/server.h"

namespace vx::cli {

struct ServerSetSpec {
    std::string tag;
    bool all = false;
    std::vector<std::string> names;

    bool empty() const { return tag.empty() && !all && names.empty(); }
};

// Adds "a,b" to the names (empty pieces skipped).
void addServerNames(ServerSetSpec& spec, const std::string& commaList);

// The servers of `spec` in list order for a tag or --all, else in the
// order named (each once). Errors: "give exactly one of --tag, --all or
// a server list", "no server has the tag %q", "no servers are stored",
// an invalid tag, and those of resolveServerArgument.
Result<std::vector<Server>> resolveServerSet(const std::vector<Server>& servers, const ServerSetSpec& spec);

}  // namespace vx::cli
