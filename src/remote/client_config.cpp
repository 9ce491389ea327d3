/*
 * Builds the credentials and host-key check for one dial, in two steps so that slow key reading
 * can overlap with connecting. The first step sets the agent socket and password; the second adds
 * the keys and uses those two fields to decide whether a key problem is fatal, so it has to run
 * after the first.
 */
#include "remote/client_config.h"

#include <cstdlib>

#include "common/text.h"
#include "remote/keys.h"
#include "remote/local_file.h"

namespace vx {
namespace {

// Whether the record names any key to look at, by file presence only (no
// key is read or unlocked here). The per-server key comes last: its name
// may need a DNS lookup.
bool mayHaveKey(const Server& server) {
    if (!trim(server.privateKey).empty() || !trim(server.keyFile).empty()) return true;
    // An error other than "no local key" counts as a possible key too, so that the real cause
    // comes up when the keys are read.
    if (auto def = existingLocalKeyPath(); def || !isNoLocalKey(def.error())) return true;
    auto path = serverPrivateKeyPath(server);
    return !path || probeLocalFile(*path).has_value();
}

}  // namespace

Result<ClientConfig> connectionConfigForServer(const Server& server, bool requirePassword) {
    ClientConfig cfg;
    cfg.user = server.username;
    if (const char* agent = std::getenv("SSH_AUTH_SOCK"); agent && *agent) cfg.agentSocket = agent;
    // An empty stored password leaves the optional unset, so a set `cfg.password` means there is
    // one to offer.
    if (!server.password.empty()) cfg.password = server.password;
    if (requirePassword && server.password.empty())
        return fail(ErrorCode::Validation, "password is required for initial key setup");
    if (cfg.agentSocket.empty() && !cfg.password && !mayHaveKey(server))
        return fail(ErrorCode::Auth, "no usable SSH authentication is available");
    cfg.hostKeyCheck = hostKeyCallbackForServer(server);
    return cfg;
}

Status addLoginKeys(ClientConfig& cfg, const Server& server) {
    std::optional<Error> signerError;
    if (auto keys = collectServerSigners(server)) {
        cfg.signers = std::move(keys->signers);
        cfg.skippedKeys = std::move(keys->skipped);
    } else {
        signerError = keys.error();
    }
    // A cancelled passphrase prompt ends the login even when an agent or password could go on;
    // other key errors matter only without both.
    if (signerError && (signerError->is(ErrorCode::Cancelled) || (cfg.agentSocket.empty() && !cfg.password)))
        return std::unexpected(*signerError);
    if (cfg.signers.empty() && cfg.agentSocket.empty() && !cfg.password) {
        if (!cfg.skippedKeys.empty()) return std::unexpected(cfg.skippedKeys.front());
        return fail(ErrorCode::Auth, "no usable SSH authentication is available");
    }
    return {};
}

Result<ClientConfig> clientConfigForServer(const Server& server, bool requirePassword) {
    auto cfg = VX_TRY(connectionConfigForServer(server, requirePassword));
    VX_TRY_VOID(addLoginKeys(cfg, server));
    return cfg;
}

}  // namespace vx
