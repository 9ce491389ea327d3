/*
 * Turns a scope into its label and its servers, and gathers the tags that can serve as scopes. The
 * functions share no state; each works on its arguments alone and returns copies.
 */
#include "admin/fleet/fleet_scope.h"

#include <algorithm>
#include <set>

namespace vx {

std::string fleetScopeLabel(const FleetScope& scope) {
    switch (scope.kind) {
    case FleetScope::Kind::Selected: return "Selected servers";
    case FleetScope::Kind::All: return "All servers";
    case FleetScope::Kind::Tag: return "Tag: " + scope.tag;
    }
    return "";
}

std::vector<std::string> fleetTags(const std::vector<Server>& servers) {
    // The set removes duplicates and sorts in one go: servers tagged {web, db} and {web} give db,
    // web.
    std::set<std::string> tags;
    for (const auto& s : servers)
        for (const auto& t : s.tags)
            if (!t.empty()) tags.insert(t);
    return {tags.begin(), tags.end()};
}

std::vector<Server> fleetScopeServers(const FleetScope& scope, const std::vector<Server>& all,
                                      const std::vector<Server>& selected) {
    switch (scope.kind) {
    case FleetScope::Kind::Selected: return selected;
    case FleetScope::Kind::All: return all;
    case FleetScope::Kind::Tag: {
        std::vector<Server> out;
        // Tags match whole and case-sensitively: "web" finds neither "Web" nor "web-eu".
        for (const auto& s : all)
            if (std::ranges::find(s.tags, scope.tag) != s.tags.end()) out.push_back(s);
        return out;
    }
    }
    return {};
}

}  // namespace vx
