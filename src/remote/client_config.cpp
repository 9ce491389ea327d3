#include "remote/client_config.h"

#include <cstdlib>

#include "remote/keys.h"

namespace vx {

Result<ClientConfig> clientConfigForServer(const Server& server, bool requirePassword) {
    ClientConfig cfg;
    cfg.user = server.username;
    std::optional<Error> signerError;
    if (auto keys = collectServerSigners(server)) {
        cfg.signers = std::move(keys->signers);
        cfg.skippedKeys = std::move(keys->skipped);
    } else {
        signerError = keys.error();
    }
    if (const char* agent = std::getenv("SSH_AUTH_SOCK"); agent && *agent) cfg.agentSocket = agent;
    if (!server.password.empty()) cfg.password = server.password;
    if (requirePassword && server.password.empty())
        return fail(ErrorCode::Validation, "password is required for initial key setup");
    if (signerError && (signerError->is(ErrorCode::Cancelled) || (cfg.agentSocket.empty() && !cfg.password)))
        return std::unexpected(*signerError);
    if (cfg.signers.empty() && cfg.agentSocket.empty() && !cfg.password) {
        if (!cfg.skippedKeys.empty()) return std::unexpected(cfg.skippedKeys.front());
        return fail(ErrorCode::Auth, "no usable SSH authentication is available");
    }
    cfg.hostKeyCheck = hostKeyCallbackForServer(server);
    return cfg;
}

}  // namespace vx
