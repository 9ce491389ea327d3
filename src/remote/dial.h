// Dialling: TCP connect with a time limit, SSH handshake, host-key check
// and authentication in the configured order. The result is a connected,
// authenticated SshConnection that exec runners, SFTP and shells share.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "remote/client_config.h"
#include "remote/connection.h"
#include "store/server.h"

namespace vx {

// Connects to `address` ("host:port", "[v6]:port") with `config`. Errors
// are the bare cause ("dial tcp ...: connection refused", the host-key
// check's error, "unable to authenticate ...").
Result<std::shared_ptr<SshConnection>> dialWithConfig(const std::string& address, const ClientConfig& config);

// Connects to `address` as seen from `jump` (a direct-tcpip channel on it
// carries the session). The result owns `jump` and closes it when it
// closes. A refused channel reads "jump host LABEL: open channel to
// ADDRESS: cause", LABEL naming `jumpHop`.
Result<std::shared_ptr<SshConnection>> dialThrough(std::shared_ptr<SshConnection> jump, const Server& jumpHop,
                                                   const std::string& address, const ClientConfig& cfg);

// Connects to `server` with `cfg`: directly, or through its chain of jump
// hosts, each checked against known_hosts and logged in with its own
// record (a free-text hop with the default keys). A hop's failure names
// it: "jump host USER@HOST:PORT: cause".
Result<std::shared_ptr<SshConnection>> dialServerWithConfig(const Server& server, const ClientConfig& cfg);

// The app's dial: logs start, failure and success (never a secret), and
// wraps failures as "connect to USER@HOST: cause".
Result<std::shared_ptr<SshConnection>> dialSSHClient(const Server& server, bool requirePassword);

// Bounds for one dial beyond the usual limits (ClientConfig's deadline
// and abandoned).
struct DialLimits {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::function<bool()> abandoned;
};
Result<std::shared_ptr<SshConnection>> dialSSHClient(const Server& server, bool requirePassword,
                                                     const DialLimits& limits);

}  // namespace vx
