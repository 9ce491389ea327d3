#include "remote/client_config.h"

#include "remote/keys.h"

namespace vx {

Result<ClientConfig> clientConfigForServer(const Server& server, bool requirePassword) {
    ClientConfig cfg;
    cfg.user = server.username;
    std::optional<Error> signerError;
    if (auto signers = loadServerSigners(server)) cfg.signers = std::move(*signers);
    else signerError = signers.error();
    if (!server.password.empty()) cfg.password = server.password;
    if (requirePassword && server.password.empty())
        return fail(ErrorCode::Validation, "password is required for initial key setup");
    if (cfg.signers.empty() && !cfg.password) {
        if (signerError && !isNoLocalKey(*signerError)) return std::unexpected(*signerError);
        return fail(ErrorCode::Auth, "no usable SSH authentication is available");
    }
    cfg.hostKeyCheck = hostKeyCallbackForServer(server);
    return cfg;
}

}  // namespace vx
