/*
 * Turns a choice of servers from the command line into the stored servers it means. addServerNames
 * collects names into a spec; resolveServerSet then requires exactly one kind of choice and looks
 * it up in the list it is given.
 */
#include "cli/server_set.h"

#include <algorithm>

#include "cli/server_argument.h"
#include "common/text.h"
#include "store/server_tags.h"

namespace vx::cli {

void addServerNames(ServerSetSpec& spec, const std::string& commaList) {
    for (const auto& piece : splitOn(commaList, ','))
        if (!trim(piece).empty()) spec.names.push_back(trim(piece));
}

Result<std::vector<Server>> resolveServerSet(const std::vector<Server>& servers, const ServerSetSpec& spec) {
    // Each bool counts as 0 or 1: a tag with --all gives 2, no choice gives 0, and both are
    // refused.
    const int kinds = !spec.tag.empty() + spec.all + !spec.names.empty();
    if (kinds != 1) return fail(ErrorCode::Validation, "give exactly one of --tag, --all or a server list");
    if (spec.all) {
        if (servers.empty()) return fail(ErrorCode::NotFound, "no servers are stored");
        return servers;
    }
    if (!spec.tag.empty()) {
        std::string tag = VX_TRY(normaliseTag(spec.tag));
        auto tagged = serversWithTag(servers, tag);
        if (tagged.empty()) return fail(ErrorCode::NotFound, "no server has the tag " + quoted(tag));
        return tagged;
    }
    std::vector<Server> out;
    for (const auto& name : spec.names) {
        Server s = VX_TRY(resolveServerArgument(servers, name));
        // Compared by id, as two different names may resolve to one server.
        if (std::none_of(out.begin(), out.end(), [&](const Server& o) { return o.id == s.id; })) out.push_back(s);
    }
    return out;
}

}  // namespace vx::cli
