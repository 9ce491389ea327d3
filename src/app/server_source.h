// What the main window reads from the local store: the server list, in the
// store's order (host, then user name).
#pragma once

#include <vector>

#include "common/error.h"
#include "store/server.h"

namespace vx {

class ServerSource {
public:
    virtual ~ServerSource() = default;
    virtual Result<std::vector<Server>> listServers() = 0;
};

}  // namespace vx
