// Server records from the user's OpenSSH client configuration: one per
// concrete Host alias, named after it, with its HostName, Port, User,
// IdentityFile (as the key file) and ProxyJump (as the jump host, which
// names other aliases by their friendly name). A record for the same
// user, host and port as a stored one (or an earlier alias) is skipped.
// Imported records carry no password. Plain C++.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "remote/ssh_config.h"
#include "store/server.h"
#include "store/store.h"

namespace vx {

struct SshImportStep {
    SshConfigHost host;
    Server record;      // what is (or would be) stored; id set once added
    bool add = false;   // false: skipped, `reason` says why
    std::string reason;
};

// What importing `hosts` into a store holding `existing` does.
// `localUser` stands in for a missing User, as ssh(1) uses the login name.
std::vector<SshImportStep> planSshConfigImport(const std::vector<SshConfigHost>& hosts,
                                               const std::vector<Server>& existing, const std::string& localUser);

// One line per step: "add web: deploy@10.0.0.5:2222 (jump host bastion,
// key file /home/me/.ssh/web)", "skip db: root@db:22 is already stored
// (server 3)".
std::string describeImportStep(const SshImportStep& step);

// Reads `configPath` (Include relative to `sshDir`), plans against the
// store and, unless `dryRun`, adds the records. Stops at the first store
// error, which names the alias; steps done before it stay done.
Result<std::vector<SshImportStep>> importSshConfig(Store& store, const std::string& configPath,
                                                   const std::string& sshDir, const std::string& home, bool dryRun);

}  // namespace vx
