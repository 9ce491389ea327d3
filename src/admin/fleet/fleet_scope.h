// Which servers the fleet board shows: the sidebar's selection, every
// stored server, or the servers carrying one tag.
#pragma once

#include <string>
#include <vector>

#include "store/server.h"

namespace vx {

struct FleetScope {
    enum class Kind { Selected, All, Tag };
    Kind kind = Kind::Selected;
    std::string tag;  // for Kind::Tag

    bool operator==(const FleetScope&) const = default;
};

// "Selected servers", "All servers", "Tag: web".
std::string fleetScopeLabel(const FleetScope& scope);

// The tags the servers carry, sorted, each once.
std::vector<std::string> fleetTags(const std::vector<Server>& servers);

// The servers of the scope, in the order of `all` (the store's order);
// for Selected, `selected` as given.
std::vector<Server> fleetScopeServers(const FleetScope& scope, const std::vector<Server>& all,
                                      const std::vector<Server>& selected);

}  // namespace vx
