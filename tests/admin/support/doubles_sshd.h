// The test sshd whose sessions find chosen test doubles (systemctl, ufw,
// firewall-cmd, crontab from tests/admin/support/doubles) first on PATH, set with
// sshd's SetEnv so every login shell and sudo-less root script sees them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "admin/support/local_shell.h"
#include "support/ssh_test_server.h"

namespace vx::test {

// Links the named doubles into `shared`/bin and starts the server with
// that folder first on PATH plus the extra NAME=value words of `env`.
// `shared` is opened to everyone: root and the test user both write the
// doubles' state files there.
Result<std::unique_ptr<SshTestServer>> startSshdWithDoubles(const TempDir& shared,
                                                            const std::vector<std::string>& doubles,
                                                            const std::vector<std::string>& env = {});

}  // namespace vx::test
