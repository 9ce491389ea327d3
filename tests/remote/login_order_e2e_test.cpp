// The login of a dial whose keys are read while the connection is being
// made: the keys are read during the connect, yet nothing is sent before
// the host key is checked, and the methods keep their order (every key,
// then the password), whichever one the server takes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/text.h"
#include "remote/key_unlock.h"
#include "remote/passphrase_source.h"
#include "remote/pool.h"
#include "remote/runners.h"
#include "sshd_log.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

using test::SshTestServer;
using test::testUser;

int connectionsSeen(const SshTestServer& srv) {
    int n = 0;
    for (const auto& line : splitLines(srv.log())) n += line.find("Connection from") != std::string::npos;
    return n;
}

// Answers once sshd has seen a new connection (or after ten seconds), and
// notes which of the two it was. Connections before it was made (the
// fixture's readiness probe) do not count.
class AnswersWhenConnected : public PassphraseSource {
public:
    AnswersWhenConnected(const SshTestServer& srv, std::string answer)
        : srv_(srv), answer_(std::move(answer)), earlier_(connectionsSeen(srv)) {}
    std::optional<std::string> ask(const PassphraseRequest&) override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool seen = false;
        while (!(seen = connectionsSeen(srv_) > earlier_) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(mu_);
        askedWhileConnected_ = seen;
        ++questions_;
        return answer_;
    }
    bool askedWhileConnected() {
        std::lock_guard lock(mu_);
        return askedWhileConnected_;
    }
    int questions() {
        std::lock_guard lock(mu_);
        return questions_;
    }

private:
    const SshTestServer& srv_;
    std::string answer_;
    int earlier_;
    std::mutex mu_;
    bool askedWhileConnected_ = false;
    int questions_ = 0;
};

class LoginOrderE2E : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(keys_); }
    void TearDown() override {
        sharedBackgroundSSH().closeAll();
        setPassphraseSource(nullptr);
        forgetAllPassphrases();
    }
    std::string makeKey(const std::string& name, const std::string& passphrase = "") {
        std::string path = keys_ + "/" + name;
        EXPECT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N " + shellQuote(passphrase) + " -C " + name + " -f " + path));
        return path;
    }
    std::string publicLine(const std::string& path) { return trim(test::readTextFile(path + ".pub")); }

    test::TempHome home_;
    std::string keys_ = home_.home() + "/keys";
};

}  // namespace

// The passphrase of the stored key is asked while TCP and the key
// exchange run, not before the connect starts; the login still uses it.
TEST_F(LoginOrderE2E, KeysAreReadWhileTheConnectionIsMade) {
    auto srv = SshTestServer::start({.extraConfig = {"PasswordAuthentication no", "KbdInteractiveAuthentication no"}});
    ASSERT_TRUE(srv) << srv.error().what();
    const std::string key = makeKey("locked", "Locked pass 1");
    ASSERT_TRUE((*srv)->authorizeKey(testUser().name, publicLine(key)));
    auto source = std::make_shared<AnswersWhenConnected>(**srv, "Locked pass 1");
    setPassphraseSource(source);
    Server s = (*srv)->userServer(7100);
    s.password.clear();
    s.privateKey = test::readTextFile(key);

    auto r = runRemoteCommand(s, "id -un");
    ASSERT_TRUE(r.ok()) << r.error().what() << "\n" << (*srv)->log();
    EXPECT_EQ(r.output, testUser().name + "\n");
    EXPECT_EQ(source->questions(), 1);
    EXPECT_TRUE(source->askedWhileConnected()) << "the passphrase was asked before connecting";
    EXPECT_NE(test::firstAcceptedLogin(**srv).find(test::keyFingerprint(key)), std::string::npos) << test::firstAcceptedLogin(**srv);
}

// Each server takes a different one of the record's ways in; the login
// offers them in order and ends on the one taken.
TEST_F(LoginOrderE2E, EachMethodInOrderUntilOneIsTaken) {
    const std::string stored = makeKey("stored"), def = makeKey("default"), other = makeKey("other");
    std::filesystem::create_directories(home_.sshDir());
    std::filesystem::copy_file(def, home_.sshDir() + "/id_ed25519");
    std::filesystem::copy_file(def + ".pub", home_.sshDir() + "/id_ed25519.pub");
    struct Case {
        const char* name;
        std::vector<std::string> sshd;        // sshd_config lines
        std::vector<std::string> authorized;  // keys sshd takes
        bool password;                        // the record holds the right password
        std::string accepted;                 // in sshd's "Accepted" line; "" when refused
    } cases[] = {
        {"the second key (the default one) is taken", {"PasswordAuthentication no", "KbdInteractiveAuthentication no"},
         {def}, false, test::keyFingerprint(def)},
        {"the first key is taken", {"PasswordAuthentication no", "KbdInteractiveAuthentication no"}, {stored, def},
         false, test::keyFingerprint(stored)},
        {"a server with password logins only", {"PubkeyAuthentication no", "KbdInteractiveAuthentication no"}, {stored},
         true, "Accepted password"},
        {"keys refused, then the password", {"KbdInteractiveAuthentication no"}, {other}, true, "Accepted password"},
        {"nothing taken", {"KbdInteractiveAuthentication no"}, {other}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto srv = SshTestServer::start({.extraConfig = c.sshd});
        ASSERT_TRUE(srv) << srv.error().what();
        for (const auto& k : c.authorized) ASSERT_TRUE((*srv)->authorizeKey(testUser().name, publicLine(k)));
        Server s = (*srv)->userServer(7200);
        if (!c.password) s.password.clear();
        s.privateKey = test::readTextFile(stored);

        auto r = runRemoteCommand(s, "id -un");
        sharedBackgroundSSH().closeAll();
        if (c.accepted.empty()) {
            ASSERT_FALSE(r.ok());
            EXPECT_TRUE(r.error().is(ErrorCode::Auth)) << r.error().what();
            EXPECT_NE(r.error().what().find("attempted methods [publickey]"), std::string::npos) << r.error().what();
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().what() << "\n" << (*srv)->log();
        EXPECT_EQ(r.output, testUser().name + "\n");
        EXPECT_NE(test::firstAcceptedLogin(**srv).find(c.accepted), std::string::npos) << test::firstAcceptedLogin(**srv);
    }
}

// A host whose key changed gets no credential at all, although the keys
// were ready before the key exchange ended.
TEST_F(LoginOrderE2E, ChangedHostKeyIsRefusedBeforeAnyCredential) {
    auto srv = SshTestServer::start();
    ASSERT_TRUE(srv) << srv.error().what();
    const std::string key = makeKey("stored");
    ASSERT_TRUE((*srv)->authorizeKey(testUser().name, publicLine(key)));
    Server s = (*srv)->userServer(7300);
    s.privateKey = test::readTextFile(key);
    ASSERT_TRUE(runRemoteCommand(s, "true").ok());
    sharedBackgroundSSH().closeAll();
    ASSERT_TRUE((*srv)->restartWithNewHostKeys());
    s.host = (*srv)->address();
    const size_t before = (*srv)->log().size();

    auto r = runRemoteCommand(s, "true");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(ErrorCode::HostKeyChanged)) << r.error().what();
    const std::string after = (*srv)->log().substr(before);
    for (const char* sign : {"publickey", "password", "keyboard-interactive", "Accepted"})
        EXPECT_EQ(after.find(sign), std::string::npos) << sign << " in:\n" << after;
}

}  // namespace vx
