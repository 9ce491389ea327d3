// Elevation against a real sshd and sudo: whatever sudo does (ask, not
// ask, refuse), the stored password reaches sudo's prompt only, appears in
// no output, error or log line, and nothing runs but the script.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "common/logger.h"
#include "common/text.h"
#include "remote/pool.h"
#include "remote/runners.h"
#include "support/ssh_test_server.h"
#include "support/sshd_suite.h"

namespace vx {
namespace {

using test::SshTestServer;

// The test password holds "$(touch /tmp/vx-pwned)" and "`touch
// /tmp/vx-pwned2`": run as a command, it leaves these behind.
const char* kPwnedFiles[] = {"/tmp/vx-pwned", "/tmp/vx-pwned2"};
const char* kScriptRan = "/tmp/vx-elevated-script-ran";

void removeTraces(const std::string& bashUser) {
    for (const char* f : kPwnedFiles) std::filesystem::remove(f);
    std::filesystem::remove(kScriptRan);
    std::filesystem::remove("/run/sudo/ts/" + bashUser);  // no timestamp from a run before
}

class ElevationE2E : public test::SshdSuite {
protected:
    void SetUp() override {
        home_ = std::make_unique<test::TempHome>();
        logPath_ = home_->home() + "/test.log";
        resetAppLoggerForTest(logPath_);
        removeTraces(test::bashSudoUser().name);
    }
    void TearDown() override {
        sharedBackgroundSSH().closeAll();
        resetAppLoggerForTest("");
        removeTraces(test::bashSudoUser().name);
        home_.reset();
    }
    Server serverFor(const test::TestUser& user) { return server_->accountServer(user, nextId_++); }

    // Runs `script` buffered and streamed; checks the password shows up
    // nowhere and returns the buffered result.
    RemoteOutput runBoth(const Server& s, const std::string& script, Status* streamed) {
        auto r = runRemoteElevatedScript(s, script);
        std::string chunks;
        std::mutex mu;
        *streamed = runRemoteElevatedScriptStream(s, script, [&](std::string_view c) {
            std::lock_guard lock(mu);
            chunks += c;
        });
        const std::string& pw = s.password;
        EXPECT_EQ(r.output.find(pw), std::string::npos) << r.output;
        EXPECT_EQ(chunks.find(pw), std::string::npos) << chunks;
        if (!r.ok()) {
            EXPECT_EQ(r.error().what().find(pw), std::string::npos) << r.error().what();
        }
        if (!*streamed) {
            EXPECT_EQ(streamed->error().what().find(pw), std::string::npos);
        }
        EXPECT_EQ(test::readTextFile(logPath_).find(pw), std::string::npos);
        for (const char* f : kPwnedFiles) EXPECT_FALSE(std::filesystem::exists(f)) << f;
        return r;
    }

    static inline int64_t nextId_ = 5000;
    std::unique_ptr<test::TempHome> home_;
    std::string logPath_;
};

const std::string kScript = "id -u\necho \"ran as $(id -un)\"\n";

}  // namespace

// A sudo that asks (the password full of shell metacharacters) and one
// that never asks (NOPASSWD): the output is the script's, exactly.
TEST_F(ElevationE2E, AskingAndNonAskingSudoRunOnlyTheScript) {
    for (const auto* user : {&test::testUser(), &test::nopasswdSudoUser()}) {
        SCOPED_TRACE(user->name);
        Status streamed;
        auto r = runBoth(serverFor(*user), kScript, &streamed);
        ASSERT_TRUE(r.ok()) << r.error().what();
        EXPECT_EQ(r.output, "0\nran as root\n");
        EXPECT_EQ(r.stdoutText, "0\nran as root\n");
        EXPECT_TRUE(streamed) << streamed.error().what();
    }
}

// Once sudo has its password, its timestamp stays valid for the next
// commands on the pooled connection: sudo reads nothing then, and the
// password must not be sent.
TEST_F(ElevationE2E, ValidSudoTimestampOnThePooledConnection) {
    Server s = serverFor(test::bashSudoUser());
    Status streamed;
    auto first = runBoth(s, kScript, &streamed);
    ASSERT_TRUE(first.ok()) << first.error().what();
    auto cached = runRemoteCommand(s, "sudo -n true");
    ASSERT_TRUE(cached.ok()) << "the timestamp is not valid on this connection: " << cached.error().what();
    auto second = runBoth(s, kScript, &streamed);
    ASSERT_TRUE(second.ok()) << second.error().what();
    EXPECT_EQ(second.output, "0\nran as root\n");
}

// A wrong password: sudo's complaint and a failed command; the script
// never ran.
TEST_F(ElevationE2E, WrongPasswordRunsNothing) {
    Server s = serverFor(test::testUser());
    // Logs in with a key, so that only sudo sees the wrong password.
    std::string key = home_->home() + "/login_key";
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N '' -f " + key));
    ASSERT_TRUE(server_->authorizeKey(s.username, test::readTextFile(key + ".pub")));
    s.privateKey = test::readTextFile(key);
    s.keyEnabled = true;
    s.password = "wrong " + s.password;
    Status streamed;
    auto r = runBoth(s, "touch " + std::string(kScriptRan) + "\n", &streamed);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(startsWith(r.error().what(), "remote command failed: process exited with status 1: "))
        << r.error().what();
    EXPECT_NE(r.output.find("Sorry, try again."), std::string::npos) << r.output;
    ASSERT_FALSE(streamed);
    EXPECT_TRUE(startsWith(streamed.error().what(), "remote command failed: ")) << streamed.error().what();
    EXPECT_FALSE(std::filesystem::exists(kScriptRan));
}

}  // namespace vx
