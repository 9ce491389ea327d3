/*
 * Manages throw-away system accounts whose names end in the process id of their test run. That id
 * lets a later run recognise and remove accounts left by a dead one.
 */
#include "admin/support/test_accounts.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "admin/support/local_shell.h"
#include "common/text.h"
#include "remote/pool.h"
#include "remote/runners.h"

namespace vx::test {

std::string testAccountName(const std::string& prefix) { return prefix + std::to_string(::getpid()); }

void removeTestAccount(const std::string& name) {
    if (name.empty()) return;
    runLocalScript("userdel -f -r " + shellQuote(name) + " >/dev/null 2>&1 || true\n");
}

void removeStaleTestAccounts(const std::string& prefix) {
    std::vector<std::string> stale;
    ::setpwent();
    while (passwd* pw = ::getpwent()) {
        std::string name = pw->pw_name;
        if (!startsWith(name, prefix) || name.size() == prefix.size()) continue;
        std::string digits = name.substr(prefix.size());
        // "t4321" with prefix "t" gives 4321, while "tadmin" is skipped. At most nine digits keep
        // the number within pid_t.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid == ::getpid()) continue;
        // Signal 0 only tests whether the process exists; EPERM means it does, under another user.
        if (::kill(pid, 0) == 0 || errno == EPERM) continue;  // its run is still going
        stale.push_back(name);
    }
    ::endpwent();
    // Removal waits until the walk is over, because userdel changes the database being read.
    for (const auto& name : stale) removeTestAccount(name);
}

Result<std::string> runAsAccount(Server server, const std::string& name, const std::string& password,
                                 const std::string& command) {
    server.username = name;
    server.password = password;
    server.privateKey.clear();
    server.keyEnabled = false;
    auto run = runRemoteCommand(server, command);
    // Done before the result is checked, so it also happens after a failed command.
    sharedBackgroundSSH().invalidate(server);
    if (!run.ok()) return std::unexpected(run.error());
    return trim(run.output);
}

}  // namespace vx::test
