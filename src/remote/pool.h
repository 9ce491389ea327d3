// The process-wide pool of connected clients for short background
// commands: one client per server ID, dialled on first use, closed only by
// invalidate() and closeAll() (or by its own keepalive when the peer stops
// answering; such a client is replaced on the next get()). Callers share a
// pooled client but never close it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "common/error.h"
#include "remote/connection.h"
#include "store/server.h"

namespace vx {

class BackgroundSSHPool {
public:
    // The pooled client, dialled outside the lock when absent. One dial
    // per server at a time: a caller that asks while it runs waits for it
    // and shares its outcome, instead of logging in again (the sidebar's
    // check, a page's load and the fleet board's probe all start together
    // when the window opens).
    // A client dialled while the server's record was edited or deleted
    // (invalidate(server) meanwhile) is closed, not pooled, and the caller
    // gets an error.
    Result<std::shared_ptr<SshConnection>> get(const Server& server);
    // The pooled client when one is stored and still open; never dials.
    std::shared_ptr<SshConnection> pooled(const Server& server);
    // `failed` broke: close it, and drop it from the pool when it is still
    // the pooled client. A newer client that another task dialled after
    // the same failure stays.
    void invalidate(const Server& server, const std::shared_ptr<SshConnection>& failed);
    // The server's record was edited or deleted: close its pooled client,
    // and refuse clients whose dial is under way.
    void invalidate(const Server& server);
    void closeAll();

private:
    struct Dial;
    Result<std::shared_ptr<SshConnection>> dialAndStore(const Server& server, uint64_t version);

    std::mutex mu_;  // guards the maps only; never held across a dial
    std::map<int64_t, std::shared_ptr<SshConnection>> clients_;
    std::map<int64_t, std::shared_ptr<Dial>> dials_;  // under way, one per server
    std::map<int64_t, uint64_t> recordVersions_;  // bumped by invalidate(server)
};

BackgroundSSHPool& sharedBackgroundSSH();

// True when the error means the connection itself broke, so a fresh
// connection may succeed.
bool isRetryableSSHError(const Error* error);
inline bool isRetryableSSHError(const Error& error) { return isRetryableSSHError(&error); }

// Opens and closes one session on the pooled client; runs nothing remote.
Status checkServerConnection(const Server& server);

// The same check, also giving how long the session's open took when the
// client was already connected: one round trip to the server, measured
// without a connection of its own. Empty when the check had to dial.
Result<std::optional<std::chrono::microseconds>> timeServerConnection(const Server& server);

}  // namespace vx
