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
