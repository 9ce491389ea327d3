// Logging in with ssh-agent's keys: a real agent started by the test, keys
// added with ssh-add, one throw-away sshd per case so that only the
// expected method can be the one sshd accepts.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/logger.h"
#include "common/text.h"
#include "remote/pool.h"
#include "remote/runners.h"
#include "sshd_log.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

using test::SshTestServer;
using test::testUser;

TEST(AgentE2E, AgentKeysComeAfterTheServersKeyAndBeforeThePassword) {
    test::TempHome home;
    const std::string dir = home.home() + "/keys";
    std::filesystem::create_directories(dir);
    for (const char* name : {"stored", "agent", "other"})
        ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N '' -C " + std::string(name) + " -f " + dir + "/" + name));
    auto agent = test::TestAgent::start();
    ASSERT_TRUE(agent) << agent.error().what();
    ASSERT_TRUE((*agent)->add(dir + "/agent"));
    auto pubOf = [&](const std::string& n) { return trim(test::readTextFile(dir + "/" + n + ".pub")); };

    struct Case {
        const char* name;
        std::vector<std::string> authorized;  // keys sshd accepts
        const char* storedKey;                // key text stored with the record, or ""
        bool password;                        // the record holds the right password
        std::string accepted;                 // what sshd's log names, "" when the login fails
    } cases[] = {
        {"no stored secret: the agent logs in", {"agent"}, "", false, test::keyFingerprint(dir + "/agent")},
        {"the server's key before the agent", {"stored", "agent"}, "stored", true, test::keyFingerprint(dir + "/stored")},
        {"the agent before the password", {"agent"}, "other", true, test::keyFingerprint(dir + "/agent")},
        {"the password after refused agent keys", {"stored"}, "", true, "Accepted password"},
        {"nothing accepted", {"stored"}, "other", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto srv = SshTestServer::start({.extraConfig = {"KbdInteractiveAuthentication no"}});
        ASSERT_TRUE(srv) << srv.error().what();
        for (const auto& k : c.authorized) ASSERT_TRUE((*srv)->authorizeKey(testUser().name, pubOf(k)));
        Server s = (*srv)->userServer(5000);
        if (!c.password) s.password.clear();
        if (*c.storedKey) s.privateKey = test::readTextFile(dir + "/" + c.storedKey);

        auto r = runRemoteCommand(s, "id -un");
        sharedBackgroundSSH().closeAll();
        if (c.accepted.empty()) {
            ASSERT_FALSE(r.ok());
            EXPECT_TRUE(r.error().is(ErrorCode::Auth)) << r.error().what();
            EXPECT_NE(r.error().what().find("attempted methods [publickey, agent]"), std::string::npos)
                << r.error().what();
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().what() << "\n" << (*srv)->log();
        EXPECT_EQ(r.output, testUser().name + "\n");
        EXPECT_NE(test::lastAcceptedLogin(**srv).find(c.accepted), std::string::npos) << test::lastAcceptedLogin(**srv);
    }
}

// Without SSH_AUTH_SOCK nothing is asked of an agent: a record with no
// secret has no way in, and says so before connecting.
TEST(AgentE2E, NoAgentNoSecretIsRefusedBeforeConnecting) {
    test::TempHome home;  // unsets SSH_AUTH_SOCK
    auto srv = SshTestServer::start();
    ASSERT_TRUE(srv) << srv.error().what();
    Server s = (*srv)->userServer(5001);
    s.password.clear();
    auto r = runRemoteCommand(s, "true");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().what(), "no usable SSH authentication is available");
    EXPECT_EQ((*srv)->log().find("Connection from"), std::string::npos);
}

}  // namespace
}  // namespace vx
