/*
 * Builds the callback that compares a presented key with the known_hosts file, loaded anew on each
 * call, and records the key when the verdict is Unknown.
 */
#include "remote/host_key_check.h"

#include "common/logger.h"
#include "remote/known_hosts.h"

namespace vx {

HostKeyCallback hostKeyCallbackForServer(const Server& server) {
    return [server](const std::string& dialAddress, const std::string& remoteAddress,
                    const PublicKeyText& key) -> Status {
        auto path = VX_TRY(knownHostsPath());
        auto hosts = VX_TRY(KnownHosts::load(path));
        auto verdict = hosts.check(dialAddress, key);
        if (verdict.status == HostKeyStatus::Known) return {};
        // Any verdict other than Known or Unknown ends here, before the write below.
        if (verdict.status != HostKeyStatus::Unknown) return hosts.verdictError(dialAddress, verdict);
        appLogf("known_hosts: trusting new host %s for %s", dialAddress.c_str(), server.userLabel().c_str());
        return upsertKnownHost(path, server, dialAddress, remoteAddress, key);
    };
}

}  // namespace vx
