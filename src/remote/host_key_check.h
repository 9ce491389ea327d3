// The host-key check every SSH handshake runs: accept a recorded key,
// record a new host (trust on first use), refuse a changed or revoked key.
#pragma once

#include <functional>
#include <string>

#include "common/error.h"
#include "remote/ssh_key.h"
#include "store/server.h"

namespace vx {

// dial address ("host:port"), peer address ("ip:port"), presented key.
using HostKeyCallback =
    std::function<Status(const std::string& dialAddress, const std::string& remoteAddress, const PublicKeyText& key)>;

HostKeyCallback hostKeyCallbackForServer(const Server& server);

}  // namespace vx
