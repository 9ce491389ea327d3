#include "remote/ssh_config_import.h"

#include <algorithm>

#include "common/text.h"
#include "remote/address.h"
#include "remote/login_identity.h"

namespace vx {
namespace {

// "host", "host:port", "[v6]:port": the form the host field takes.
std::string hostField(const std::string& host, const std::string& port) {
    if (port.empty() || port == "22") return host;
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
    return host + ":" + port;
}

}  // namespace

std::vector<SshImportStep> planSshConfigImport(const std::vector<SshConfigHost>& hosts,
                                               const std::vector<Server>& existing, const std::string& localUser) {
    std::vector<SshImportStep> steps;
    for (const auto& h : hosts) {
        SshImportStep step;
        step.host = h;
        Server& r = step.record;
        r.friendlyName = h.alias;
        r.host = hostField(h.hostName.empty() ? h.alias : h.hostName, h.port);
        r.username = h.user.empty() ? localUser : h.user;
        r.jumpHost = h.proxyJump;
        r.keyFile = h.identityFile;
        const std::string id = loginIdentity(r);
        if (h.proxyCommand) {
            step.reason = "uses ProxyCommand, which is not imported";
        } else if (auto it = std::find_if(existing.begin(), existing.end(),
                                          [&](const Server& s) { return loginIdentity(s) == id; });
                   it != existing.end()) {
            step.reason = strprintf("is already stored (server %lld)", static_cast<long long>(it->id));
        } else if (auto earlier = std::find_if(steps.begin(), steps.end(),
                                               [&](const SshImportStep& s) { return s.add && loginIdentity(s.record) == id; });
                   earlier != steps.end()) {
            step.reason = "is the same as " + earlier->host.alias;
        } else {
            step.add = true;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

std::string describeImportStep(const SshImportStep& step) {
    const Server& r = step.record;
    std::string label = trim(r.username) + "@" + r.networkAddress();
    if (!step.add) return "skip " + step.host.alias + ": " + label + " " + step.reason;
    std::string extras;
    if (!r.jumpHost.empty()) extras += "jump host " + r.jumpHost;
    if (!r.keyFile.empty()) extras += (extras.empty() ? "" : ", ") + std::string("key file ") + r.keyFile;
    return "add " + step.host.alias + ": " + label + (extras.empty() ? "" : " (" + extras + ")");
}

Result<std::vector<SshImportStep>> importSshConfig(Store& store, const std::string& configPath,
                                                   const std::string& sshDir, const std::string& home, bool dryRun) {
    auto hosts = VX_TRY(readSshConfig(sshConfigFromFiles(configPath, sshDir, home)));
    auto existing = VX_TRY(store.listServers());
    auto steps = planSshConfigImport(hosts, existing, localLoginName());
    if (dryRun) return steps;
    for (auto& step : steps) {
        if (!step.add) continue;
        const Server& r = step.record;
        auto added = store.addServer(r.friendlyName, "", "", r.host, r.username, "", r.keyFile, r.jumpHost);
        if (!added) return std::unexpected(added.error().wrap("import " + step.host.alias));
        step.record.id = added->id;
    }
    return steps;
}

}  // namespace vx
