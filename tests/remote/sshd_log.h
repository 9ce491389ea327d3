// What a test sshd's log says about the logins it took.
#pragma once

#include <string>
#include <vector>

#include "common/text.h"
#include "support/ssh_test_server.h"

namespace vx::test {

// "SHA256:..." of a key, as sshd's "Accepted publickey" line names it.
inline std::string keyFingerprint(const std::string& privatePath) {
    auto out = runLocal("ssh-keygen -l -f " + privatePath + ".pub");
    auto parts = splitOn(out ? trim(*out) : "", ' ');
    return parts.size() > 1 ? parts[1] : "no fingerprint";
}

// The log's "Accepted ..." lines, oldest first.
inline std::vector<std::string> acceptedLogins(const SshTestServer& srv) {
    std::vector<std::string> lines;
    for (const auto& line : splitLines(srv.log()))
        if (line.find("Accepted ") != std::string::npos) lines.push_back(line);
    return lines;
}

// The first and the last of them; "" when there is none.
inline std::string firstAcceptedLogin(const SshTestServer& srv) {
    auto lines = acceptedLogins(srv);
    return lines.empty() ? "" : lines.front();
}
inline std::string lastAcceptedLogin(const SshTestServer& srv) {
    auto lines = acceptedLogins(srv);
    return lines.empty() ? "" : lines.back();
}

}  // namespace vx::test
