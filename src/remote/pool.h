// The process-wide pool of connected clients for short background
// commands: one client per server ID, dialled on first use, closed only by
// invalidate() and closeAll(). Callers share a pooled client but never
// close it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "common/error.h"
#include "remote/connection.h"
#include "store/server.h"

namespace vx {

class BackgroundSSHPool {
public:
    // The pooled client, dialled outside the lock when absent. When two
    // callers dial at once, the first stored client wins and the other
    // connection is closed.
    Result<std::shared_ptr<SshConnection>> get(const Server& server);
    void invalidate(const Server& server);
    void closeAll();

private:
    std::mutex mu_;  // guards clients_ only; never held across a dial
    std::map<int64_t, std::shared_ptr<SshConnection>> clients_;
};

BackgroundSSHPool& sharedBackgroundSSH();

// True when the error means the connection itself broke, so a fresh
// connection may succeed.
bool isRetryableSSHError(const Error* error);
inline bool isRetryableSSHError(const Error& error) { return isRetryableSSHError(&error); }

// Opens and closes one session on the pooled client; runs nothing remote.
Status checkServerConnection(const Server& server);

}  // namespace vx
